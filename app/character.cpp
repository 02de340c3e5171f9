// character.cpp: loads the character, plays its first animation and draws it every frame.
//
// The model comes from "Character.x" in the working directory; its material 1 (the clothing) is
// turned dark green and its animation 0 is attached to the model itself. No result is tested: a
// failed load leaves -1 behind and the library refuses the later calls on it.
#include "anim_time.h"
#include "demo_steps.h"

namespace {

constexpr const char* kModelFile = "Character.x";
constexpr int kRecolouredMaterial = 1;
constexpr int kPlayedAnimation = 0;
constexpr Handle kOwnModel = -1;  // the animation's source: the model itself
constexpr int kBindByName = 1;

}  // namespace

void SetUpCharacter(DemoScene& scene) {
    scene.modelHandle = LoadModelFile(kModelFile);
    SetMaterialDiffuse(scene.modelHandle, kRecolouredMaterial, MakeColorF(0.0f, 0.5f, 0.0f, 1.0f));
    scene.attachIndex =
        AttachAnimation(scene.modelHandle, kPlayedAnimation, kOwnModel, kBindByName);
    scene.animTime = 0.0f;
}

void StepCharacter(DemoScene& scene) {
    scene.animTime = AdvanceAnimTime(scene.animTime);
    const float total = GetAnimationTotalTime(scene.modelHandle, kPlayedAnimation);
    // The subtraction asks for the total a second time; at most one subtraction per frame and
    // no remainder, so a total below the step lets the position run away (the library clamps).
    if (PassedAnimEnd(scene.animTime, total))
        scene.animTime = WrapAnimTime(scene.animTime,
                                      GetAnimationTotalTime(scene.modelHandle, kPlayedAnimation));
    SetAttachedAnimationTime(scene.modelHandle, scene.attachIndex, scene.animTime);
    DrawModel(scene.modelHandle);
}

void ReleaseCharacter(DemoScene& scene) {
    DeleteHandle(scene.modelHandle);
}
