// main_loop.cpp: the demo's entry and the order of everything it does.
//
// WinMain owns the run: it starts the library, checks for programmable shaders, shows the
// fallback message when they are missing, and otherwise has the other steps build the scene,
// runs one pass per presented frame and releases the scene in a fixed order. It keeps no state
// outside its one DemoScene and tests only four results: start-up, the shader capability, the
// message pump and the Escape key.
#include "demo_steps.h"

namespace {

constexpr int kWindowed = 1;
constexpr int kShaderModel2 = 200;

// "Programmable shader 2.0 does not seem to be usable in this environment", as the 58 bytes of
// its Shift-JIS text.
constexpr char kNoShaderMessage[] =
    "\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x7D\x83\x75\x83\x8B\x83\x56\x83\x46\x81\x5B\x83\x5F"
    "\x81\x5B\x82\x51\x81\x44\x82\x4F\x82\xAA\x8E\x67\x97\x70\x82\xC5\x82\xAB\x82\xC8\x82\xA2"
    "\x8A\xC2\x8B\xAB\x82\xCC\x82\xE6\x82\xA4\x82\xC5\x82\xB7";
static_assert(sizeof kNoShaderMessage - 1 == 58);

void ShowNoShaderMessage() {
    const std::uint32_t white = MakeColorValue(255, 255, 255);
    DrawText(0, 0, kNoShaderMessage, white, 0);
    // The front screen is still the draw target, so the library's refresh shows the message
    // while it processes messages inside the wait.
    WaitForKey();
}

void BuildScene(DemoScene& scene) {
    LoadShadersAndRamp(scene);
    SetUpCharacter(scene);
    BindShaders(scene);
    SetUpLights(scene);
    SelectDrawTarget(kDrawTargetBack);  // resets camera and projection, so the camera comes after
    PlaceCamera(scene);
}

void RunFrames(DemoScene& scene) {
    // Escape is tested before the clear so that a run never ends on a half-built frame.
    while (TestKey(kKeyEscape) == 0) {
        ClearDrawTarget(nullptr);
        StepLights(scene);
        StepCharacter(scene);
        PresentFrame();
        if (ProcessMessages() != 0) break;
    }
}

void ReleaseScene(DemoScene& scene) {
    ReleaseLights(scene);
    ReleaseShadersAndRamp(scene);
    ReleaseCharacter(scene);
}

}  // namespace

const char* ProgramDescription() {
    return "The toon demo: a 640 x 480 window captioned \"Toon Demo\" showing a skinned, animated\n"
           "character drawn by a toon vertex and pixel shader pair and lit by a directional, a\n"
           "spot and a point light that orbit it. It reads Character.x, its skin texture,\n"
           "GradTex.bmp and its compiled shaders from the working directory (run it from data/).\n"
           "It has no options; Escape or closing the window ends it.";
}

int WinMain(InstanceHandle, InstanceHandle, char*, int) {
    ChangeWindowMode(kWindowed);
    if (InitLibrary() < 0) return -1;

    if (GetShaderCapability() < kShaderModel2) {
        ShowNoShaderMessage();
        EndLibrary();
        return 0;
    }

    DemoScene scene;
    BuildScene(scene);
    // A close or quit that arrived during set-up ends the run here, before the first frame.
    if (ProcessMessages() == 0) RunFrames(scene);
    ReleaseScene(scene);
    EndLibrary();
    return 0;
}
