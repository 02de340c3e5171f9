#include "skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace chargen {

namespace {

struct JointDef {
    const char* name;
    const char* parent;
    float x, y, z;  // joint in model space; right-side bones are mirrored from the left
};

// Joints of the left side and the middle; the character's left is +X (it faces -Z).
constexpr JointDef kBones[] = {
    {"Hips", nullptr, 0, 372, 0},
    {"Spine", "Hips", 0, 430, 0},
    {"Chest", "Spine", 0, 492, 0},
    {"Neck", "Chest", 0, 560, 0},
    {"Head", "Neck", 0, 590, 0},
    {"LeftShoulder", "Chest", 26, 540, 0},
    {"LeftArm", "LeftShoulder", 94, 542, 0},
    {"LeftForeArm", "LeftArm", 122, 428, 0},
    {"LeftHand", "LeftForeArm", 144, 318, -4},
    {"LeftUpLeg", "Hips", 50, 352, 0},
    {"LeftLeg", "LeftUpLeg", 52, 196, 0},
    {"LeftFoot", "LeftLeg", 54, 44, 4},
};

}  // namespace

int FindBone(const std::vector<Bone>& bones, const char* name) {
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return static_cast<int>(i);
    return -1;
}

std::vector<Bone> BuildSkeleton() {
    std::vector<Bone> bones;
    auto add = [&](const std::string& name, const std::string& parent, core::Vec3 world) {
        Bone b;
        b.name = name;
        b.parent = parent.empty() ? -1 : FindBone(bones, parent.c_str());
        b.bindWorld = world;
        b.bindLocal = b.parent < 0 ? world : world - bones[b.parent].bindWorld;
        bones.push_back(b);
    };
    // Middle bones first, then each side as a whole chain, right (-X) before left.
    for (const JointDef& s : kBones)
        if (s.x == 0) add(s.name, s.parent ? s.parent : "", {s.x, s.y, s.z});
    for (const char* side : {"Right", "Left"}) {
        const float sign = side[0] == 'R' ? -1.0f : 1.0f;
        for (const JointDef& s : kBones) {
            if (s.x == 0) continue;
            std::string name = std::string(side) + (s.name + 4);
            std::string parent = s.parent;
            if (parent.rfind("Left", 0) == 0) parent = std::string(side) + (s.parent + 4);
            add(name, parent, {sign * s.x, s.y, s.z});
        }
    }
    return bones;
}

std::vector<Primitive> BuildPrimitives(const std::vector<Bone>& bones) {
    std::vector<Primitive> prims;
    int group = -1;
    float groupBlend = 0;
    auto beginGroup = [&](float blend) {
        ++group;
        groupBlend = blend;
    };
    auto add = [&](const std::string& bone, int material, core::Vec3 a, core::Vec3 b, float ra,
                   float rb, float zScale) {
        Primitive p;
        p.bone = FindBone(bones, bone.c_str());
        p.material = material;
        p.a = a;
        p.b = b;
        p.ra = ra;
        p.rb = rb;
        p.zScale = zScale;
        p.group = group;
        p.groupBlend = groupBlend;
        prims.push_back(p);
    };
    // Trunk: flattened front to back, narrower at the waist.
    beginGroup(10);
    add("Hips", kClothing, {0, 344, 2}, {0, 398, 2}, 54, 52, 0.72f);
    add("Spine", kClothing, {0, 410, 0}, {0, 462, 0}, 50, 54, 0.70f);
    add("Chest", kClothing, {0, 478, -2}, {0, 528, -2}, 57, 54, 0.66f);
    add("Hips", kDark, {0, 394, 2}, {0, 404, 2}, 55, 55, 0.74f);  // belt
    beginGroup(0);
    add("Neck", kSkin, {0, 540, 2}, {0, 606, 2}, 19, 18, 1.0f);
    // Head: a slightly tall ellipsoid, hair a cap over the back and top with a fringe in front.
    beginGroup(8);
    add("Head", kSkin, {0, 620, -2}, {0, 641, -2}, 45, 48, 0.96f);
    add("Head", kDark, {0, 640, 9}, {0, 652, 5}, 48, 48, 0.98f);
    add("Head", kDark, {-28, 672, -26}, {28, 672, -26}, 13, 13, 0.7f);
    for (const char* side : {"Right", "Left"}) {
        const float s = side[0] == 'R' ? -1.0f : 1.0f;
        auto bone = [&](const char* part) { return std::string(side) + part; };
        // Limb segments meet at the joints with equal radii, so a hard union gives a clean tube.
        beginGroup(0);
        add(bone("Shoulder"), kClothing, {s * 20, 532, 0}, {s * 90, 538, 0}, 23, 21, 0.9f);
        add(bone("Arm"), kClothing, {s * 90, 538, 0}, {s * 121, 432, 0}, 21, 18, 1.0f);
        add(bone("ForeArm"), kSkin, {s * 121, 432, 0}, {s * 144, 318, -4}, 18, 15, 1.0f);
        add(bone("Hand"), kSkin, {s * 144, 318, -4}, {s * 150, 270, -6}, 16, 14, 0.62f);
        beginGroup(0);
        add(bone("UpLeg"), kClothing, {s * 50, 352, 0}, {s * 52, 196, 0}, 36, 26, 1.0f);
        add(bone("Leg"), kClothing, {s * 52, 196, 0}, {s * 54, 52, 2}, 26, 19, 1.0f);
        // Shoe: heel to toe, resting on the ground plane.
        add(bone("Foot"), kDark, {s * 54, 25, 8}, {s * 56, 19, -64}, 25, 19, 1.0f);
    }
    return prims;
}

double PrimitiveDistance(const Primitive& prim, double px, double py, double pz) {
    // Squash the query point's z about the segment instead of the shape: distances stay close to
    // metric for mild squash factors, which is all the weights and the mesher need.
    const double ax = prim.a.x, ay = prim.a.y, az = prim.a.z;
    const double bx = prim.b.x, by = prim.b.y, bz = prim.b.z;
    const double zs = prim.zScale;
    const double dx = bx - ax, dy = by - ay, dz = bz - az;
    const double qx = px - ax, qy = py - ay, qz = pz - az;
    const double len2 = dx * dx + dy * dy + dz * dz;
    double t = len2 > 0 ? (qx * dx + qy * dy + qz * dz) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double cx = qx - dx * t, cy = qy - dy * t, cz = (qz - dz * t) / zs;
    const double r = prim.ra + (prim.rb - prim.ra) * t;
    return (std::sqrt(cx * cx + cy * cy + cz * cz) - r) * std::min(1.0, zs);
}

namespace {

// Polynomial smooth minimum: a fillet about `blend` units wide instead of a crease.
double SmoothMin(double a, double b, double blend) {
    if (blend <= 0) return std::min(a, b);
    const double h = std::max(blend - std::fabs(a - b), 0.0) / blend;
    return std::min(a, b) - h * h * blend * 0.25;
}

}  // namespace

double BodyField(const std::vector<Primitive>& prims, double px, double py, double pz) {
    constexpr double kGroupBlend = 14;  // trunk to limbs, neck and head
    double body = 1e9;
    for (size_t i = 0; i < prims.size();) {
        double part = 1e9;
        const int group = prims[i].group;
        for (; i < prims.size() && prims[i].group == group; ++i)
            part = SmoothMin(part, PrimitiveDistance(prims[i], px, py, pz), prims[i].groupBlend);
        body = SmoothMin(body, part, kGroupBlend);
    }
    return std::max(body, -py);
}

}  // namespace chargen
