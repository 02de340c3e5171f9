// create_shader.cpp: bytecode to a runnable shader: read and validate, check the type, translate.
#include "device/shader/program.h"
#include "device/shader/translate.h"

namespace dev::shader {

std::unique_ptr<Shader> CreateShader(const std::uint32_t* tokens, std::size_t count,
                                     ShaderType expected, std::string& error, ExecPath path) {
    Program program;
    if (ReadProgram(tokens, count, program, error) < 0) return nullptr;
    return CreateShaderFromProgram(program, expected, error, path);
}

}  // namespace dev::shader
