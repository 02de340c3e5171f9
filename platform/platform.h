// platform.h: the one public header of the game library.
//
// Everything a program built on the library may call is declared here, grouped by area. Each
// operation is one line with its contract; unless a line says otherwise an integer result is 0 on
// success and -1 on failure, and a failure changes nothing. Every operation is called from one
// thread: the one that entered WinMain.
//
// Handles name library resources (images, shaders, models, lights). They all come from one
// table: a deleted handle is never valid again for any operation, even when its slot is reused.
// -1 names nothing; operations refuse it with -1 except where a line says otherwise.
#pragma once

#include <cstdint>

using Handle = std::int32_t;

struct Vector3 {
    float x, y, z;
};

struct ColorF {
    float r, g, b, a;
};

struct Rect {
    int left, top, right, bottom;  // right and bottom exclusive
};

// Opaque stand-ins for the arguments the program entry receives; the library passes null.
using InstanceHandle = void*;

// ---------------------------------------------------------------------------------------------
// Program entry (module: window)
// ---------------------------------------------------------------------------------------------
// The program defines WinMain; the library's main() calls it and returns its result as the
// process exit code. The arguments are always null / 0.
int WinMain(InstanceHandle instance, InstanceHandle prevInstance, char* cmdLine, int showCmd);
// The library's main() answers --help itself (the environment variables the library reads,
// where Log.txt goes) and refuses any other argument with exit status 2. A program may define
// ProgramDescription, in the source file that defines WinMain, to put one paragraph saying what
// it is in front of that; null or no definition: none.
const char* ProgramDescription();

// ---------------------------------------------------------------------------------------------
// Library lifetime and display (module: window)
// ---------------------------------------------------------------------------------------------
int ChangeWindowMode(int windowed);  // before InitLibrary: 1 windowed, 0 full screen; 0
int InitLibrary();                   // 0 when up; -1 on any start-up failure (logged)
int EndLibrary();                    // releases everything; 0, also when never started
int ProcessMessages();               // 0 while the run goes on; -1 once closed/quit, forever
int GetShaderCapability();           // 0 without programmable shaders, else 200 or 300

constexpr int kDrawTargetFront = -4;    // the front screen: shown without a present
constexpr int kDrawTargetBack = -2;     // the back buffer: shown by PresentFrame
int SelectDrawTarget(int target);       // resets drawing area, camera and projection
int ClearDrawTarget(const Rect* rect);  // null: whole target; colour black, depth 1.0
int PresentFrame();                     // back buffer to the window, paced to the refresh
std::uint32_t MakeColorValue(int r, int g, int b);  // a colour in the screen's pixel format

// ---------------------------------------------------------------------------------------------
// Input (module: input)
// ---------------------------------------------------------------------------------------------
constexpr int kKeyEscape = 1;  // keys use DirectInput keyboard scan-code numbering
int TestKey(int keyCode);      // 1 while held, else 0 (-1 for a code outside 0..255)
int WaitForKey();              // fresh press: scan code, -1 pad/mouse; 0 window closed

// ---------------------------------------------------------------------------------------------
// Text (module: text)
// ---------------------------------------------------------------------------------------------
int DrawText(int x, int y, const char* shiftJisText, std::uint32_t color, std::uint32_t edgeColor);

// ---------------------------------------------------------------------------------------------
// Shaders and textures (module: api/shader, device)
// ---------------------------------------------------------------------------------------------
Handle LoadVertexShaderFile(const char* path);  // whole file is the token stream; -1 if refused
Handle LoadPixelShaderFile(const char* path);   // the same for a pixel program
Handle LoadImageTexture(const char* path, int flags);  // BMP/PNG/TGA/JPEG; flags change nothing
int DeleteImage(Handle image, int flags);              // -1 when it names no image
int UseUserShaders(int on);                      // model drawing through the current user shaders
int BindShaderTexture(int stage, Handle image);  // stage 0..15; -1 empties; a binding outlives it
int BindVertexShaderTexture(int stage, Handle image);  // the vertex program's s0..3; the same rules
int SetVertexShader(Handle shader);  // <= 0 selects none; the wrong kind is refused
int SetPixelShader(Handle shader);   // <= 0 selects none; the wrong kind is refused
int DeleteHandle(Handle handle);     // shader or model; -1 when it names neither

// ---------------------------------------------------------------------------------------------
// Models and animation (module: model)
// ---------------------------------------------------------------------------------------------
Handle LoadModelFile(const char* path);                 // DirectX .x, text or binary; -1 if refused
ColorF MakeColorF(float r, float g, float b, float a);  // the four values as given, unclamped
int SetMaterialDiffuse(Handle model, int material, ColorF color);  // 0 also when unchanged
int AttachAnimation(Handle model, int animation, Handle source, int bindByName);  // slot or -1
float GetAnimationTotalTime(Handle model, int animation);  // -1.0 on a bad handle or index
int SetAttachedAnimationTime(Handle model, int attachment, float time);  // clamped to 0..total
int DrawModel(Handle model);  // pose, camera, lights and shaders in force

// ---------------------------------------------------------------------------------------------
// Lights and camera (module: light, camera)
// ---------------------------------------------------------------------------------------------
int SetDefaultLightEnabled(int on);  // the library's own directional light
Handle CreateDirectionalLight(Vector3 direction);
Handle CreatePointLight(Vector3 position, float range, float atten0, float atten1, float atten2);
Handle CreateSpotLight(Vector3 position, Vector3 direction, float outerAngle, float innerAngle,
                       float range, float atten0, float atten1, float atten2);
int SetLightAmbient(Handle light, ColorF color);  // alpha stored as 0
int SetLightDiffuse(Handle light, ColorF color);  // alpha stored as 0
int SetLightPosition(Handle light, Vector3 position);
int SetLightDirection(Handle light, Vector3 direction);  // stored normalised
int DeleteLight(Handle light);
int SetCameraPositionTarget(Vector3 position, Vector3 target);  // left-handed look-at, up +Y
