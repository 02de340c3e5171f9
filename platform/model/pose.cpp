/*
 * Works out where the frames stand at the current attachment times and the matrices that carry
 * vertices there. ComputePose starts from the bind matrices, replaces those of animated frames
 * through SampleTrack and multiplies down the tree into world space. UpdatePose keeps the result
 * in model.combined and redoes it when poseDirty is set or the frame count differs, so a change to
 * attachments, local matrices or world must set that flag. SkinningMatrix only reads the cache, so
 * UpdatePose has to run first. Vectors are rows, so in a product the left matrix applies first.
 */
#include "model/pose.h"

#include <algorithm>
#include <cmath>

namespace model {
namespace {

float DotQ(core::Quat a, core::Quat b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

core::Quat NormalizeQ(core::Quat q) {
    const float len = std::sqrt(DotQ(q, q));
    // Written as a negation so that a NaN length also gives the default quaternion.
    if (!(len > 0)) return core::Quat{};
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

// Index k such that keys[k].time <= time < keys[k + 1].time, with the interpolation factor; a
// time outside the keys holds the end key (f 0).
template <class T>
std::size_t FindSpan(const std::vector<Key<T>>& keys, float time, float& f) {
    f = 0;
    // The negated comparison also sends a NaN time to the first key.
    if (keys.size() < 2 || !(time > keys.front().time)) return 0;
    // Here k + 1 lies past the end, so callers must not read the next key; Sample checks for that.
    if (time >= keys.back().time) return keys.size() - 1;
    const auto it = std::upper_bound(keys.begin(), keys.end(), time,
                                     [](float t, const Key<T>& k) { return t < k.time; });
    // upper_bound gives the first key later than time, so the span starts one before it. With keys
    // at 0, 10 and 20, time 15 finds 20 and yields k 1 and f 0.5; time 10 yields k 1 and f 0.
    const std::size_t k = static_cast<std::size_t>(it - keys.begin()) - 1;
    const float t0 = keys[k].time, t1 = keys[k + 1].time;
    f = (time - t0) / (t1 - t0);
    return k;
}

core::Vec3 Lerp(core::Vec3 a, core::Vec3 b, float f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

// Needs at least one key, since FindSpan returns 0 even for an empty list; SampleTrack tests each
// channel first. Exactly on a key, its value is returned unmixed.
template <class T, class Mix>
T Sample(const std::vector<Key<T>>& keys, float time, Mix mix) {
    float f = 0;
    const std::size_t k = FindSpan(keys, time, f);
    if (f == 0 || k + 1 >= keys.size()) return keys[k].value;
    return mix(keys[k].value, keys[k + 1].value, f);
}

}  // namespace

// Expects unit quaternions. Rotations 90 degrees apart have a dot product of 0.7071, so theta is
// 45 degrees, and at f 0.5 both weights are sin 22.5 / sin 45 = 0.541.
core::Quat Slerp(core::Quat a, core::Quat b, float f) {
    float cosTheta = DotQ(a, b);
    if (cosTheta < 0) {  // the shorter arc: q and -q are the same rotation
        b = {-b.x, -b.y, -b.z, -b.w};
        cosTheta = -cosTheta;
    }
    float wa = 1 - f, wb = f;
    // Nearly equal rotations: sin(theta) vanishes, and the linear blend is as good.
    if (cosTheta < 0.9995f) {
        const double theta = std::acos(static_cast<double>(cosTheta));
        const double s = std::sin(theta);
        wa = static_cast<float>(std::sin((1.0 - f) * theta) / s);
        wb = static_cast<float>(std::sin(f * theta) / s);
    }
    // The linear blend falls slightly short of unit length, so the result is normalised in either
    // case.
    return NormalizeQ(
        {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

// Expects a pure rotation; Decompose strips the scale first. The branches pick a component that is
// safely far from zero to divide by. Identity has trace 3, so s is 4 and w is 1. A half turn about
// x has diagonal 1, -1, -1 and trace -1, so the second branch gives x 1 and w 0.
core::Quat QuatFromMatrix(const core::Mat4& m) {
    // The transpose of the usual column-vector extraction, since RotationFromQuat builds the
    // row-vector matrix.
    core::Quat q;
    const float trace = m.m[0][0] + m.m[1][1] + m.m[2][2];
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2;
        q.w = 0.25f * s;
        q.x = (m.m[1][2] - m.m[2][1]) / s;
        q.y = (m.m[2][0] - m.m[0][2]) / s;
        q.z = (m.m[0][1] - m.m[1][0]) / s;
    } else if (m.m[0][0] > m.m[1][1] && m.m[0][0] > m.m[2][2]) {
        const float s = std::sqrt(1.0f + m.m[0][0] - m.m[1][1] - m.m[2][2]) * 2;
        q.w = (m.m[1][2] - m.m[2][1]) / s;
        q.x = 0.25f * s;
        q.y = (m.m[1][0] + m.m[0][1]) / s;
        q.z = (m.m[2][0] + m.m[0][2]) / s;
    } else if (m.m[1][1] > m.m[2][2]) {
        const float s = std::sqrt(1.0f + m.m[1][1] - m.m[0][0] - m.m[2][2]) * 2;
        q.w = (m.m[2][0] - m.m[0][2]) / s;
        q.x = (m.m[1][0] + m.m[0][1]) / s;
        q.y = 0.25f * s;
        q.z = (m.m[2][1] + m.m[1][2]) / s;
    } else {
        const float s = std::sqrt(1.0f + m.m[2][2] - m.m[0][0] - m.m[1][1]) * 2;
        q.w = (m.m[0][1] - m.m[1][0]) / s;
        q.x = (m.m[2][0] + m.m[0][2]) / s;
        q.y = (m.m[2][1] + m.m[1][2]) / s;
        q.z = 0.25f * s;
    }
    return NormalizeQ(q);
}

// Reads the matrix as scale * rotation * translation, where each row's length is the scale of that
// axis. Shear has no place in the three parts, so Compose does not restore it.
void Decompose(const core::Mat4& m, core::Vec3& scale, core::Quat& rotation,
               core::Vec3& translation) {
    translation = {m.m[3][0], m.m[3][1], m.m[3][2]};
    core::Vec3 rows[3];
    for (int r = 0; r < 3; ++r) rows[r] = {m.m[r][0], m.m[r][1], m.m[r][2]};
    scale = {core::Length(rows[0]), core::Length(rows[1]), core::Length(rows[2])};
    // A negative determinant means a mirrored matrix, which no quaternion can express, so the flip
    // goes into the x scale. Which axis was mirrored is not recovered: scale 1, -1, 1 comes back
    // as -1, 1, 1 with a half turn about z, the same matrix.
    if (core::Dot(core::Cross(rows[0], rows[1]), rows[2]) < 0) scale.x = -scale.x;
    core::Mat4 pure;
    const float s[3] = {scale.x, scale.y, scale.z};
    // An axis scaled to 0 has no direction left; a unit row stands in and avoids dividing by zero.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pure.m[r][c] = s[r] != 0 ? m.m[r][c] / s[r] : (r == c ? 1.0f : 0.0f);
    rotation = QuatFromMatrix(pure);
}

core::Mat4 Compose(core::Vec3 scale, core::Quat rotation, core::Vec3 translation) {
    core::Mat4 r = core::RotationFromQuat(rotation);
    const float s[3] = {scale.x, scale.y, scale.z};
    // Scale applies before rotation, so it multiplies whole rows; scaling columns would stretch
    // along the rotated axes instead.
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) r.m[row][c] *= s[row];  // Scaling(s) * R
    r.m[3][0] = translation.x;
    r.m[3][1] = translation.y;
    r.m[3][2] = translation.z;
    return r;
}

core::Mat4 SampleTrack(const Track& track, float time, const core::Mat4& bindLocal) {
    if (!track.matrix.empty()) {
        // Matrix keys blend element by element, without being split into parts, and the bind
        // matrix is not used.
        return Sample(track.matrix, time, [](const core::Mat4& a, const core::Mat4& b, float f) {
            core::Mat4 r;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[i][j] + (b.m[i][j] - a.m[i][j]) * f;
            return r;
        });
    }
    core::Vec3 scale, translation;
    core::Quat rotation;
    // The bind pose supplies the defaults: a track with rotation keys alone keeps the bind scale
    // and translation.
    Decompose(bindLocal, scale, rotation, translation);
    if (!track.scale.empty()) scale = Sample(track.scale, time, Lerp);
    if (!track.rotation.empty()) rotation = Sample(track.rotation, time, Slerp);
    if (!track.position.empty()) translation = Sample(track.position, time, Lerp);
    return Compose(scale, rotation, translation);
}

void ComputePose(const Model& model, std::vector<core::Mat4>& combined) {
    const std::size_t n = model.frames.size();
    std::vector<core::Mat4> local(n);
    for (std::size_t i = 0; i < n; ++i) local[i] = model.frames[i].local;
    // Attachments in slot order, each at full weight: a later one wins on a frame both animate.
    for (const Attachment& a : model.attachments) {
        if (!a.used || !a.set) continue;
        // Each track is sampled against the bind matrix, not the result of an earlier attachment,
        // so the later one replaces the frame's matrix entirely, even in channels it has no keys
        // for.
        for (const Track& t : a.set->tracks)
            if (t.frame >= 0 && static_cast<std::size_t>(t.frame) < n)
                local[t.frame] = SampleTrack(t, a.time, model.frames[t.frame].local);
    }
    combined.assign(n, core::Mat4{});
    // One forward pass is enough because a parent's index is lower than its child's. Roots
    // multiply by model.world, which puts all combined matrices in world space.
    for (std::size_t i = 0; i < n; ++i) {
        const int p = model.frames[i].parent;
        combined[i] =
            local[i] * (p >= 0 && static_cast<std::size_t>(p) < i ? combined[p] : model.world);
    }
}

void UpdatePose(Model& model) {
    // The size test also catches a cache that was never filled for these frames.
    if (!model.poseDirty && model.combined.size() == model.frames.size()) return;
    ComputePose(model, model.combined);
    model.poseDirty = false;
}

// The offset takes a vertex from mesh to bone space, then the frame's matrix takes it to world
// space. A bone without a valid frame follows model.world. The bone index is not checked and must
// lie within mesh.bones.
core::Mat4 SkinningMatrix(const Model& model, const Mesh& mesh, int bone) {
    const Bone& b = mesh.bones[bone];
    const bool framed = b.frame >= 0 && static_cast<std::size_t>(b.frame) < model.combined.size();
    return b.offset * (framed ? model.combined[b.frame] : model.world);
}

// Valid only after SortKeys, when the last key of a channel is its latest. Starting from 0 means
// the result is never negative.
float Track::LastTime() const {
    float t = 0;
    if (!rotation.empty()) t = std::max(t, rotation.back().time);
    if (!scale.empty()) t = std::max(t, scale.back().time);
    if (!position.empty()) t = std::max(t, position.back().time);
    if (!matrix.empty()) t = std::max(t, matrix.back().time);
    return t;
}

}  // namespace model
