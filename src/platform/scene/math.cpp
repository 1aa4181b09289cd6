/*
 * Converts between directions, angles and quaternions and eases between vectors, taking and
 * returning angles in degrees. Normalized is the common guard: it gives zero for a vector too
 * short to have a direction, and the rotation helpers test for that zero and fall back to the
 * identity. Dot products are clamped before acos, because rounding can push them just past 1,
 * which would give NaN.
 */
#include "platform/scene/math.h"

#include <algorithm>
#include <cmath>

#include <glm/gtx/quaternion.hpp>

namespace tf {

Vec3 Normalized(Vec3 v) {
    float len = glm::length(v);
    return len > 1e-5f ? v / len : Vec3(0);
}

Quat AngleAxis(float degrees, Vec3 axis) {
    Vec3 n = Normalized(axis);
    if (n == Vec3(0)) return Identity();
    return glm::angleAxis(degrees * kDegToRad, n);
}

// The rightmost factor acts first: z, then x, then y. EulerAngles relies on this same order.
Quat Euler(Vec3 d) {
    return AngleAxis(d.y, kUp) * AngleAxis(d.x, kRight) * AngleAxis(d.z, kForward);
}

float Repeat360(float a) {
    float r = std::fmod(a, 360.0f);
    if (r < 0) r += 360.0f;
    // Adding 360 to a tiny negative such as -1e-6 rounds to exactly 360, which must become 0 to
    // stay below a full turn.
    return r >= 360.0f ? 0.0f : r;
}

// The shorter signed turn from a to b, above -180 and up to 180: from 10 to 350 is 340, so -20.
float DeltaAngle(float a, float b) {
    float d = Repeat360(b - a);
    return d > 180.0f ? d - 360.0f : d;
}

Vec3 EulerAngles(Quat q) {
    // With R = Ry * Rx * Rz: m[1][2] = -sin x, m[0][2] = sin y cos x, m[2][2] = cos y cos x,
    // m[1][0] = sin z cos x, m[1][1] = cos z cos x (row, column).
    glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    // glm indexes by column first, so this swaps the order to match the formulas above.
    auto at = [&](int row, int col) { return m[col][row]; };
    float sx = Clamp(-at(1, 2), -1.0f, 1.0f);
    float x = std::asin(sx);
    float y, z;
    // Holds up to about 89.7 degrees of pitch; beyond that cos x is so small that both atan2 calls
    // would work on rounding noise.
    if (std::abs(sx) < 0.99999f) {
        y = std::atan2(at(0, 2), at(2, 2));
        z = std::atan2(at(1, 0), at(1, 1));
    } else {
        // Looking straight up or down: only y - z (or y + z) is defined; keep z at 0.
        y = std::atan2(-at(2, 0), at(0, 0));
        z = 0;
    }
    return Vec3(Repeat360(x * kRad2Deg), Repeat360(y * kRad2Deg), Repeat360(z * kRad2Deg));
}

void ToAngleAxis(Quat q, float& degrees, Vec3& axis) {
    q = glm::normalize(q);
    const float w = Clamp(q.w, -1.0f, 1.0f);
    degrees = 2.0f * std::acos(w) * kRad2Deg;
    const float s = std::sqrt(std::max(0.0f, 1.0f - w * w));
    // s is the sine of half the angle, also the length of (x, y, z). Near zero there is no axis to
    // recover, so a fixed one is returned.
    axis = s < 1e-6f ? kRight : Vec3(q.x, q.y, q.z) / s;
}

Quat FromToRotation(Vec3 from, Vec3 to) {
    Vec3 a = Normalized(from), b = Normalized(to);
    if (a == Vec3(0) || b == Vec3(0)) return Identity();
    float d = glm::dot(a, b);
    if (d > 0.999999f) return Identity();
    if (d < -0.999999f) {
        // Opposite directions leave the axis open, and one perpendicular to a will do. Crossing
        // with right fails when a lies along it, hence the second try with up.
        Vec3 axis = glm::cross(kRight, a);
        if (glm::length(axis) < 1e-3f) axis = glm::cross(kUp, a);
        return glm::angleAxis(kPi, Normalized(axis));
    }
    return glm::normalize(glm::rotation(a, b));
}

Quat LookRotation(Vec3 forward, Vec3 up) {
    Vec3 f = Normalized(forward);
    if (f == Vec3(0)) return Identity();
    Vec3 r = glm::cross(up, f);
    // With up parallel to forward no sideways axis exists, so the shortest turn is used.
    if (glm::length(r) < 1e-5f) return FromToRotation(kForward, f);
    r = Normalized(r);
    // Recomputed so that the three axes are perpendicular even when the given up leans.
    Vec3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);
    return glm::normalize(glm::quat_cast(m));
}

float Angle(Quat a, Quat b) {
    // q and -q are the same rotation; the absolute value picks the nearer, keeping the result
    // within 0 to 180.
    float d = std::abs(glm::dot(glm::normalize(a), glm::normalize(b)));
    return 2.0f * std::acos(Clamp(d, 0.0f, 1.0f)) * kRad2Deg;
}

float Angle(Vec3 a, Vec3 b) {
    Vec3 na = Normalized(a), nb = Normalized(b);
    if (na == Vec3(0) || nb == Vec3(0)) return 0;
    return std::acos(Clamp(glm::dot(na, nb), -1.0f, 1.0f)) * kRad2Deg;
}

// A critically damped spring. The caller keeps velocity between calls, as each step starts from
// it.
Vec3 SmoothDamp(Vec3 current, Vec3 target, Vec3& velocity, float smoothTime, float deltaTime) {
    smoothTime = std::max(smoothTime, 1e-4f);
    const float omega = 2 / smoothTime;
    const float x = omega * deltaTime;
    // Approximates exp(-x): for x = 1 it gives 1 / 2.715, about 0.368.
    const float decay = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
    const Vec3 change = current - target;
    const Vec3 temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * decay;
    Vec3 out = target + (change + temp) * decay;
    // Past the target: stop on it.
    if (glm::dot(target - current, out - target) > 0) {
        out = target;
        velocity = Vec3(0);
    }
    return out;
}

// Direction and length are blended separately: lengths 2 and 4 give 3 halfway, where a straight
// blend would cut the corner.
Vec3 SlerpVectors(Vec3 a, Vec3 b, float t) {
    t = Clamp01(t);
    float la = glm::length(a), lb = glm::length(b);
    if (la < 1e-6f || lb < 1e-6f) return a + (b - a) * t;
    Vec3 na = a / la, nb = b / lb;
    float angle = std::acos(Clamp(glm::dot(na, nb), -1.0f, 1.0f));
    float length = Lerp(la, lb, t);
    // For nearly parallel vectors the sine below would be close to zero, so a straight blend
    // replaces the division.
    if (angle < 1e-4f) return Normalized(na + (nb - na) * t) * length;
    float s = std::sin(angle);
    if (s < 1e-4f) return Normalized(na + (nb - na) * t) * length;  // opposite: no plane
    Vec3 dir = (std::sin((1 - t) * angle) / s) * na + (std::sin(t * angle) / s) * nb;
    return dir * length;
}

bool IsFinite(float x) {
    return std::isfinite(x);
}
bool IsFinite(Vec3 v) {
    return IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z);
}
bool IsFinite(Quat q) {
    return IsFinite(q.x) && IsFinite(q.y) && IsFinite(q.z) && IsFinite(q.w);
}

}  // namespace tf
