// model_api.cpp: the public model operations.
//
// Each operation checks the library state, the handle and its arguments here and refuses with
// one log line and -1; platform/model below assumes valid input. A model handle owns its
// Model, attachments and textures included, so DeleteHandle frees all of it.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "api/context.h"
#include "api/refusal.h"
#include "api/startup_timing.h"
#include "core/file_io.h"
#include "core/log.h"
#include "model/model.h"
#include "model/model_draw.h"
#include "model/scene_source.h"

namespace api {
namespace {

constexpr core::LogArea kArea = core::LogArea::Model;

// The table keeps ownership, so the pointer is only borrowed, and it is null when the handle does
// not resolve. Callers must test it before use and answer null through NotAModel.
model::Model* FindModel(Handle h) {
    return Lib().handles.Get<model::Model>(h, core::HandleKind::Model);
}

// -1 is what a failed load leaves behind, and the demo passes it on every frame by design: the
// failure was logged once at the load, so refusing it again stays quiet.
int NotAModel(Handle h, const char* what) {
    if (h == -1) return core::FailQuietly(Refusal::FailedHandle);
    return core::Fail(kArea, Refusal::NotAModel, "[%s] handle %d {}", what, h);
}

// Gives null for 0 (none set), for a failed load's -1, for a handle that no longer resolves and
// for a shader of the other type. The type test is needed because vertex and pixel shaders share
// one handle kind. DrawModel answers null with the library's own shader.
const dev::shader::Shader* UserShader(Handle h, dev::shader::ShaderType type) {
    if (h <= 0) return nullptr;
    const auto* r = Lib().handles.Get<ShaderResource>(h, core::HandleKind::Shader);
    return r && r->type == type ? r->shader.get() : nullptr;
}

}  // namespace

}  // namespace api

using api::Lib;

Handle LoadModelFile(const char* path) {
    if (!Lib().started) return core::Fail(api::kArea, api::Refusal::NotStarted, "[load] {}");
    if (!path) return core::Fail(api::kArea, api::Refusal::NoFileName, "[load] {}");
    // Made after the two refusals above and destroyed at whichever return follows, so it spans
    // reading, parsing and building.
    const api::StartupTimer timer(api::StartupPart::Model);
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!core::ReadFile(path, bytes, error))
        return core::Fail(api::kArea, api::Refusal::FileUnreadable, "[%s] {}: %s", path,
                          error.c_str());
    xfile::XScene scene;
    if (model::ReadScene(bytes, path, scene) < 0) return -1;  // the reader logged why
    auto m = std::make_unique<model::Model>();
    const std::string folder = core::DirectoryOf(path);
    // The loader holds `folder` by reference and so must not be used after this function returns.
    // It lets texture names in the scene be looked up relative to the model file.
    const auto loader = [&folder](const std::string& name) {
        return model::LoadModelTexture(folder, name);
    };
    // No handle exists yet, so on failure the half-built model is simply freed with `m`.
    if (model::BuildModel(scene, loader, path, *m) < 0) return -1;
    // Built before the move below, because `m` is null once the handle table has taken the model.
    // It is logged only after the handle is known to be good.
    const std::string summary = std::to_string(m->frames.size()) + " frames, " +
                                std::to_string(m->TriangleCount()) + " triangles, " +
                                std::to_string(m->BoneCount()) + " bones, " +
                                std::to_string(m->materials.size()) + " materials, " +
                                std::to_string(m->animationSets.size()) + " animations";
    const Handle h = Lib().handles.Add(core::HandleKind::Model, std::move(m));
    if (h < 0) return core::Fail(api::kArea, api::Refusal::HandleTableFull, "[%s] {}", path);
    core::Log(api::kArea, "[%s] loaded: %s", path, summary.c_str());
    return h;
}

ColorF MakeColorF(float r, float g, float b, float a) {
    return ColorF{r, g, b, a};
}

// All four components are stored, alpha included, so all four must be finite; a light's colour
// drops its alpha and tests only three.
int SetMaterialDiffuse(Handle handle, int material, ColorF color) {
    model::Model* m = api::FindModel(handle);
    if (!m) return api::NotAModel(handle, "material");
    if (material < 0 || static_cast<std::size_t>(material) >= m->materials.size())
        return core::Fail(api::kArea, api::Refusal::NoSuchMaterial,
                          "[material] index %d {} (0 to %zu)", material, m->materials.size() - 1);
    // A NaN or infinity would reach every pixel the material draws, as a light's would.
    if (!std::isfinite(color.r) || !std::isfinite(color.g) || !std::isfinite(color.b) ||
        !std::isfinite(color.a))
        return core::Fail(api::kArea, api::Refusal::NotFinite,
                          "[material] colour (%g, %g, %g, %g) is {}", color.r, color.g, color.b,
                          color.a);
    const model::Color c{color.r, color.g, color.b, color.a};
    if (m->materials[material].diffuse == c) return 0;
    m->materials[material].diffuse = c;
    return 0;
}

// Puts an animation of `source` on this model and returns the slot number that
// SetAttachedAnimationTime expects. Every check comes before the first change, so a refused call
// leaves the attachments as they were.
int AttachAnimation(Handle handle, int animation, Handle source, int bindByName) {
    model::Model* m = api::FindModel(handle);
    if (!m) return api::NotAModel(handle, "attach");
    // Here -1 means the model itself, unlike in the first argument, where it is the handle of a
    // failed load.
    const model::Model* from = source == -1 ? m : api::FindModel(source);
    if (!from)
        return core::Fail(api::kArea, api::Refusal::NotAModel, "[attach] source %d {}", source);
    if (animation < 0 || static_cast<std::size_t>(animation) >= from->animationSets.size())
        return core::Fail(api::kArea, api::Refusal::NoSuchAnimation,
                          "[attach] index %d {} (the model has %zu)", animation,
                          from->animationSets.size());
    // Takes the lowest free slot. With slots used, free, used the result is 1; with used, used it
    // is 2, one past the end, and the list grows by one below. The limit is tested before that
    // growth.
    std::size_t slot = 0;
    while (slot < m->attachments.size() && m->attachments[slot].used) ++slot;
    if (slot >= static_cast<std::size_t>(model::kMaxAttachments))
        return core::Fail(api::kArea, api::Refusal::AttachmentsFull, "[attach] {} (%d)",
                          model::kMaxAttachments);
    if (slot == m->attachments.size()) m->attachments.emplace_back();
    model::Attachment& a = m->attachments[slot];
    // A reused slot starts from a fresh record, so nothing of its last use, such as its time,
    // carries over.
    a = model::Attachment{};
    a.used = true;
    // The model's own set is attached as it is, while another model's goes through RebindAnimation
    // with both models at hand. Only -1 takes the direct way: naming this model by its own handle
    // still rebinds.
    a.set = source == -1 ? from->animationSets[animation]
                         : model::RebindAnimation(*from->animationSets[animation], *from, *m,
                                                  bindByName != 0);
    m->poseDirty = true;
    return static_cast<int>(slot);
}

float GetAnimationTotalTime(Handle handle, int animation) {
    model::Model* m = api::FindModel(handle);
    if (!m) {
        api::NotAModel(handle, "total time");
        return -1.0f;
    }
    if (animation < 0 || static_cast<std::size_t>(animation) >= m->animationSets.size()) {
        // A model without the animation is asked every frame by a player that does not test
        // the answer: say so once per model, not 120 times a second.
        if (m->totalTimeRefusalLogged)
            core::FailQuietly(api::Refusal::NoSuchAnimation);
        else
            core::Fail(api::kArea, api::Refusal::NoSuchAnimation,
                       "[total time] index %d {} (the model has %zu)", animation,
                       m->animationSets.size());
        // One flag serves the whole model, whatever the index: after a bad index 5 has been
        // logged, a bad index 9 is refused quietly too.
        m->totalTimeRefusalLogged = true;
        return -1.0f;
    }
    return m->animationSets[animation]->totalTime;
}

int SetAttachedAnimationTime(Handle handle, int attachment, float time) {
    model::Model* m = api::FindModel(handle);
    if (!m) return api::NotAModel(handle, "time");
    if (attachment < 0 || static_cast<std::size_t>(attachment) >= m->attachments.size() ||
        !m->attachments[attachment].used)
        return attachment == -1
                   ? core::FailQuietly(api::Refusal::FailedHandle)  // logged at the attach
                   : core::Fail(api::kArea, api::Refusal::AttachmentNotInUse,
                                "[time] attachment %d {}", attachment);
    // NOTE: a NaN has no place in 0..total; taking it would poison every frame matrix.
    if (std::isnan(time)) return core::Fail(api::kArea, api::Refusal::NotANumber, "[time] time {}");
    model::Attachment& a = m->attachments[attachment];
    const float total = a.set->totalTime;
    // Clamps without looping, so a caller that wants a repeat must wrap the time itself. With a
    // total of 100, -5 becomes 0, 40 stays and 130 or infinity becomes 100. A NaN would fail both
    // comparisons and be stored, hence the refusal above.
    a.time = time < 0 ? 0.0f : (time > total ? total : time);
    m->poseDirty = true;
    return 0;
}

int DrawModel(Handle handle) {
    api::Library& lib = Lib();
    model::Model* m = api::FindModel(handle);
    if (!m) return api::NotAModel(handle, "draw");
    // A hidden model counts as drawn, and returning here keeps it out of the first-draw timing.
    if (!m->visible) return 0;
    if (!lib.device) return core::Fail(api::kArea, api::Refusal::NoDevice, "[draw] {}");
    const api::StartupTimer timer(api::StartupPart::FirstDraw);

    // Made anew for each draw from the current library state. It borrows plain pointers to the
    // target, camera, shaders and textures, so it must not outlive this call.
    auto context = std::make_unique<model::DrawContext>();
    context->device = lib.device.get();
    dev::RenderTarget& target = api::CurrentTarget();
    context->state.target = &target;
    const Rect& area = lib.drawArea;
    // An empty area, as at start-up, leaves the context's own default viewport. Otherwise edges
    // become origin and size: left 10, top 20, right 110, bottom 70 gives 10, 20, 100, 50 with
    // depth 0 to 1.
    if (area.right > area.left && area.bottom > area.top)
        context->state.viewport = {
            area.left, area.top, area.right - area.left, area.bottom - area.top, 0, 1};
    const bool user = lib.useUserShaders;
    const dev::shader::Shader* vs =
        user ? api::UserShader(lib.currentVertexShader, dev::shader::ShaderType::Vertex) : nullptr;
    const dev::shader::Shader* ps =
        user ? api::UserShader(lib.currentPixelShader, dev::shader::ShaderType::Pixel) : nullptr;
    // Each stage falls back by itself, so a user vertex shader can run with the library's pixel
    // shader. Testing after the fallback means two user shaders still draw when the library's own
    // could not be made.
    context->state.vertexShader = vs ? vs : api::LibraryVertexShader();
    context->state.pixelShader = ps ? ps : api::LibraryPixelShader();
    if (!context->state.vertexShader || !context->state.pixelShader)
        return core::Fail(api::kArea, api::Refusal::NoModelShaders, "[draw] {}");
    context->camera = &lib.camera;
    // It is handed only the context, so the camera has to be in place first.
    model::WriteCameraPosition(*context);
    // Lights are numbered again at every draw, so a light created, changed or deleted since the
    // last one is taken into account.
    api::FillLightConstants(context->vs, context->ps);
    // kBoundStages must not exceed dev::kTextureStages, the size of the array read here. An empty
    // stage passes null.
    for (int s = 0; s < model::kBoundStages; ++s) context->bound[s] = lib.stageTextures[s].get();
    for (int s = 0; s < dev::kVertexTextureStages; ++s)
        context->vertexBound[s] = lib.vertexStageTextures[s].get();
    return model::Draw(*m, *context);
}
