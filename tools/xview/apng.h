// apng.h: frames written as one animated PNG, which viewers without animation support show as
// its first frame.
#pragma once

#include <string>
#include <vector>

#include "image/image.h"

namespace xview {

// Every frame must have the size of the first. Each frame shows delayNum / delayDen seconds;
// the animation loops forever. False (with `error`) when the frames or the file fail.
bool WriteApng(const std::string& path, const std::vector<image::Image>& frames, int delayNum,
               int delayDen, std::string& error);

}  // namespace xview
