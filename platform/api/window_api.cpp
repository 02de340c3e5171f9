// window_api.cpp: the library's lifetime, the display and the message pump.
//
// InitLibrary runs its steps in order and EndLibrary undoes them; a start-up that fails at any
// step has undone what it did before it returns -1, so a failed start leaves nothing to end.
// TOON_NO_SHADERS=1 makes the library run without programmable shaders, the path a machine
// without shader model 2.0 takes.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "api/context.h"
#include "api/library_shaders.h"
#include "api/refusal.h"
#include "api/startup_timing.h"
#include "camera/camera.h"
#include "core/log.h"
#include "input/input.h"
#include "text/text.h"
#include "window/instance_lock.h"
#include "window/window.h"

namespace {

constexpr core::LogArea kArea = core::LogArea::Window;
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr const char* kCaption = "Toon Demo";
constexpr const char* kWindowClass = "D123987X";
constexpr std::uint32_t kClearColor = 0x00000000;
constexpr float kClearDepth = 1.0f;

bool ShadersSwitchedOff() {
    const char* value = std::getenv("TOON_NO_SHADERS");
    return value && *value && std::strcmp(value, "0") != 0;
}

dev::RenderTarget* TargetFor(int target) {
    api::Library& lib = api::Lib();
    if (target == kDrawTargetBack) return &lib.back;
    if (target == kDrawTargetFront) return &lib.front;
    return nullptr;
}

void ResetDisplaySection(api::Library& lib) {
    lib.front = dev::RenderTarget{};
    lib.back = dev::RenderTarget{};
    lib.drawTarget = kDrawTargetFront;
    lib.drawArea = Rect{0, 0, 0, 0};
    lib.camera = camera::Camera{};
    lib.programmableShaders = false;
}

void SelectTarget(api::Library& lib, int target) {
    dev::RenderTarget& t = *TargetFor(target);
    lib.drawTarget = target;
    lib.drawArea = Rect{0, 0, t.width, t.height};
    camera::ResetForTarget(lib.camera, t.width, t.height);
    // The front screen shows without a present, through the window's refresh timer.
    window::SetFrontRefresh(target == kDrawTargetFront ? &lib.front : nullptr);
}

}  // namespace

int ChangeWindowMode(int windowed) {
    if (!windowed)
        core::Log(kArea, "[display] full screen is not offered here; the library opens a window");
    api::Lib().windowed = true;
    return 0;
}

int InitLibrary() {
    api::Library& lib = api::Lib();
    if (lib.started) return core::Fail(kArea, api::Refusal::AlreadyStarted, "[library] {}");
    api::StartupBegin();
    // The one-copy lock comes before the log: Log.txt belongs to the copy that holds the lock,
    // and opening it truncates it. A refused copy leaves it alone and records its refusal in
    // Log.refused.txt beside it, appended in one write with the time and process id, and on
    // stderr. A file of its own, because the running copy writes Log.txt through its own offset
    // and a copy that wins a simultaneous start truncates it a moment after taking the lock:
    // a line another process put there could be overwritten or cut away. Appending keeps every
    // refusal, and the file is where a person looking for the log finds it.
    core::LogHold();
    core::Log(kArea, "[library] start-up");
    if (window::ClaimInstanceLock(kWindowClass) != 0) {
        core::Fail(kArea, api::Refusal::StartupFailed, "[library] {}");
        core::LogAppendHeld("Log.refused.txt");
        return -1;
    }
    core::LogOpen("Log.txt");

    dev::ColorFormat format = dev::ColorFormat::X8R8G8B8;
    // The window takes the claimed lock over and releases it when it closes.
    const int opened = window::Open({kScreenWidth, kScreenHeight, kCaption, kWindowClass}, &format);
    window::DropInstanceClaim();
    if (opened != 0) return core::Fail(kArea, api::Refusal::StartupFailed, "[library] {}");

    lib.front.Create(kScreenWidth, kScreenHeight, format);
    lib.back.Create(kScreenWidth, kScreenHeight, format);
    lib.front.Clear(0, 0, kScreenWidth, kScreenHeight, kClearColor, kClearDepth);
    lib.back.Clear(0, 0, kScreenWidth, kScreenHeight, kClearColor, kClearDepth);
    window::ShowNow(lib.front);
    api::StartupLap(api::StartupPart::Window);
    lib.device = std::make_unique<dev::Device>();
    core::Log(core::LogArea::Device, "[device] software device, %d threads", lib.device->Threads());
    input::Init();
    SelectTarget(lib, kDrawTargetFront);
    api::StartupLap(api::StartupPart::Device);

    // The library's own shader set-up also puts the shader, stage and light sections back to
    // their start-up state, so it runs even when shaders are switched off.
    const bool shadersMade = api::InitModelShaders();
    api::StartupLap(api::StartupPart::LibraryShaders);
    const int deviceLevel = dev::shader::ShaderModelSupported();
    lib.programmableShaders = shadersMade && deviceLevel >= 200 && !ShadersSwitchedOff();
    core::Log(core::LogArea::Device,
              "[shaders] device level %d, library shaders %s, programmable %s", deviceLevel,
              shadersMade ? "made" : "missing", lib.programmableShaders ? "on" : "off");

    lib.started = true;
    core::Log(kArea, "[library] start-up complete");
    return 0;
}

int EndLibrary() {
    api::Library& lib = api::Lib();
    if (!lib.started) return 0;
    api::StartupEnd(false);
    core::Log(kArea, "[library] shutdown");
    api::ReleaseModelShaders();
    lib.handles.Clear();
    lib.stageTextures = {};
    lib.vertexStageTextures = {};
    lib.device.reset();
    input::Shutdown();
    text::ReleaseFonts();
    window::Close();
    ResetDisplaySection(lib);
    lib.started = false;
    core::Log(kArea, "[library] shutdown complete");
    core::LogClose();
    return 0;
}

int ProcessMessages() {
    if (!api::Lib().started) return -1;
    return window::ProcessMessages();
}

int GetShaderCapability() {
    const api::Library& lib = api::Lib();
    if (!lib.started) return core::Fail(kArea, api::Refusal::NotStarted, "[shader capability] {}");
    if (!lib.programmableShaders) return 0;
    return dev::shader::ShaderModelSupported() >= 300 ? 300 : 200;
}

int SelectDrawTarget(int target) {
    api::Library& lib = api::Lib();
    if (!lib.started)
        return core::Fail(kArea, api::Refusal::NotStarted, "[draw target %d] {}", target);
    window::WaitWhileInactive();
    if (!TargetFor(target))
        return core::Fail(kArea, api::Refusal::NoSuchTarget, "[draw target %d] {}", target);
    SelectTarget(lib, target);
    return 0;
}

int ClearDrawTarget(const Rect* rect) {
    api::Library& lib = api::Lib();
    if (!lib.started) return core::Fail(kArea, api::Refusal::NotStarted, "[clear] {}");
    const api::StartupTimer timer(api::StartupPart::FirstDraw);
    Rect area = lib.drawArea;
    if (rect) {
        area.left = std::max(area.left, rect->left);
        area.top = std::max(area.top, rect->top);
        area.right = std::min(area.right, rect->right);
        area.bottom = std::min(area.bottom, rect->bottom);
    }
    // The device clears in bands of rows over its workers: the same pixels as the target's own
    // Clear, which remains for the moments before a device exists.
    if (lib.device)
        lib.device->Clear(api::CurrentTarget(), area.left, area.top, area.right, area.bottom,
                          kClearColor, kClearDepth);
    else
        api::CurrentTarget().Clear(area.left, area.top, area.right, area.bottom, kClearColor,
                                   kClearDepth);
    return 0;
}

int PresentFrame() {
    api::Library& lib = api::Lib();
    if (!lib.started) return core::Fail(kArea, api::Refusal::NotStarted, "[present] {}");
    if (!api::StartupOpen()) return window::Present(lib.back);
    int result = 0;
    {
        const api::StartupTimer timer(api::StartupPart::FirstPresent);
        result = window::Present(lib.back);
    }
    api::StartupEnd(true);
    return result;
}

std::uint32_t MakeColorValue(int r, int g, int b) {
    const api::Library& lib = api::Lib();
    return dev::PackColor(lib.started ? lib.back.format : dev::ColorFormat::X8R8G8B8, r, g, b);
}
