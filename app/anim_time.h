// anim_time.h: the arithmetic of the character's playback position, kept pure so that tests can
// walk it frame by frame without a library.
//
// Each value is formed in double precision from the stored 32-bit floats and rounded once when
// stored again: advance by 100, then, only when the total lies strictly below the position,
// subtract the total once. A NaN on either side never wraps.
#pragma once

constexpr double kAnimStep = 100.0;  // time units per drawn frame

// animTime + 100, rounded once to a float.
inline float AdvanceAnimTime(float animTime) {
    return static_cast<float>(static_cast<double>(animTime) + kAnimStep);
}

// True when the position has passed the end: total < animTime, both widened to double.
inline bool PassedAnimEnd(float animTime, float total) {
    return static_cast<double>(total) < static_cast<double>(animTime);
}

// animTime - total, rounded once to a float.
inline float WrapAnimTime(float animTime, float total) {
    return static_cast<float>(static_cast<double>(animTime) - static_cast<double>(total));
}

// One frame's step for an animation whose total stays the same between the two queries.
inline float StepAnimTime(float animTime, float total) {
    const float advanced = AdvanceAnimTime(animTime);
    return PassedAnimEnd(advanced, total) ? WrapAnimTime(advanced, total) : advanced;
}
