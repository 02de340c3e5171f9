/*
 * Turns a posed model into indexed draw calls. Draw refreshes the pose cache, copies the caller's
 * constants and state, writes the camera matrices once, then for each batch writes material and
 * bone registers, sets the textures and calls the device. The copies are reused from batch to
 * batch, so a value stays in force until something overwrites it. WriteCameraPosition changes the
 * context itself and must run before Draw, which copies the constants on entry.
 */
#include "model/model_draw.h"

#include "model/pose.h"

namespace model {
namespace {

const dev::Texture& OpaqueWhite() {
    // Built on first use and kept for the life of the process, because the draw state holds only a
    // raw pointer to it.
    static const std::shared_ptr<const dev::Texture> white = WhiteTexture(1);
    return *white;
}

// The offsets must follow Vertex field by field: 12 bytes of position, 16 of weights, 4 of bone
// indices, 12 of normal, 8 of texture coordinates and 4 of colour, 56 in all.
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

// Each register receives one column, so a shader multiplies a row vector by the matrix with four
// dot products. The translation ends up in the w components.
void WriteMatrix(dev::shader::Constants& c, int r, const core::Mat4& m) {
    for (int k = 0; k < 4; ++k) Put(c, r + k, m.m[0][k], m.m[1][k], m.m[2][k], m.m[3][k]);
}

// Specular alpha is not passed on; its slot carries the power instead. With the vertex base of 12,
// the power is c14.w.
void WriteMaterial(dev::shader::Constants& c, int r, const Material& m) {
    Put(c, r, m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a);
    Put(c, r + 1, m.ambient.r, m.ambient.g, m.ambient.b, m.ambient.a);
    Put(c, r + 2, m.specular.r, m.specular.g, m.specular.b, m.power);
    Put(c, r + 3, m.emissive.r, m.emissive.g, m.emissive.b, m.emissive.a);
}

void WriteCameraPosition(DrawContext& context) {
    const core::Vec3 p = context.camera ? context.camera->position : core::Vec3{};
    Put(context.vs, kVsCameraPosition, p.x, p.y, p.z, 1);
    Put(context.ps, kPsCameraPosition, p.x, p.y, p.z, 1);
}

bool IsTranslucent(const Material& m) {
    return m.diffuse.a < 1 || m.textureHasAlpha;
}

int Draw(Model& model, const DrawContext& context) {
    // A hidden model counts as success and is not posed; a dirty pose waits for the next caller.
    if (!model.visible) return 0;
    // Must come before the batches, since SkinningMatrix reads the cached matrices without
    // refreshing them.
    UpdatePose(model);
    static const dev::VertexLayout layout = ModelLayout();

    // The per-batch constants live here, not on the stack: two register files are 9 KB.
    auto vs = std::make_unique<dev::shader::Constants>(context.vs);
    auto ps = std::make_unique<dev::shader::Constants>(context.ps);
    // Without a camera, c0..c11 keep what the caller's constants hold.
    if (context.camera) {
        const core::Mat4& view = context.camera->view;
        const core::Mat4& projection = context.camera->projection;
        WriteMatrix(*vs, kVsViewProjection, view * projection);
        WriteMatrix(*vs, kVsView, view);
        WriteMatrix(*vs, kVsProjection, projection);
    }

    dev::DrawState state = context.state;
    // The state points at the local copies, which change with every batch, so the device has to be
    // done reading them when DrawIndexed returns.
    state.vsConstants = vs.get();
    state.psConstants = ps.get();
    int result = 0;
    // Both passes walk all meshes, so the opaque batches of every mesh have written depth before
    // the first blended one is tested against it.
    for (int pass = 0; pass < 2; ++pass) {
        const bool translucentPass = pass == 1;
        state.blend = translucentPass;
        state.srcBlend = dev::BlendFactor::SrcAlpha;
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
                WriteMaterial(*vs, kVsMaterial, material);
                WriteMaterial(*ps, kPsMaterial, material);
                for (std::size_t b = 0; b < batch.palette.size(); ++b) {
                    const core::Mat4 k = SkinningMatrix(model, mesh, batch.palette[b]);
                    // Bone b starts at 48 + 3b: bone 0 fills c48..c50, bone 63 c237..c239. Three
                    // columns suffice because the fourth of an affine matrix is constant. A
                    // palette above kPaletteBones would run past this range.
                    const int r = kVsBones + 3 * static_cast<int>(b);
                    for (int col = 0; col < 3; ++col)
                        Put(*vs, r + col, k.m[0][col], k.m[1][col], k.m[2][col], k.m[3][col]);
                }
                // Clears what the previous batch left, so its textures and sampler settings do not
                // carry over.
                for (int s = 0; s < dev::kTextureStages; ++s) state.stages[s] = dev::TextureStage{};
                state.stages[0].texture =
                    material.texture ? material.texture.get() : &OpaqueWhite();
                // A model's own texture tiles and is filtered; bindings keep the library's
                // clamped, nearest-texel defaults.
                state.stages[0].sampler.addressU = dev::TextureAddress::Wrap;
                state.stages[0].sampler.addressV = dev::TextureAddress::Wrap;
                state.stages[0].sampler.magFilter = dev::TextureFilter::Linear;
                state.stages[0].sampler.minFilter = dev::TextureFilter::Linear;
                // A binding replaces the whole stage, sampler included, so one on stage 0 also
                // discards the wrap and linear settings above.
                for (int s = 0; s < kBoundStages; ++s)
                    if (context.bound[s]) state.stages[s] = dev::TextureStage{context.bound[s], {}};
                for (int s = 0; s < dev::kVertexTextureStages; ++s)
                    state.vertexStages[s] = dev::TextureStage{context.vertexBound[s], {}};
                // A refused batch does not stop the others; they are still drawn, and the result
                // stays -1.
                if (context.device->DrawIndexed(state, batch.vertices.data(),
                                                static_cast<int>(batch.vertices.size()), layout,
                                                batch.indices.data(),
                                                static_cast<int>(batch.indices.size() / 3)) < 0)
                    result = -1;
            }
        }
    }
    return result;
}

}  // namespace model
