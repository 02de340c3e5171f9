// light_api.cpp: the public light and camera operations.
//
// Lights live in the handle table like every other resource; `lightOrder` remembers the order of
// creation, which the numbering rule needs and the table does not keep. A deleted light simply
// stops resolving, so the order list never holds a dangling pointer.
#include <cmath>
#include <initializer_list>

#include "api/context.h"
#include "api/refusal.h"
#include "core/log.h"

namespace api {

namespace {

constexpr core::LogArea kArea = core::LogArea::Light;

core::Vec3 ToVec(Vector3 v) {
    return {v.x, v.y, v.z};
}

bool Finite(Vector3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool Finite(ColorF c) {
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b);  // alpha is dropped
}
// A NaN or infinity in a light reaches every lit pixel of every model draw, so none is stored.
bool Finite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

light::Light* FindLight(Handle h) {
    return Lib().handles.Get<light::Light>(h, core::HandleKind::Light);
}

// -1 is what a failed creation leaves behind, and the demo hands it on every frame by design:
// that failure was logged once, so refusing it again stays quiet.
int NotALight(Handle h, const char* what) {
    if (h == -1) return core::FailQuietly(Refusal::FailedHandle);
    return core::Fail(kArea, Refusal::NotALight, "[%d] %s: {}", h, what);
}

Handle AddLight(const light::Light& l) {
    Library& lib = Lib();
    const Handle h = lib.handles.Add(core::HandleKind::Light, std::make_unique<light::Light>(l));
    if (h < 0) return core::Fail(kArea, Refusal::HandleTableFull, "[create] {}");
    lib.lightOrder.push_back(h);
    return h;
}

// The direction divided by its length in single precision. A zero or non-finite direction would
// turn every lit pixel into NaN, so it is refused instead.
bool UnitDirection(Vector3 v, core::Vec3& out) {
    if (!Finite(v)) return false;
    const core::Vec3 n = core::Normalize(ToVec(v));
    if (!(core::Dot(n, n) > 0) || !std::isfinite(n.x + n.y + n.z)) return false;
    out = n;
    return true;
}

}  // namespace

void FillLightConstants(dev::shader::Constants& vs, dev::shader::Constants& ps) {
    Library& lib = Lib();
    std::vector<const light::Light*> order;
    order.reserve(lib.lightOrder.size() + 1);
    order.push_back(&lib.defaultLight);  // made at start-up, before any other light
    for (Handle h : lib.lightOrder)
        if (const light::Light* l = FindLight(h)) order.push_back(l);
    const std::vector<const light::Light*> numbered = light::NumberLights(order);
    light::WriteLightConstants(numbered, vs, ps);
}

}  // namespace api

using api::Lib;

int SetDefaultLightEnabled(int on) {
    if (!Lib().started)
        return core::Fail(api::kArea, api::Refusal::NotStarted, "[default light] {}");
    Lib().defaultLight.on = on != 0;
    return 0;
}

Handle CreateDirectionalLight(Vector3 direction) {
    if (!Lib().started) return core::Fail(api::kArea, api::Refusal::NotStarted, "[directional] {}");
    light::Light l = light::CreationDefaults();
    l.kind = light::Kind::Directional;
    if (!api::UnitDirection(direction, l.direction))
        return core::Fail(api::kArea, api::Refusal::NoLength,
                          "[directional] direction (%g, %g, %g) {}", direction.x, direction.y,
                          direction.z);
    return api::AddLight(l);
}

Handle CreatePointLight(Vector3 position, float range, float atten0, float atten1, float atten2) {
    if (!Lib().started) return core::Fail(api::kArea, api::Refusal::NotStarted, "[point] {}");
    if (!api::Finite(position) || !api::Finite({range, atten0, atten1, atten2}))
        return core::Fail(api::kArea, api::Refusal::NotFinite, "[point] a value is {}");
    light::Light l = light::CreationDefaults();
    l.kind = light::Kind::Point;
    l.position = api::ToVec(position);
    l.range = range;
    l.atten0 = atten0;
    l.atten1 = atten1;
    l.atten2 = atten2;
    return api::AddLight(l);
}

Handle CreateSpotLight(Vector3 position, Vector3 direction, float outerAngle, float innerAngle,
                       float range, float atten0, float atten1, float atten2) {
    if (!Lib().started) return core::Fail(api::kArea, api::Refusal::NotStarted, "[spot] {}");
    if (!api::Finite(position) ||
        !api::Finite({outerAngle, innerAngle, range, atten0, atten1, atten2}))
        return core::Fail(api::kArea, api::Refusal::NotFinite, "[spot] a value is {}");
    core::Vec3 unit;
    if (!api::UnitDirection(direction, unit))
        return core::Fail(api::kArea, api::Refusal::NoLength, "[spot] direction (%g, %g, %g) {}",
                          direction.x, direction.y, direction.z);
    light::Light l = light::CreationDefaults();
    l.kind = light::Kind::Spot;
    l.position = api::ToVec(position);
    l.direction = api::ToVec(direction);  // NOTE: kept as given; the shader record normalises it
    l.outerAngle = outerAngle;
    l.innerAngle = innerAngle;
    l.range = range;
    l.falloff = 1;
    l.atten0 = atten0;
    l.atten1 = atten1;
    l.atten2 = atten2;
    return api::AddLight(l);
}

int SetLightAmbient(Handle light, ColorF color) {
    light::Light* l = api::FindLight(light);
    if (!l) return api::NotALight(light, "ambient");
    if (!api::Finite(color))
        return core::Fail(api::kArea, api::Refusal::NotFinite,
                          "[%d] ambient: colour (%g, %g, %g) is {}", light, color.r, color.g,
                          color.b);
    l->ambient = {color.r, color.g, color.b, 0};
    return 0;
}

int SetLightDiffuse(Handle light, ColorF color) {
    light::Light* l = api::FindLight(light);
    if (!l) return api::NotALight(light, "diffuse");
    if (!api::Finite(color))
        return core::Fail(api::kArea, api::Refusal::NotFinite,
                          "[%d] diffuse: colour (%g, %g, %g) is {}", light, color.r, color.g,
                          color.b);
    l->diffuse = {color.r, color.g, color.b, 0};
    return 0;
}

int SetLightPosition(Handle light, Vector3 position) {
    light::Light* l = api::FindLight(light);
    if (!l) return api::NotALight(light, "position");
    if (!api::Finite(position))
        return core::Fail(api::kArea, api::Refusal::NotFinite, "[%d] position: (%g, %g, %g) is {}",
                          light, position.x, position.y, position.z);
    l->position = api::ToVec(position);
    return 0;
}

int SetLightDirection(Handle light, Vector3 direction) {
    light::Light* l = api::FindLight(light);
    if (!l) return api::NotALight(light, "direction");
    core::Vec3 unit;
    if (!api::UnitDirection(direction, unit))
        return core::Fail(api::kArea, api::Refusal::NoLength, "[%d] direction (%g, %g, %g) {}",
                          light, direction.x, direction.y, direction.z);
    l->direction = unit;
    return 0;
}

int DeleteLight(Handle light) {
    api::Library& lib = Lib();
    if (!api::FindLight(light)) return api::NotALight(light, "delete");
    lib.handles.Remove(light);
    std::erase(lib.lightOrder, light);
    return 0;
}

int SetCameraPositionTarget(Vector3 position, Vector3 target) {
    api::Library& lib = Lib();
    if (!lib.started)
        return core::Fail(core::LogArea::Camera, api::Refusal::NotStarted, "[look-at] {}");
    // A view along +Y or -Y, or onto the eye itself, has no right axis: the matrix would be NaN.
    const core::Vec3 forward = api::ToVec(target) - api::ToVec(position);
    const core::Vec3 right = core::Cross(core::Vec3{0, 1, 0}, forward);
    if (!api::Finite(position) || !api::Finite(target) || !(core::Dot(right, right) > 0))
        return core::Fail(core::LogArea::Camera, api::Refusal::NoView,
                          "[look-at] (%g, %g, %g) -> (%g, %g, %g) {}", position.x, position.y,
                          position.z, target.x, target.y, target.z);
    camera::SetPositionTarget(lib.camera, api::ToVec(position), api::ToVec(target));
    return 0;
}
