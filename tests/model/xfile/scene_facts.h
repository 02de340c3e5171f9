// Helpers shared by the loader's tests: totals over a scene and a canonical dump that two loads
// can be compared with (text against binary, generated against checked in).
#pragma once

#include <cstddef>
#include <string>

#include "model/xfile/x_scene.h"

namespace xtest {

struct SceneFacts {
    std::size_t vertices = 0, faces = 0, skinWeights = 0;
};

SceneFacts FactsOf(const xfile::XScene& scene);
double TotalTime(const xfile::XScene& scene, std::size_t set);
// Everything the scene holds except the encoding. Floats are printed exactly, or rounded to
// `digits` significant digits to compare with a text file that was printed with few digits.
std::string Describe(const xfile::XScene& scene, int digits = 0);

}  // namespace xtest
