/*
 * Turns formulas for joint angles into keyframe tracks, and plays such tracks back as one matrix
 * per bone. BuildWalk and BuildWave each hand Sample a curve that maps a bone name and a phase to
 * a local pose; Sample calls it at evenly spaced phases and stores the results as quaternions and
 * translations. PoseAt goes the other way: it blends the two keys around a time, then chains the
 * local matrices from parent to child. Vectors are rows here, so in a product the left factor acts
 * first. Nothing is shared between calls, and the results depend on the arguments alone.
 */
#include "animation.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "skeleton.h"

namespace chargen {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Factor from degrees to radians; the curves below are written in degrees.
constexpr double kDeg = kPi / 180;

// One bone's local rotation at phase (0..2pi) and its translation offset from the bind pose.
struct LocalPose {
    core::Mat4 rotation;
    core::Vec3 offset;
};
using PoseCurve = std::function<LocalPose(const std::string& bone, double phase)>;

// Rounds a quaternion's parts to the precision the text file keeps, so the two encodings and the
// tests agree on the numbers.
float Round6(double v) {
    // Comparing with zero also catches -0.0, which would otherwise print with a minus sign.
    const double r = std::nearbyint(v * 1e6) / 1e6;
    return static_cast<float>(r == 0 ? 0.0 : r);
}

// Builds one track per bone, in bone order, so every bone gets keys even when the curve leaves it
// at rest.
AnimationSet Sample(const std::vector<Bone>& bones, const char* name, std::uint32_t total,
                    std::uint32_t step, const PoseCurve& curve) {
    AnimationSet set;
    set.name = name;
    set.totalTime = total;
    // The walk gives 6000 / 250 = 24 intervals and therefore 25 keys, with times 0, 250, up to
    // 6000.
    const std::uint32_t keyCount = total / step;  // step divides total: the last key lands on it
    for (size_t b = 0; b < bones.size(); ++b) {
        BoneTrack track;
        track.bone = static_cast<int>(b);
        core::Quat previous;
        for (std::uint32_t k = 0; k <= keyCount; ++k) {
            const std::uint32_t cycleKey = k % keyCount;  // the last key repeats the first
            // Neighbouring walk keys are 15 degrees of phase apart. Key 24 is evaluated at phase 0
            // rather than at 2 pi, so no rounding in sin or cos can separate it from key 0.
            const double phase = 2 * kPi * cycleKey / keyCount;
            const LocalPose pose = curve(bones[b].name, phase);
            core::Quat q = QuatFromMatrix(pose.rotation);
            // Keep neighbouring keys on the same hemisphere so the values read continuously.
            if (k > 0 &&
                q.x * previous.x + q.y * previous.y + q.z * previous.z + q.w * previous.w < 0)
                q = {-q.x, -q.y, -q.z, -q.w};
            // Runs after the sign flip on purpose: the flip could leave the negated form of key 0,
            // which is the same rotation but different numbers.
            if (k == keyCount) q = track.rotations.front();
            previous = q;
            track.times.push_back(k * step);
            track.rotations.push_back(q);
            // The curve only gives a displacement, so the bone's rest position has to be added to
            // get the parent-relative translation.
            const core::Vec3 t = bones[b].bindLocal + pose.offset;
            track.translations.push_back({Round6(t.x), Round6(t.y), Round6(t.z)});
        }
        set.tracks.push_back(track);
    }
    return set;
}

// A substring test, so "Leg" also matches an "UpLeg" bone and "Arm" a "ForeArm" bone. Callers must
// test the longer part first.
bool Is(const std::string& name, const char* part) {
    return name.find(part) != std::string::npos;
}

}  // namespace

// Writes just the four changing cells and relies on a new Mat4 being the identity. A positive
// angle takes +Y towards +Z, so a limb hanging along -Y swings towards -Z, which is the way the
// character faces.
core::Mat4 RotationX(double a) {
    core::Mat4 r;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

// A positive angle takes +Z towards +X.
core::Mat4 RotationY(double a) {
    core::Mat4 r;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}

// A positive angle takes +X towards +Y.
core::Mat4 RotationZ(double a) {
    core::Mat4 r;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

// Expects a pure rotation, without scale. The result has w >= 0 and parts rounded to six decimals.
core::Quat QuatFromMatrix(const core::Mat4& m) {
    // Inverse of core::RotationFromQuat; picks the largest component to divide by.
    const double m00 = m.m[0][0], m11 = m.m[1][1], m22 = m.m[2][2];
    double x, y, z, w;
    const double trace = m00 + m11 + m22;
    if (trace > 0) {
        // For a rotation the trace is 4w² - 1, so s equals 4w. RotationX of 60 degrees has trace
        // 2, so s = 3.464, w = 0.866 and x = 1.732 / 3.464 = 0.5, the cosine and sine of 30
        // degrees.
        const double s = std::sqrt(trace + 1) * 2;
        w = s / 4;
        x = (m.m[1][2] - m.m[2][1]) / s;
        y = (m.m[2][0] - m.m[0][2]) / s;
        z = (m.m[0][1] - m.m[1][0]) / s;
    } else if (m00 > m11 && m00 > m22) {
        // Near a half turn w approaches 0 and cannot serve as divisor. RotationX of 180 degrees
        // has trace -1 and lands here with s = 4 and x = 1.
        const double s = std::sqrt(1 + m00 - m11 - m22) * 2;
        x = s / 4;
        w = (m.m[1][2] - m.m[2][1]) / s;
        y = (m.m[0][1] + m.m[1][0]) / s;
        z = (m.m[2][0] + m.m[0][2]) / s;
    } else if (m11 > m22) {
        const double s = std::sqrt(1 + m11 - m00 - m22) * 2;
        y = s / 4;
        w = (m.m[2][0] - m.m[0][2]) / s;
        x = (m.m[0][1] + m.m[1][0]) / s;
        z = (m.m[1][2] + m.m[2][1]) / s;
    } else {
        const double s = std::sqrt(1 + m22 - m00 - m11) * 2;
        z = s / 4;
        w = (m.m[0][1] - m.m[1][0]) / s;
        x = (m.m[2][0] + m.m[0][2]) / s;
        y = (m.m[1][2] + m.m[2][1]) / s;
    }
    // q and -q are the same rotation; choosing the one with w >= 0 gives a single form, except
    // when w is exactly 0.
    if (w < 0) x = -x, y = -y, z = -z, w = -w;
    const double len = std::sqrt(x * x + y * y + z * z + w * w);
    return {Round6(x / len), Round6(y / len), Round6(z / len), Round6(w / len)};
}

AnimationSet BuildWalk(const std::vector<Bone>& bones) {
    return Sample(bones, "Walk", kWalkTotal, kWalkKeyStep, [](const std::string& bone, double ph) {
        LocalPose p;
        const double sideSign = Is(bone, "Left") ? 1.0 : -1.0;
        // Half a cycle separates the legs: at phase pi/2 the right thigh is at +22 degrees and the
        // left at -22.
        const double legPh = Is(bone, "Left") ? ph + kPi : ph;  // right leg forward at phase pi/2
        if (bone == "Hips") {
            // Highest over the straight standing leg (phase 0, pi), lowest while the legs are
            // spread (pi/2, 3pi/2); a small counter-swing.
            p.offset = {0, static_cast<float>(-2 - 5 * (1 - std::cos(2 * ph))), 0};
            // The turn about Y peaks while the legs are spread, the tilt about Z while they pass
            // each other.
            p.rotation = RotationY(5 * kDeg * std::sin(ph)) * RotationZ(2 * kDeg * std::cos(ph));
        } else if (bone == "Spine") {
            p.rotation = RotationX(4 * kDeg) * RotationY(-3 * kDeg * std::sin(ph));
        } else if (bone == "Chest") {
            p.rotation =
                RotationY(-4 * kDeg * std::sin(ph)) * RotationX(2 * kDeg * std::cos(2 * ph));
        } else if (bone == "Neck") {
            p.rotation = RotationX(-3 * kDeg) * RotationY(3 * kDeg * std::sin(ph));
        } else if (bone == "Head") {
            p.rotation =
                RotationX(-3 * kDeg * std::cos(2 * ph)) * RotationY(2 * kDeg * std::sin(ph));
        } else if (Is(bone, "UpLeg") || Is(bone, "Leg") || Is(bone, "Foot")) {
            // The thigh swings forward while cos(phase) > 0; the knee folds (foot back, +Z)
            // around mid-swing and is nearly straight at heel strike; the foot keeps the sole
            // close to level.
            const double thigh = 22 * std::sin(legPh);
            // Runs from 0 to 1 and peaks slightly before legPh reaches a full cycle. Cubing it
            // below keeps the knee nearly straight for most of the step, within -5 to -53 degrees.
            const double fold = 0.5 + 0.5 * std::cos(legPh + 0.2);
            const double knee = -(5 + 48 * fold * fold * fold);
            // UpLeg is tested before Leg because its name contains both. At legPh = pi/2 the thigh
            // is at 22, the knee at about -8.1 and the foot at -0.6 * 13.9, about -8.3 degrees.
            const double angle = Is(bone, "UpLeg") ? thigh
                                 : Is(bone, "Leg") ? knee
                                                   : -0.6 * (thigh + knee);
            p.rotation = RotationX(angle * kDeg);
        } else if (Is(bone, "Shoulder")) {
            p.rotation = RotationY(2 * kDeg * std::sin(legPh));
        } else if (Is(bone, "ForeArm")) {
            // Half a cycle off the leg on the same side, so the elbow bends most, 22 degrees, when
            // that leg is furthest back, and least, 10 degrees, when it is in front.
            const double swing = 0.5 + 0.5 * std::sin(legPh + kPi);
            p.rotation = RotationX((10 + 12 * swing) * kDeg);
        } else if (Is(bone, "Arm")) {
            // Arms swing against the legs on the same side; they hang a little closer in.
            p.rotation = RotationZ(sideSign * 5 * kDeg) * RotationX(-16 * kDeg * std::sin(legPh));
        } else if (Is(bone, "Hand")) {
            p.rotation = RotationX(6 * kDeg * std::sin(legPh + kPi));
        }
        return p;
    });
}

AnimationSet BuildWave(const std::vector<Bone>& bones) {
    return Sample(bones, "Wave", kWaveTotal, kWaveKeyStep, [](const std::string& bone, double ph) {
        LocalPose p;
        // A whole number of waves per cycle is needed for the last key to meet the first smoothly.
        const double wave = std::sin(2 * ph);  // two waves of the hand per cycle
        if (bone == "Hips") {
            p.offset = {0, static_cast<float>(-2 - 2 * std::cos(2 * ph)), 0};
            p.rotation = RotationZ(2 * kDeg * std::sin(ph));
        } else if (bone == "Chest") {
            p.rotation =
                RotationZ(-3 * kDeg * std::sin(ph)) * RotationX(2 * kDeg * std::cos(2 * ph));
        } else if (bone == "Head") {
            p.rotation = RotationZ(6 * kDeg * std::sin(ph)) * RotationX(-4 * kDeg);
        } else if (bone == "RightShoulder") {
            p.rotation = RotationZ(-12 * kDeg);
        } else if (bone == "RightArm") {
            // Raised out to the side and a little forward.
            p.rotation = RotationZ(-72 * kDeg) * RotationY(-20 * kDeg);
        } else if (bone == "RightForeArm") {
            // Swings between -84 and -40 degrees; the hand turns with the same wave value and so
            // stays in step.
            p.rotation = RotationZ((-62 + 22 * wave) * kDeg);
        } else if (bone == "RightHand") {
            p.rotation = RotationZ(10 * kDeg * wave);
        } else if (bone == "LeftArm") {
            p.rotation = RotationZ(4 * kDeg) * RotationX(-4 * kDeg * std::sin(ph));
        } else if (bone == "LeftForeArm") {
            p.rotation = RotationX(12 * kDeg);
        } else if (Is(bone, "UpLeg")) {
            p.rotation = RotationZ((Is(bone, "Left") ? 1 : -1) * 2 * kDeg * std::sin(ph));
        }
        return p;
    });
}

// Uses the model-space joint positions directly; the bind pose has no rotations, so no parent
// chain is needed.
std::vector<core::Mat4> BindPose(const Character& c) {
    std::vector<core::Mat4> world(c.bones.size());
    for (size_t b = 0; b < c.bones.size(); ++b) world[b] = core::Translation(c.bones[b].bindWorld);
    return world;
}

std::vector<core::Mat4> PoseAt(const Character& c, const AnimationSet& set, double t) {
    std::vector<core::Mat4> local(c.bones.size());
    // Bones without a track in the set keep this rest translation.
    for (size_t b = 0; b < c.bones.size(); ++b) local[b] = core::Translation(c.bones[b].bindLocal);
    for (const BoneTrack& track : set.tracks) {
        const size_t n = track.times.size();
        // Finds the last key at or before t. In the walk, t = 300 gives key 1 at 250 and key 2 at
        // 500, so f = 0.2. Times outside the track hold its first or last key; wrapping t is up to
        // the caller. A track needs at least one key.
        size_t k = 0;
        while (k + 1 < n && track.times[k + 1] <= t) ++k;
        const size_t k1 = k + 1 < n ? k + 1 : k;
        const double span = static_cast<double>(track.times[k1]) - track.times[k];
        const double f = span > 0 ? std::clamp((t - track.times[k]) / span, 0.0, 1.0) : 0.0;
        core::Quat a = track.rotations[k], q = track.rotations[k1];
        double dot = a.x * q.x + a.y * q.y + a.z * q.z + a.w * q.w;
        // Negating one end leaves its rotation unchanged but makes the blend take the shorter way
        // round.
        if (dot < 0) q = {-q.x, -q.y, -q.z, -q.w}, dot = -dot;
        double wa = 1 - f, wb = f;
        // For nearly equal keys sin(theta) approaches 0, and rounding may push dot above 1, where
        // acos gives NaN. The plain linear weights are used there instead.
        if (dot < 0.9999) {
            const double theta = std::acos(dot);
            wa = std::sin((1 - f) * theta) / std::sin(theta);
            wb = std::sin(f * theta) / std::sin(theta);
        }
        double x = wa * a.x + wb * q.x, y = wa * a.y + wb * q.y, z = wa * a.z + wb * q.z,
               w = wa * a.w + wb * q.w;
        // Linear weights cut the corner inside the unit sphere, and stored keys are rounded, so
        // the length must be restored.
        const double len = std::sqrt(x * x + y * y + z * z + w * w);
        const core::Quat r{static_cast<float>(x / len), static_cast<float>(y / len),
                           static_cast<float>(z / len), static_cast<float>(w / len)};
        const core::Vec3 p0 = track.translations[k], p1 = track.translations[k1];
        const core::Vec3 p = p0 + (p1 - p0) * static_cast<float>(f);
        // Rotates about the joint first, then moves the joint to its place in the parent's space.
        local[track.bone] = core::RotationFromQuat(r) * core::Translation(p);
    }
    // One pass is enough because parents come before their children in the bone list, so a
    // parent's matrix is final when it is read.
    std::vector<core::Mat4> world(c.bones.size());
    for (size_t b = 0; b < c.bones.size(); ++b)
        world[b] = c.bones[b].parent < 0 ? local[b] : local[b] * world[c.bones[b].parent];
    return world;
}

}  // namespace chargen
