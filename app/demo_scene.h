// demo_scene.h: the demo's state for one run, held by WinMain.
#pragma once

#include "platform.h"

struct DemoScene {
    // Shaders and toon ramp
    Handle vertexShaderHandle = -1;
    Handle pixelShaderHandle = -1;
    Handle rampTextureHandle = -1;
    // Character and animation
    Handle modelHandle = -1;
    int attachIndex = -1;
    float animTime = 0.0f;
    // Lights
    Handle dirLightHandle = -1;
    Handle pointLightHandle = -1;
    Handle spotLightHandle = -1;
    float orbitAngle = 0.0f;
};
