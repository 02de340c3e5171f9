// library_shaders.cpp: the library's own model shaders and the start-up state of the shader,
// stage and light sections.
//
// The shaders are assembled from platform/shaders and embedded at build time, so the library
// draws models without any file of its own. They go through the same shader machine as a
// user's programs: an embedded program that the machine refuses leaves the library without
// programmable model drawing, and start-up reports that through the shader capability.
#include "api/library_shaders.h"

#include <cstring>
#include <string>
#include <vector>

#include "api/context.h"
#include "api/refusal.h"
#include "core/log.h"

namespace api {

namespace shader_data {
extern const unsigned char k_model_vs_vso[];
extern const std::size_t k_model_vs_vso_size;
extern const unsigned char k_model_ps_pso[];
extern const std::size_t k_model_ps_pso_size;
}  // namespace shader_data

namespace {

struct LibraryShaders {
    std::unique_ptr<dev::shader::Shader> vertex;
    std::unique_ptr<dev::shader::Shader> pixel;
};

LibraryShaders& Shaders() {
    static LibraryShaders shaders;
    return shaders;
}

std::unique_ptr<dev::shader::Shader> MakeShader(const unsigned char* bytes, std::size_t size,
                                                dev::shader::ShaderType type, const char* name) {
    if (size == 0 || size % 4 != 0) {
        core::Fail(core::LogArea::Shader, Refusal::LibraryProgramMissing, "[%s] {}", name);
        return nullptr;
    }
    std::vector<std::uint32_t> tokens(size / 4);
    std::memcpy(tokens.data(), bytes, size);
    std::string error;
    auto shader = dev::shader::CreateShader(tokens.data(), tokens.size(), type, error);
    if (!shader)
        core::Fail(core::LogArea::Shader, Refusal::ProgramRefused, "[%s] {}: %s", name,
                   error.c_str());
    return shader;
}

}  // namespace

bool InitModelShaders() {
    Library& lib = Lib();
    // What the library starts with: no user shaders, empty stages, only the default light.
    lib.useUserShaders = false;
    lib.currentVertexShader = 0;
    lib.currentPixelShader = 0;
    for (auto& stage : lib.stageTextures) stage.reset();
    for (auto& stage : lib.vertexStageTextures) stage.reset();
    lib.defaultLight = light::DefaultLight();
    lib.lightOrder.clear();

    LibraryShaders& s = Shaders();
    s.vertex = MakeShader(shader_data::k_model_vs_vso, shader_data::k_model_vs_vso_size,
                          dev::shader::ShaderType::Vertex, "model_vs");
    s.pixel = MakeShader(shader_data::k_model_ps_pso, shader_data::k_model_ps_pso_size,
                         dev::shader::ShaderType::Pixel, "model_ps");
    return s.vertex && s.pixel;
}

void ReleaseModelShaders() {
    Shaders().vertex.reset();
    Shaders().pixel.reset();
}

const dev::shader::Shader* LibraryVertexShader() {
    return Shaders().vertex.get();
}
const dev::shader::Shader* LibraryPixelShader() {
    return Shaders().pixel.get();
}

}  // namespace api
