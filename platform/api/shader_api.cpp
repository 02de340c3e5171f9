// shader_api.cpp: the public shader and texture operations: loading programs and images, the
// user-shader switch, the stage bindings and the one generic delete.
//
// Programs are read whole through the file layer and handed to the device's shader machine as
// they are: the file is the token stream. Shader and image handles share the one handle table;
// a stage binding holds the texture itself, so it outlives the image handle.
#include <cstring>
#include <string>
#include <vector>

#include "api/context.h"
#include "api/startup_timing.h"
#include "core/file_io.h"
#include "core/log.h"
#include "image/image.h"

namespace api {

namespace {

constexpr core::LogArea kArea = core::LogArea::Shader;

Handle LoadShaderFile(const char* path, dev::shader::ShaderType type) {
    const char* kind = type == dev::shader::ShaderType::Vertex ? "vertex" : "pixel";
    Library& lib = Lib();
    if (!path) return core::Fail(kArea, "[null] no %s shader file named", kind);
    if (!lib.started) return core::Fail(kArea, "[%s] library not started", path);
    if (!lib.programmableShaders)
        return core::Fail(kArea, "[%s] the library draws without programmable shaders", path);
    const StartupTimer timer(StartupPart::Shaders);
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!core::ReadFile(path, bytes, error))
        return core::Fail(kArea, "[%s] %s", path, error.c_str());
    if (bytes.empty() || bytes.size() % 4 != 0)
        return core::Fail(kArea, "[%s] %zu bytes is not a whole number of tokens", path,
                          bytes.size());
    std::vector<std::uint32_t> tokens(bytes.size() / 4);
    std::memcpy(tokens.data(), bytes.data(), bytes.size());  // the file is little-endian, as we are
    auto res = std::make_unique<ShaderResource>();
    res->type = type;
    res->shader = dev::shader::CreateShader(tokens.data(), tokens.size(), type, error);
    if (!res->shader)
        return core::Fail(kArea, "[%s] %s program refused: %s", path, kind, error.c_str());
    const Handle h = lib.handles.Add(core::HandleKind::Shader, std::move(res));
    if (h < 0) return core::Fail(kArea, "[%s] the handle table is full", path);
    return h;
}

int MakeCurrent(Handle shader, dev::shader::ShaderType type, Handle& current) {
    const char* kind = type == dev::shader::ShaderType::Vertex ? "vertex" : "pixel";
    if (!Lib().started)
        return core::Fail(kArea, "[%d] current %s shader: library not started", shader, kind);
    if (shader <= 0) {
        current = 0;
        return 0;
    }
    const ShaderResource* res = Lib().handles.Get<ShaderResource>(shader, core::HandleKind::Shader);
    if (!res || res->type != type) return core::Fail(kArea, "[%d] not a %s shader", shader, kind);
    current = shader;
    return 0;
}

}  // namespace

}  // namespace api

using api::Lib;

Handle LoadVertexShaderFile(const char* path) {
    return api::LoadShaderFile(path, dev::shader::ShaderType::Vertex);
}

Handle LoadPixelShaderFile(const char* path) {
    return api::LoadShaderFile(path, dev::shader::ShaderType::Pixel);
}

Handle LoadImageTexture(const char* path, int) {
    constexpr core::LogArea kImage = core::LogArea::Image;
    api::Library& lib = Lib();
    if (!path) return core::Fail(kImage, "[null] no image file named");
    if (!lib.started) return core::Fail(kImage, "[%s] library not started", path);
    const api::StartupTimer timer(api::StartupPart::Textures);
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!core::ReadFile(path, bytes, error))
        return core::Fail(kImage, "[%s] %s", path, error.c_str());
    image::Image decoded;
    if (image::Decode(bytes.data(), bytes.size(), path, decoded) != image::ImageError::Ok)
        return -1;  // the image layer has logged why
    auto res = std::make_unique<api::ImageResource>();
    res->width = decoded.width;
    res->height = decoded.height;
    res->texture = std::make_shared<dev::Texture>();
    res->texture->levels.push_back({decoded.width, decoded.height, std::move(decoded.argb)});
    const Handle h = lib.handles.Add(core::HandleKind::Image, std::move(res));
    if (h < 0) return core::Fail(kImage, "[%s] the handle table is full", path);
    return h;
}

int DeleteImage(Handle image, int) {
    if (Lib().handles.KindOf(image) != core::HandleKind::Image)
        return image == -1 ? -1
                           : core::Fail(core::LogArea::Image, "[%d] delete: not an image", image);
    Lib().handles.Remove(image);  // a stage that holds its texture keeps it
    return 0;
}

int UseUserShaders(int on) {
    if (!Lib().started) return core::Fail(api::kArea, "[user shaders] library not started");
    Lib().useUserShaders = on != 0;
    return 0;
}

namespace api {
namespace {

// Both kinds of stage follow one contract: -1 empties, an image's texture is held by the stage.
int Bind(std::shared_ptr<dev::Texture>* stages, int count, const char* kind, int stage,
         Handle image) {
    Library& lib = Lib();
    if (!lib.started) return core::Fail(kArea, "[%sstage %d] library not started", kind, stage);
    if (stage < 0 || stage >= count)
        return core::Fail(kArea, "[%sstage %d] no such stage (0 to %d)", kind, stage, count - 1);
    if (image == -1) {
        stages[stage].reset();
        return 0;
    }
    const ImageResource* res = lib.handles.Get<ImageResource>(image, core::HandleKind::Image);
    if (!res) return core::Fail(kArea, "[%sstage %d] %d is not an image", kind, stage, image);
    stages[stage] = res->texture;
    return 0;
}

}  // namespace
}  // namespace api

int BindShaderTexture(int stage, Handle image) {
    return api::Bind(Lib().stageTextures.data(), dev::kTextureStages, "", stage, image);
}

int BindVertexShaderTexture(int stage, Handle image) {
    return api::Bind(Lib().vertexStageTextures.data(), dev::kVertexTextureStages, "vertex ",
                     stage, image);
}

int SetVertexShader(Handle shader) {
    return api::MakeCurrent(shader, dev::shader::ShaderType::Vertex, Lib().currentVertexShader);
}

int SetPixelShader(Handle shader) {
    return api::MakeCurrent(shader, dev::shader::ShaderType::Pixel, Lib().currentPixelShader);
}

int DeleteHandle(Handle handle) {
    api::Library& lib = Lib();
    const core::HandleKind kind = lib.handles.KindOf(handle);
    if (kind != core::HandleKind::Shader && kind != core::HandleKind::Model)  // -1: a failed load
        return handle == -1 ? -1
                            : core::Fail(core::LogArea::Api,
                                         "[%d] delete: names no shader or model", handle);
    if (handle == lib.currentVertexShader) lib.currentVertexShader = 0;
    if (handle == lib.currentPixelShader) lib.currentPixelShader = 0;
    lib.handles.Remove(handle);
    return 0;
}
