// skeleton.h: the character's bones and the shapes that make up its body.
//
// Every bone carries a few smooth primitives (round cones, ellipsoids); the body surface is their
// smooth union, so the skin is one closed surface and a vertex's bone weights follow from how
// close it lies to each bone's primitives.
#pragma once

#include <vector>

#include "character.h"

namespace chargen {

enum MaterialId { kSkin = 0, kClothing = 1, kDark = 2 };

// A round cone from a (radius ra) to b (radius rb), squashed along z by zScale about the axis.
struct Primitive {
    int bone = 0;
    int material = kSkin;
    core::Vec3 a, b;
    float ra = 0, rb = 0;
    float zScale = 1;      // < 1 makes the cross-section flatter front to back
    int group = 0;         // primitives of one group are contiguous and join among themselves
    float groupBlend = 0;  // fillet width inside the group; 0 joins limb segments without a bulge
};

std::vector<Bone> BuildSkeleton();
std::vector<Primitive> BuildPrimitives(const std::vector<Bone>& bones);

// Signed distance (approximate, negative inside) from p to one primitive.
double PrimitiveDistance(const Primitive& prim, double px, double py, double pz);

// The body: each group joined with its own (small) fillet, the groups joined smoothly with each
// other, cut flat at the soles (y = 0).
double BodyField(const std::vector<Primitive>& prims, double px, double py, double pz);

int FindBone(const std::vector<Bone>& bones, const char* name);

}  // namespace chargen
