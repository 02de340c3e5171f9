/*
 * Turns a model's current pose into one list of indexed draws and submits it in a single device
 * call. Draw refreshes the pose, walks the meshes once per pass, and gives each batch a slot in a
 * per-thread list that starts as a copy of the caller's state and constants and then receives the
 * batch's own registers and textures. Slots outlive the call, so later draws reuse their memory.
 * The list holds bare pointers to the model's vertices and to textures, which must stay alive and
 * in place at least until the device call returns.
 */
#include "model/model_draw.h"

#include <memory>
#include <vector>

#include "model/pose.h"

namespace model {
namespace {

// Built on first use and held until program exit, so the raw pointer put into a texture stage
// cannot dangle.
const dev::Texture& OpaqueWhite() {
    static const std::shared_ptr<const dev::Texture> white = WhiteTexture(1);
    return *white;
}

// The offsets follow Vertex field by field: 12 bytes of position, 16 of weights, 4 of bone
// indices, 12 of normal, 8 of coordinates, 4 of colour, 56 in all. The size assertion would not
// notice two fields swapped, so change both together.
dev::VertexLayout ModelLayout() {
    using dev::DeclType;
    using dev::shader::DeclUsage;
    dev::VertexLayout layout;
    layout.stride = sizeof(Vertex);
    layout.elements = {
        {0, DeclType::Float3, DeclUsage::Position, 0},
        {12, DeclType::Float4, DeclUsage::BlendWeight, 0},
        {28, DeclType::UByte4, DeclUsage::BlendIndices, 0},
        {32, DeclType::Float3, DeclUsage::Normal, 0},
        {44, DeclType::Float2, DeclUsage::TexCoord, 0},
        {52, DeclType::Color, DeclUsage::Color, 0},
    };
    return layout;
}

void Put(dev::shader::Constants& c, int r, float x, float y, float z, float w) {
    c.f[r][0] = x;
    c.f[r][1] = y;
    c.f[r][2] = z;
    c.f[r][3] = w;
}

}  // namespace

// Register r + k receives column k, so a row vector's dot product with that register gives
// component k of the product.
void WriteMatrix(dev::shader::Constants& c, int r, const core::Mat4& m) {
    for (int k = 0; k < 4; ++k) Put(c, r + k, m.m[0][k], m.m[1][k], m.m[2][k], m.m[3][k]);
}

// Specular alpha is not sent; its slot carries the power.
void WriteMaterial(dev::shader::Constants& c, int r, const Material& m) {
    Put(c, r, m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a);
    Put(c, r + 1, m.ambient.r, m.ambient.g, m.ambient.b, m.ambient.a);
    Put(c, r + 2, m.specular.r, m.specular.g, m.specular.b, m.power);
    Put(c, r + 3, m.emissive.r, m.emissive.g, m.emissive.b, m.emissive.a);
}

// Changes the context, which Draw takes as const, so call it before Draw. Without a camera the
// position is the origin.
void WriteCameraPosition(DrawContext& context) {
    const core::Vec3 p = context.camera ? context.camera->position : core::Vec3{};
    Put(context.vs, kVsCameraPosition, p.x, p.y, p.z, 1);
    Put(context.ps, kPsCameraPosition, p.x, p.y, p.z, 1);
}

// Judged from the material alone: a texture bound over stage 0 does not move the batch to the
// other pass.
bool IsTranslucent(const Material& m) {
    return m.diffuse.a < 1 || m.textureHasAlpha;
}

namespace {

// A model's batches go to the device as one list, which shares each phase of the draw among
// them; each batch keeps its own state and constants until the list is drawn. Kept from frame to
// frame (two register files a batch are 9 KB).
struct DrawList {
    std::vector<dev::DrawState> states;
    // Held by pointer so that growing the vectors leaves the register files in place; the states
    // point at them.
    std::vector<std::unique_ptr<dev::shader::Constants>> vs, ps;
    std::vector<dev::IndexedDraw> draws;

    // The next batch's state and constants, starting from `state`, `vsBase` and `psBase`.
    std::size_t Add(const dev::DrawState& state, const dev::shader::Constants& vsBase,
                    const dev::shader::Constants& psBase) {
        // The draw count marks the slots in use. A new slot is allocated only when the count
        // reaches the number kept from earlier calls.
        const std::size_t k = draws.size();
        if (states.size() <= k) {
            states.emplace_back();
            vs.push_back(std::make_unique<dev::shader::Constants>());
            ps.push_back(std::make_unique<dev::shader::Constants>());
        }
        states[k] = state;
        *vs[k] = vsBase;
        *ps[k] = psBase;
        // Set after the copy above, which overwrote both pointers with those of the incoming
        // state.
        states[k].vsConstants = vs[k].get();
        states[k].psConstants = ps[k].get();
        draws.emplace_back();
        return k;
    }
};

}  // namespace

int Draw(Model& model, const DrawContext& context) {
    if (!model.visible) return 0;
    // Must come before any SkinningMatrix call, which relies on the combined matrices being
    // current.
    UpdatePose(model);
    static const dev::VertexLayout layout = ModelLayout();
    thread_local DrawList list;
    // Only the draws are cleared; states and register files stay allocated for reuse.
    list.draws.clear();

    // What every batch shares: the camera's matrices.
    thread_local std::unique_ptr<dev::shader::Constants> vsBase =
        std::make_unique<dev::shader::Constants>();
    *vsBase = context.vs;
    // Without a camera these registers keep whatever the caller's constants hold.
    if (context.camera) {
        const core::Mat4& view = context.camera->view;
        const core::Mat4& projection = context.camera->projection;
        WriteMatrix(*vsBase, kVsViewProjection, view * projection);
        WriteMatrix(*vsBase, kVsView, view);
        WriteMatrix(*vsBase, kVsProjection, projection);
    }

    dev::DrawState state = context.state;
    for (int pass = 0; pass < 2; ++pass) {
        const bool translucentPass = pass == 1;
        state.blend = translucentPass;
        state.srcBlend = dev::BlendFactor::SrcAlpha;
        // With a source alpha of 0.25 the result is 0.25 of the new colour plus 0.75 of what is
        // already there.
        state.dstBlend = dev::BlendFactor::InvSrcAlpha;
        // Semi-transparent parts still test depth but leave it alone, so one does not hide
        // another drawn after it.
        state.depthWrite = context.state.depthWrite && !translucentPass;
        for (const Mesh& mesh : model.meshes) {
            for (const Batch& batch : mesh.batches) {
                const Material& material =
                    batch.material >= 0 &&
                            static_cast<std::size_t>(batch.material) < model.materials.size()
                        ? model.materials[batch.material]
                        : model.defaultMaterial;
                if (IsTranslucent(material) != translucentPass) continue;
                const std::size_t k = list.Add(state, *vsBase, context.ps);
                dev::shader::Constants& vs = *list.vs[k];
                dev::shader::Constants& ps = *list.ps[k];
                // This reference is good only until the next Add, which may move the states.
                dev::DrawState& batchState = list.states[k];
                WriteMaterial(vs, kVsMaterial, material);
                WriteMaterial(ps, kPsMaterial, material);
                for (std::size_t b = 0; b < batch.palette.size(); ++b) {
                    const core::Mat4 m = SkinningMatrix(model, mesh, batch.palette[b]);
                    // The vertices index the palette, so the register follows b and not the mesh's
                    // bone number: b = 2 fills registers 54 to 56, and b = 63 ends at 239.
                    const int r = kVsBones + 3 * static_cast<int>(b);
                    for (int col = 0; col < 3; ++col)
                        Put(vs, r + col, m.m[0][col], m.m[1][col], m.m[2][col], m.m[3][col]);
                }
                // Drops the stages inherited from the caller's state, so only the material and the
                // bindings decide what is sampled.
                for (int s = 0; s < dev::kTextureStages; ++s)
                    batchState.stages[s] = dev::TextureStage{};
                batchState.stages[0].texture =
                    material.texture ? material.texture.get() : &OpaqueWhite();
                // A model's own texture tiles and is filtered; bindings keep the library's
                // clamped, nearest-texel defaults.
                batchState.stages[0].sampler.addressU = dev::TextureAddress::Wrap;
                batchState.stages[0].sampler.addressV = dev::TextureAddress::Wrap;
                batchState.stages[0].sampler.magFilter = dev::TextureFilter::Linear;
                batchState.stages[0].sampler.minFilter = dev::TextureFilter::Linear;
                // Runs after the material's setup because a binding replaces the whole stage,
                // sampler included.
                for (int s = 0; s < kBoundStages; ++s)
                    if (context.bound[s])
                        batchState.stages[s] = dev::TextureStage{context.bound[s], {}};
                for (int s = 0; s < dev::kVertexTextureStages; ++s)
                    batchState.vertexStages[s] = dev::TextureStage{context.vertexBound[s], {}};
                // The state's place is set below: the list's states may still move.
                list.draws[k] = dev::IndexedDraw{
                    nullptr, batch.vertices.data(), static_cast<int>(batch.vertices.size()),
                    &layout, batch.indices.data(),  static_cast<int>(batch.indices.size() / 3)};
            }
        }
    }
    // No more slots are added from here on, so the addresses are final.
    for (std::size_t k = 0; k < list.draws.size(); ++k) list.draws[k].state = &list.states[k];
    return context.device->DrawIndexedList(list.draws.data(), static_cast<int>(list.draws.size()));
}

}  // namespace model
