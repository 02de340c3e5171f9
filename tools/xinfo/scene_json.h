// scene_json.h: a loaded .x scene as the one JSON object xinfo prints.
#pragma once

#include <string>

#include "model/xfile/x_scene.h"

namespace xinfo {

// Keys: file, encoding ("text" or "binary"), floatSize, frames, meshes, vertices, faces,
// triangles (faces fanned), materials [{diffuse, power, specular, emissive, texture}], bones
// (distinct bone frames of all skins), ticksPerSecond, animationSets [{name, animations,
// totalTime, keyTypes}].
std::string SceneJson(const std::string& file, const xfile::XScene& scene);

}  // namespace xinfo
