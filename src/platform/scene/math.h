// The game's maths: left-handed, y up, +z forward, angles in degrees. A positive angle
// about the up axis turns right (+z towards +x). Euler angles are applied z first, then
// x, then y, and read back in [0, 360). These helpers are the only place that knows it.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace tf {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

struct Plane {
    Vec3 normal{0, 1, 0};
    float distance = 0;
    friend bool operator==(const Plane&, const Plane&) = default;
};

// A half-line from `origin` along `direction` (unit length when made by the engine).
struct Ray {
    Vec3 origin{0};
    Vec3 direction{0, 0, 1};
    Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDegToRad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;

inline constexpr Vec3 kRight{1, 0, 0};
inline constexpr Vec3 kUp{0, 1, 0};
inline constexpr Vec3 kForward{0, 0, 1};

inline Quat Identity() {
    return Quat(1, 0, 0, 0);
}

// Defined when lo > hi: returns lo for x < lo, else hi for x > hi.
inline float Clamp(float x, float lo, float hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}
inline float Clamp01(float x) {
    return Clamp(x, 0.0f, 1.0f);
}
inline float Lerp(float a, float b, float t) {
    return a + (b - a) * Clamp01(t);
}

// A (near) zero vector normalises to zero.
Vec3 Normalized(Vec3 v);
// Rotation of `degrees` about `axis`; a zero axis gives the identity.
Quat AngleAxis(float degrees, Vec3 axis);
// Rotation from Euler angles in degrees: z first, then x, then y.
Quat Euler(Vec3 degrees);
inline Quat Euler(float x, float y, float z) {
    return Euler(Vec3(x, y, z));
}
// Euler angles of `q` in degrees, each in [0, 360); Euler(EulerAngles(q)) == q up to sign.
Vec3 EulerAngles(Quat q);
// Shortest rotation taking direction `from` to `to`; opposite vectors turn about a
// perpendicular axis; a zero vector gives the identity.
Quat FromToRotation(Vec3 from, Vec3 to);
// Angle in degrees (0 to 360) and unit axis of `q`; the identity gives 0 about x.
void ToAngleAxis(Quat q, float& degrees, Vec3& axis);
// Rotation whose +z looks along `forward` with +y as close to `up` as possible.
Quat LookRotation(Vec3 forward, Vec3 up = kUp);
// Angle in degrees between two rotations, in [0, 180].
float Angle(Quat a, Quat b);
// Angle in degrees between two directions, in [0, 180]; 0 when either is zero.
float Angle(Vec3 a, Vec3 b);
// Angle `a` wrapped to [0, 360).
float Repeat360(float a);
// Signed difference b - a wrapped to (-180, 180].
float DeltaAngle(float a, float b);

// Spherical interpolation of two vectors: the direction turns, the length goes linearly;
// t is clamped to 0..1.
Vec3 SlerpVectors(Vec3 a, Vec3 b, float t);

// One step of critically damped smoothing from `current` towards `target`: `velocity` is
// the caller's state between steps, `smoothTime` about the seconds to arrive (at least
// 1e-4), `deltaTime` the step in seconds. Never overshoots the target.
Vec3 SmoothDamp(Vec3 current, Vec3 target, Vec3& velocity, float smoothTime, float deltaTime);

bool IsFinite(float x);
bool IsFinite(Vec3 v);
bool IsFinite(Quat q);

}  // namespace tf
