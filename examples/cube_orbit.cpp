// cube_orbit: the smallest whole program on the library. It opens the window, loads cube.x from
// the working directory, and each frame moves the camera and a warm point light around the cube
// and draws it through the library's own shaders (no shader files needed), under a white
// directional light. Escape or closing the window ends the run with exit code 0; a failed start
// ends it with -1 and the reason in Log.txt.
//
// The library provides main(), which calls WinMain below (and answers --help with
// ProgramDescription); every call comes from this thread.
#include <cmath>
#include <cstdio>

#include "platform.h"

namespace {

constexpr int kWindowed = 1;
// World units. The default projection shows one unit as one pixel at 416 units from the
// camera, so the 200-unit cube fills about a third of the window from here.
constexpr float kCameraDistance = 520.0f;
constexpr float kCameraHeight = 260.0f;
constexpr float kLampRadius = 240.0f;
constexpr float kStep = 0.015f;  // radians per frame

}  // namespace

// What `cube_orbit --help` prints before the library's own part.
const char* ProgramDescription() {
    return "cube_orbit: the library's example. A cube with one colour a face, drawn by the\n"
           "library's own shaders while the camera and a warm point light circle it. It reads\n"
           "cube.x from the working directory; Escape or closing the window ends it.";
}

int WinMain(InstanceHandle, InstanceHandle, char*, int) {
    ChangeWindowMode(kWindowed);
    if (InitLibrary() < 0) return -1;

    const Handle cube = LoadModelFile("cube.x");
    if (cube < 0) {
        std::fprintf(stderr, "cube_orbit: cannot load cube.x from the working directory\n");
        EndLibrary();
        return -1;
    }

    // Our own lights instead of the library's default one.
    SetDefaultLightEnabled(0);
    const Handle sun = CreateDirectionalLight(Vector3{-0.5f, -1.0f, 0.7f});
    SetLightAmbient(sun, MakeColorF(0.2f, 0.2f, 0.25f, 0.0f));
    const Handle lamp = CreatePointLight(Vector3{0, 0, 0}, 1000.0f, 1.0f, 0.0f, 0.0f);
    SetLightDiffuse(lamp, MakeColorF(0.9f, 0.5f, 0.2f, 0.0f));

    // Selecting the target resets the camera, so the camera is placed every frame after it.
    SelectDrawTarget(kDrawTargetBack);
    const std::uint32_t white = MakeColorValue(255, 255, 255);
    const std::uint32_t black = MakeColorValue(0, 0, 0);

    float angle = 0.0f;
    // Escape is tested at the top of the loop, so the run never ends on a half-drawn frame.
    while (TestKey(kKeyEscape) == 0) {
        ClearDrawTarget(nullptr);
        SetCameraPositionTarget(Vector3{kCameraDistance * std::sin(angle), kCameraHeight,
                                        -kCameraDistance * std::cos(angle)},
                                Vector3{0, 0, 0});
        SetLightPosition(lamp, Vector3{kLampRadius * std::cos(3 * angle), 150.0f,
                                       kLampRadius * std::sin(3 * angle)});
        DrawModel(cube);
        DrawText(8, 8, "Escape quits", white, black);
        PresentFrame();
        if (ProcessMessages() != 0) break;  // the window was closed
        angle += kStep;
    }

    DeleteLight(lamp);
    DeleteLight(sun);
    DeleteHandle(cube);
    EndLibrary();
    return 0;
}
