#include "character.h"

#include "animation.h"
#include "body_mesh.h"
#include "skeleton.h"
#include "skin_texture.h"

namespace chargen {

Character BuildCharacter() {
    Character c;
    c.rootFrame = "Character";
    c.meshName = "Body";
    c.bones = BuildSkeleton();
    c.ticksPerSecond = 6000;  // the demo plays 100 units per frame at 60 frames per second

    // Order matters to the demo: material 1 is the clothing it recolours.
    Material skin;
    skin.name = "Skin";
    skin.power = 12;
    skin.specular = {0.15f, 0.15f, 0.15f};
    skin.texture = kSkinTextureFile;
    Material cloth;
    cloth.name = "Clothing";
    cloth.diffuse[0] = 0.22f, cloth.diffuse[1] = 0.38f, cloth.diffuse[2] = 0.72f;
    cloth.power = 8;
    cloth.specular = {0.1f, 0.1f, 0.1f};
    Material dark;
    dark.name = "HairAndShoes";
    dark.diffuse[0] = 0.18f, dark.diffuse[1] = 0.11f, dark.diffuse[2] = 0.07f;
    dark.power = 30;
    dark.specular = {0.4f, 0.4f, 0.4f};
    c.materials = {skin, cloth, dark};

    c.mesh = BuildBodyMesh(c.bones, BuildPrimitives(c.bones));
    c.animationSets = {BuildWalk(c.bones), BuildWave(c.bones)};
    return c;
}

}  // namespace chargen
