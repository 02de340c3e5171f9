// demo_steps.h: the steps that WinMain calls at its fixed points, one group per source file.
//
// Each step takes the run's DemoScene, returns nothing and tests no result: a failed load leaves
// -1 in its handle and the later calls on it are refused by the library.
#pragma once

#include "demo_scene.h"

// shader_setup.cpp: the toon shader pair and its ramp.
void LoadShadersAndRamp(DemoScene& scene);
void BindShaders(DemoScene& scene);
void ReleaseShadersAndRamp(DemoScene& scene);

// character.cpp: the model and its first animation.
void SetUpCharacter(DemoScene& scene);
void StepCharacter(DemoScene& scene);
void ReleaseCharacter(DemoScene& scene);

// lighting.cpp: the three lights and the camera.
void SetUpLights(DemoScene& scene);
void PlaceCamera(DemoScene& scene);
void StepLights(DemoScene& scene);
void ReleaseLights(DemoScene& scene);
