// Fuzzes a model from the first byte of its file to the pixels: the input is a whole .x file,
// header included, read, built into a model (textures stand in as white), posed halfway
// through its first animation, framed by the default camera and drawn with the library's own
// shaders into a small target. Every refusal on the way must be a clean one; a drawn model
// must leave the target's pixels and depth where the target keeps them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "api/context.h"
#include "camera/camera.h"
#include "model/model.h"
#include "model/model_draw.h"
#include "model/scene_source.h"

namespace {

constexpr int kWidth = 48, kHeight = 32;

struct Fixture {
    dev::Device device{1};
    camera::Camera camera;
    bool shaders = false;
    Fixture() {
        shaders = api::InitModelShaders();
        camera::ResetForTarget(camera, kWidth, kHeight);
    }
};

// Moves the posed model's box to the middle of the view, about half the target's height tall,
// so that most inputs reach the rasteriser instead of missing the view.
void Frame(model::Model& m) {
    const model::Bounds b = model::PosedBounds(m);
    if (b.empty) return;
    const core::Vec3 size = b.max - b.min;
    const float extent = std::fmax(size.x, std::fmax(size.y, size.z));
    if (!std::isfinite(extent) || extent <= 0) return;
    const core::Vec3 centre = (b.min + b.max) * 0.5f;
    const float k = kHeight * 0.5f / extent;
    m.world = core::Translation(centre * -1.0f) * core::Scaling({k, k, k}) *
              core::Translation({kWidth * 0.5f, kHeight * 0.5f, 0});
    m.poseDirty = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    if (!fixture.shaders) std::abort();  // the embedded programs are the device's own
    const std::vector<std::uint8_t> bytes(data, data + size);
    xfile::XScene scene;
    if (model::ReadScene(bytes, "fuzz", scene) < 0) return 0;
    model::Model m;
    const auto noTextures = [](const std::string&) {
        return std::shared_ptr<const dev::Texture>();
    };
    if (model::BuildModel(scene, noTextures, "fuzz", m) < 0) return 0;
    if (!m.animationSets.empty()) {
        model::Attachment a;
        a.used = true;
        a.set = m.animationSets[0];
        a.time = a.set->totalTime * 0.5f;
        m.attachments.push_back(a);
        m.poseDirty = true;
    }
    Frame(m);

    dev::RenderTarget target;
    target.Create(kWidth, kHeight, dev::ColorFormat::X8R8G8B8);
    target.Clear(0, 0, kWidth, kHeight, 0, 1.0f);
    model::DrawContext context;
    context.device = &fixture.device;
    context.state.target = &target;
    context.state.vertexShader = api::LibraryVertexShader();
    context.state.pixelShader = api::LibraryPixelShader();
    context.camera = &fixture.camera;
    model::WriteCameraPosition(context);
    api::FillLightConstants(context.vs, context.ps);
    model::Draw(m, context);
    if (std::getenv("FUZZ_DRAW_VERBOSE"))
        std::fprintf(stderr, "drawn: %d triangles, %llu pixels so far\n", m.TriangleCount(),
                     static_cast<unsigned long long>(fixture.device.Stats().pixels));
    if (target.color32().size() != static_cast<std::size_t>(kWidth) * kHeight ||
        target.depth().size() != target.color32().size())
        std::abort();
    return 0;
}
