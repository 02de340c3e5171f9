// lighting.cpp: the directional, point and spot lights, their orbit and the camera.
//
// The point and the spot light circle one centre in front of the character, the spot light
// always aimed at it, so that the toon bands move over the model from frame to frame.
#include "lighting.h"

#include <cmath>

#include "demo_steps.h"

namespace {

constexpr Vector3 kDirLightDirection{1, 0, 0};  // from the left of the picture to the right
constexpr float kPointRange = 1000.0f;
constexpr float kPointAtten[3] = {0.86f, 0.0f, 0.0f};
constexpr float kSpotOuterAngle = 0.7f;
constexpr float kSpotInnerAngle = 0.6f;
constexpr float kSpotRange = 1000.0f;
constexpr float kSpotAtten[3] = {0.391586f, 0.001662f, 0.0f};

constexpr float kOrbitStep = 0.02f;  // radians per frame, the single-precision value
constexpr double kCentreY = 400.0, kCentreZ = -250.0;
constexpr double kPointRadius = 600.0;
constexpr double kSpotRadius = 700.0;

constexpr Vector3 kCameraPosition{0, 700, -1100};
constexpr Vector3 kCameraTarget{0, 350, 0};

}  // namespace

OrbitStep AdvanceOrbit(float orbitAngle) {
    OrbitStep step;
    step.orbitAngle = static_cast<float>(static_cast<double>(orbitAngle) + kOrbitStep);
    const double s = std::sin(static_cast<double>(step.orbitAngle));
    const double c = std::cos(static_cast<double>(step.orbitAngle));
    step.pointPosition = {static_cast<float>(s * kPointRadius), static_cast<float>(kCentreY),
                          static_cast<float>(c * kPointRadius + kCentreZ)};
    const float y = static_cast<float>(c * kSpotRadius + kCentreY);
    const float z = static_cast<float>(s * kSpotRadius + kCentreZ);
    step.spotPosition = {0, y, z};
    step.spotDirection = {0, static_cast<float>(kCentreY - static_cast<double>(y)),
                          static_cast<float>(kCentreZ - static_cast<double>(z))};
    return step;
}

void SetUpLights(DemoScene& scene) {
    SetDefaultLightEnabled(0);
    scene.dirLightHandle = CreateDirectionalLight(kDirLightDirection);
    scene.pointLightHandle = CreatePointLight(Vector3{0, 0, 0}, kPointRange, kPointAtten[0],
                                              kPointAtten[1], kPointAtten[2]);
    scene.spotLightHandle =
        CreateSpotLight(Vector3{0, 0, 0}, Vector3{0, -1, 0}, kSpotOuterAngle, kSpotInnerAngle,
                        kSpotRange, kSpotAtten[0], kSpotAtten[1], kSpotAtten[2]);
    SetLightAmbient(scene.spotLightHandle, MakeColorF(0, 0, 0, 0));
    SetLightDiffuse(scene.spotLightHandle, MakeColorF(0, 1, 0, 0));  // the green spot
    scene.orbitAngle = 0.0f;
}

void PlaceCamera(DemoScene&) {
    SetCameraPositionTarget(kCameraPosition, kCameraTarget);
}

void StepLights(DemoScene& scene) {
    const OrbitStep step = AdvanceOrbit(scene.orbitAngle);
    scene.orbitAngle = step.orbitAngle;
    SetLightPosition(scene.pointLightHandle, step.pointPosition);
    SetLightPosition(scene.spotLightHandle, step.spotPosition);
    SetLightDirection(scene.spotLightHandle, step.spotDirection);
}

void ReleaseLights(DemoScene& scene) {
    DeleteLight(scene.dirLightHandle);
    DeleteLight(scene.spotLightHandle);
    DeleteLight(scene.pointLightHandle);
}
