/*
 * Loads a model, places a camera and draws the requested frames with the software device.
 * Rendering goes through the animation twice: once to join the bounds of every pose, and once to
 * draw with the single camera derived from them. Both passes set the pose through the same helper,
 * so the measured poses are the drawn ones. The loader must have filled the model first, and
 * rendering changes that model's attachments and pose.
 */
#include "view_render.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "api/context.h"
#include "core/file_io.h"
#include "light/light.h"
#include "model/model_draw.h"
#include "model/xfile/x_loader.h"

namespace xview {
namespace {

// The demo's camera looks from (0, 700, -1100) at (0, 350, 0): from the front, a little above.
const core::Vec3 kViewFrom = core::Normalize({0, 350, -1100});
constexpr float kFovY = 1.0471976f;  // 60 degrees, as the library's projection

// Without a given step the set is divided evenly: a total of 4800 over 4 frames gives 0, 1200,
// 2400 and 3600. The end itself is left out, so a loop does not show both the last and the first
// moment. A time of 5000 wraps to 200, while exactly 4800 stays as it is.
float AnimationTime(const model::Model& m, const ViewOptions& o, int frame) {
    // Guards the index below; the negative test must come first, because -1 cast to size_t would
    // be a huge number.
    if (o.animationSet < 0 || static_cast<std::size_t>(o.animationSet) >= m.animationSets.size())
        return 0;
    const float total = m.animationSets[o.animationSet]->totalTime;
    const float step = o.step > 0 ? o.step : (o.frames > 1 ? total / o.frames : 0);
    float t = o.time + step * static_cast<float>(frame);
    // Past the end the animation starts over, as it does in the demo.
    if (total > 0 && t > total) t = std::fmod(t, total);
    return t;
}

// The attachment list is empty when the file's own pose is wanted, and then there is no time to
// set.
void Pose(model::Model& m, const ViewOptions& o, int frame) {
    if (!m.attachments.empty()) m.attachments[0].time = AnimationTime(m, o, frame);
    m.poseDirty = true;
}

}  // namespace

int LoadViewModel(const std::string& path, model::Model& out, std::string& error) {
    xfile::XScene scene;
    if (xfile::LoadFromFile(path, scene) < 0) {
        error = "the .x loader refused " + path;
        return -1;
    }
    const std::string folder = core::DirectoryOf(path);
    // Texture names are looked up from the model's folder and not from the current directory. The
    // lambda refers to the local folder string, so it must not be used after this function
    // returns.
    const auto textures = [&folder](const std::string& name) {
        return model::LoadModelTexture(folder, name);
    };
    if (model::BuildModel(scene, textures, path, out) < 0) {
        error = "no model could be built from " + path;
        return -1;
    }
    return 0;
}

camera::Camera FrameCamera(const model::Bounds& box, int width, int height) {
    const core::Vec3 centre = box.empty ? core::Vec3{} : (box.min + box.max) * 0.5f;
    // Half the box's diagonal is the radius of a sphere around it, which fits from any direction.
    // The lower limit keeps a box shrunk to a point from putting the camera on its target and
    // making the near and far planes equal.
    const float radius = box.empty ? 1.0f : std::max(core::Length(box.max - box.min) * 0.5f, 1e-3f);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const float fovX = 2 * std::atan(std::tan(kFovY / 2) * aspect);
    // Dividing by the sine of half the angle makes the sphere just touch the sides of the view,
    // and 1.05 adds a margin. The narrower angle decides: at 640x480 that is the vertical 60
    // degrees, giving 2.1 radii; at 480x640 it is about 47 degrees across, giving about 2.64.
    const float distance = radius / std::sin(std::min(kFovY, fovX) / 2) * 1.05f;
    camera::Camera cam;
    cam.width = width;
    cam.height = height;
    cam.fovY = kFovY;
    cam.position = centre + kViewFrom * distance;
    cam.target = centre;
    cam.view = camera::LookAtLH(cam.position, cam.target, cam.up);
    // The planes enclose the sphere with half a radius to spare on both sides. At 2.1 radii away
    // they lie at 0.6 and 3.6 radii.
    cam.nearZ = std::max(distance - radius * 1.5f, distance * 0.01f);
    cam.farZ = distance + radius * 1.5f;
    cam.projection = camera::PerspectiveFovLH(kFovY, aspect, cam.nearZ, cam.farZ);
    return cam;
}

int RenderFrames(model::Model& m, const ViewOptions& o, std::vector<image::Image>& out,
                 std::string& error) {
    out.clear();
    if (o.width < 1 || o.height < 1 || o.width > kMaxSide || o.height > kMaxSide) {
        error = "size must be 1 to " + std::to_string(kMaxSide) + " on each side";
        return -1;
    }
    if (o.frames < 1 || o.frames > kMaxFrames) {
        error = "frame count must be 1 to " + std::to_string(kMaxFrames);
        return -1;
    }
    // A model with no sets at all is let through and drawn in its own pose.
    if (o.animationSet >= 0 && static_cast<std::size_t>(o.animationSet) >= m.animationSets.size() &&
        !m.animationSets.empty()) {
        error = "the model has " + std::to_string(m.animationSets.size()) + " animation sets";
        return -1;
    }
    if (!std::isfinite(o.time) || !std::isfinite(o.step)) {
        error = "time and step must be numbers";
        return -1;
    }
    if (!api::LibraryVertexShader() && !api::InitModelShaders()) {
        error = "the library's model shaders cannot be made";
        return -1;
    }
    // Drops attachments left from an earlier use of the model, then adds at most one. Its time is
    // only a start value, as Pose sets it for each frame.
    m.attachments.clear();
    if (o.animationSet >= 0 && static_cast<std::size_t>(o.animationSet) < m.animationSets.size())
        m.attachments.push_back({true, m.animationSets[o.animationSet], 0, 1});

    // One camera for the whole run, framed on every pose, so the model does not jump about.
    model::Bounds box;
    for (int f = 0; f < o.frames; ++f) {
        Pose(m, o, f);
        const model::Bounds b = model::PosedBounds(m);
        if (b.empty) continue;
        // The first box with content is copied whole, so the default corners of an empty box never
        // enter the minimum and maximum.
        if (box.empty) box = b;
        box.min = {std::min(box.min.x, b.min.x), std::min(box.min.y, b.min.y),
                   std::min(box.min.z, b.min.z)};
        box.max = {std::max(box.max.x, b.max.x), std::max(box.max.y, b.max.y),
                   std::max(box.max.z, b.max.z)};
    }
    const camera::Camera cam = FrameCamera(box, o.width, o.height);

    // The context keeps plain pointers to the device, the target and the camera, so all three must
    // outlive the drawing loop.
    dev::Device device;
    dev::RenderTarget target;
    target.Create(o.width, o.height, dev::ColorFormat::X8R8G8B8);
    auto context = std::make_unique<model::DrawContext>();
    context->device = &device;
    context->state.target = &target;
    context->state.vertexShader = api::LibraryVertexShader();
    context->state.pixelShader = api::LibraryPixelShader();
    context->camera = &cam;
    // Needs the camera pointer set above. Camera and light stay the same for the whole run, so
    // their constants are written once, before the loop.
    model::WriteCameraPosition(*context);
    const light::Light sun = light::DefaultLight();
    const light::Light* lights[] = {&sun};
    light::WriteLightConstants(light::NumberLights(lights), context->vs, context->ps);

    for (int f = 0; f < o.frames; ++f) {
        Pose(m, o, f);
        // The target is reused, so without this the previous frame would remain behind the new
        // one.
        target.Clear(0, 0, o.width, o.height, o.background, 1.0f);
        if (model::Draw(m, *context) < 0) {
            error = "the device refused a batch (see the log)";
            return -1;
        }
        image::Image img;
        img.width = o.width;
        img.height = o.height;
        img.argb = target.color32();
        for (std::uint32_t& p : img.argb) p |= 0xFF000000u;  // the target's alpha is not coverage
        out.push_back(std::move(img));
    }
    return 0;
}

}  // namespace xview
