// lighting.h: the orbit of the demo's two moving lights, as a pure function of the stored angle.
#pragma once

#include "platform.h"

struct OrbitStep {
    float orbitAngle;       // the new stored angle
    Vector3 pointPosition;  // on the horizontal circle of radius 600 about the orbit centre
    Vector3 spotPosition;   // on the vertical circle of radius 700 about the orbit centre
    Vector3 spotDirection;  // from the spot light towards the orbit centre, not normalised
};

// One frame's advance: every value is computed in double from the stored 32-bit values and
// stored again as a 32-bit float. The angle is never wrapped.
OrbitStep AdvanceOrbit(float orbitAngle);
