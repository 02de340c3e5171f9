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
#include "api/refusal.h"
#include "api/startup_timing.h"
#include "core/file_io.h"
#include "core/log.h"
#include "image/image.h"

namespace api {

namespace {

constexpr core::LogArea kArea = core::LogArea::Shader;

// The checks run from the cheapest to the dearest: argument, library state, file, length, then the
// device's own verdict. A refusal at any of them returns before the handle table is touched. The
// type is stored with the shader because MakeCurrent needs it later to tell vertex from pixel
// handles.
Handle LoadShaderFile(const char* path, dev::shader::ShaderType type) {
    const char* kind = type == dev::shader::ShaderType::Vertex ? "vertex" : "pixel";
    Library& lib = Lib();
    // The null test must stay first, since the refusals below print path with %s.
    if (!path) return core::Fail(kArea, Refusal::NoFileName, "[%s shader] {}", kind);
    if (!lib.started) return core::Fail(kArea, Refusal::NotStarted, "[%s] {}", path);
    if (!lib.programmableShaders)
        return core::Fail(kArea, Refusal::NoProgrammableShaders, "[%s] {}", path);
    // Started after the early refusals, so those add no time. It runs until the function returns,
    // so a load that fails from here on is still counted.
    const StartupTimer timer(StartupPart::Shaders);
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!core::ReadFile(path, bytes, error))
        return core::Fail(kArea, Refusal::FileUnreadable, "[%s] {}: %s", path, error.c_str());
    // Zero bytes would pass the whole-token test below, as 0 % 4 is 0, so an empty file needs its
    // own refusal.
    if (bytes.empty()) return core::Fail(kArea, Refusal::EmptyProgram, "[%s] {}", path);
    if (bytes.size() % 4 != 0)
        return core::Fail(kArea, Refusal::NotWholeTokens, "[%s] %zu bytes {}", path, bytes.size());
    // Tokens are four bytes each: a 12-byte file gives 3 tokens, while a 10-byte one was refused
    // above with 2 bytes left over. Copying into 32-bit storage avoids reading the byte buffer
    // through a pointer of another type.
    std::vector<std::uint32_t> tokens(bytes.size() / 4);
    std::memcpy(tokens.data(), bytes.data(), bytes.size());  // the file is little-endian, as we are
    auto res = std::make_unique<ShaderResource>();
    res->type = type;
    // The length is given in tokens, not bytes. The error string is the one ReadFile used, and now
    // carries the reason for a refused program.
    res->shader = dev::shader::CreateShader(tokens.data(), tokens.size(), type, error);
    if (!res->shader)
        return core::Fail(kArea, Refusal::ProgramRefused, "[%s] %s {}: %s", path, kind,
                          error.c_str());
    // The move gives up ownership, so res must not be used after this line.
    const Handle h = lib.handles.Add(core::HandleKind::Shader, std::move(res));
    if (h < 0) return core::Fail(kArea, Refusal::HandleTableFull, "[%s] {}", path);
    return h;
}

// The caller passes the library's vertex or pixel slot as current, so one body serves both. The
// slot is written only on success or when cleared; a refused handle leaves the previous shader
// current. It keeps the handle number and not the resource, which is why DeleteHandle has to reset
// it.
int MakeCurrent(Handle shader, dev::shader::ShaderType type, Handle& current) {
    const char* kind = type == dev::shader::ShaderType::Vertex ? "vertex" : "pixel";
    if (!Lib().started)
        return core::Fail(kArea, Refusal::NotStarted, "[%d] current %s shader: {}", shader, kind);
    // Zero and every negative number clear the slot and count as success. That includes the -1 of
    // a failed load, so selecting such a result simply leaves no current shader.
    if (shader <= 0) {
        current = 0;
        return 0;
    }
    // Vertex and pixel shaders share one handle kind, so the lookup alone would accept either; the
    // stored type separates them.
    const ShaderResource* res = Lib().handles.Get<ShaderResource>(shader, core::HandleKind::Shader);
    if (!res || res->type != type)
        return core::Fail(kArea,
                          type == dev::shader::ShaderType::Vertex ? Refusal::NotAVertexShader
                                                                  : Refusal::NotAPixelShader,
                          "[%d] {}", shader);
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

// The second parameter is ignored. Unlike shader loading, this does not require programmable
// shaders, so images load without them too.
Handle LoadImageTexture(const char* path, int) {
    constexpr core::LogArea kImage = core::LogArea::Image;
    api::Library& lib = Lib();
    if (!path) return core::Fail(kImage, api::Refusal::NoFileName, "[image] {}");
    if (!lib.started) return core::Fail(kImage, api::Refusal::NotStarted, "[%s] {}", path);
    const api::StartupTimer timer(api::StartupPart::Textures);
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!core::ReadFile(path, bytes, error))
        return core::Fail(kImage, api::Refusal::FileUnreadable, "[%s] {}: %s", path, error.c_str());
    image::Image decoded;
    if (const image::ImageError e = image::Decode(bytes.data(), bytes.size(), path, decoded);
        e != image::ImageError::Ok)
        return core::FailQuietly(e);  // the image layer has logged why
    auto res = std::make_unique<api::ImageResource>();
    res->width = decoded.width;
    res->height = decoded.height;
    // Shared ownership lets Bind hand the same texture to several stages without copying pixels.
    res->texture = std::make_shared<dev::Texture>();
    // The decoded image becomes the only level. Its pixels are moved out, so decoded.argb must not
    // be read afterwards.
    res->texture->levels.push_back({decoded.width, decoded.height, std::move(decoded.argb)});
    const Handle h = lib.handles.Add(core::HandleKind::Image, std::move(res));
    if (h < 0) return core::Fail(kImage, api::Refusal::HandleTableFull, "[%s] {}", path);
    return h;
}

// A failed load has already logged its reason, so deleting its -1 is refused without a second log
// line. Any other handle that is not an image, such as a shader's, is refused with a message.
int DeleteImage(Handle image, int) {
    if (Lib().handles.KindOf(image) != core::HandleKind::Image)
        return image == -1 ? core::FailQuietly(api::Refusal::FailedHandle)
                           : core::Fail(core::LogArea::Image, api::Refusal::NotAnImage,
                                        "[%d] delete: {}", image);
    Lib().handles.Remove(image);  // a stage that holds its texture keeps it
    return 0;
}

int UseUserShaders(int on) {
    if (!Lib().started)
        return core::Fail(api::kArea, api::Refusal::NotStarted, "[user shaders] {}");
    // Any nonzero value switches on. Only the flag changes: the current shader handles stay as
    // they are.
    Lib().useUserShaders = on != 0;
    return 0;
}

namespace api {
namespace {

// Both kinds of stage follow one contract: -1 empties, an image's texture is held by the stage.
int Bind(std::shared_ptr<dev::Texture>* stages, int count, const char* kind, int stage,
         Handle image) {
    Library& lib = Lib();
    if (!lib.started) return core::Fail(kArea, Refusal::NotStarted, "[%sstage %d] {}", kind, stage);
    // Stages count from 0, so stage equal to count is already out of range. This test is what
    // keeps the indexing of the raw pointer below within the array.
    if (stage < 0 || stage >= count)
        return core::Fail(kArea, Refusal::NoSuchStage, "[%sstage %d] {} (0 to %d)", kind, stage,
                          count - 1);
    // Only -1 empties a stage. Zero and other negatives go on to the lookup, unlike in
    // MakeCurrent, where they all clear.
    if (image == -1) {
        stages[stage].reset();
        return 0;
    }
    const ImageResource* res = lib.handles.Get<ImageResource>(image, core::HandleKind::Image);
    if (!res)
        return core::Fail(kArea, Refusal::NotAnImage, "[%sstage %d] %d is {}", kind, stage, image);
    // Reached only after every check, so a refused call leaves the earlier binding in place.
    // Assigning drops the stage's share of its old texture, which is freed if no one else holds
    // it.
    stages[stage] = res->texture;
    return 0;
}

}  // namespace
}  // namespace api

// The count passed must not exceed the array's size, because Bind sees only a pointer.
int BindShaderTexture(int stage, Handle image) {
    return api::Bind(Lib().stageTextures.data(), dev::kTextureStages, "", stage, image);
}

int BindVertexShaderTexture(int stage, Handle image) {
    // The space after "vertex" matters: the prefix is joined directly to the word stage, giving
    // "[vertex stage 1]".
    return api::Bind(Lib().vertexStageTextures.data(), dev::kVertexTextureStages, "vertex ", stage,
                     image);
}

int SetVertexShader(Handle shader) {
    return api::MakeCurrent(shader, dev::shader::ShaderType::Vertex, Lib().currentVertexShader);
}

int SetPixelShader(Handle shader) {
    return api::MakeCurrent(shader, dev::shader::ShaderType::Pixel, Lib().currentPixelShader);
}

// Accepts shaders and models only; image handles go through DeleteImage.
int DeleteHandle(Handle handle) {
    api::Library& lib = Lib();
    const core::HandleKind kind = lib.handles.KindOf(handle);
    if (kind != core::HandleKind::Shader && kind != core::HandleKind::Model)  // -1: a failed load
        return handle == -1 ? core::FailQuietly(api::Refusal::FailedHandle)
                            : core::Fail(core::LogArea::Api, api::Refusal::NotAShaderOrModel,
                                         "[%d] delete: {}", handle);
    // The current slots hold bare handle numbers, so they are cleared before the removal;
    // otherwise a slot would go on naming a deleted shader.
    if (handle == lib.currentVertexShader) lib.currentVertexShader = 0;
    if (handle == lib.currentPixelShader) lib.currentPixelShader = 0;
    lib.handles.Remove(handle);
    return 0;
}
