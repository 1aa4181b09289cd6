// A rigid body: makes its object (and the colliders it gathers) move under forces. It
// gathers the colliders of its object and of descendants without a body of their own into
// one shape; adding, removing or switching any of them re-gathers before the next step.
// Removing the body (or switching it or its object off) leaves its colliders static.
//
// Settings are plain fields, taken in before the next physics step. The state calls
// (velocities, forces) act at once; they do nothing while the body is not in the world
// (switched off, or its object is). Angular velocities are radians per second, in world
// axes. Non-finite inputs are refused with an error line.
#pragma once

#include "platform/physics/physics.h"
#include "platform/scene/scene.h"

namespace tf {

namespace physics_detail {
struct BodyRec;
class World;
}  // namespace physics_detail

// How AddForce and friends read their vector: a force (newtons, over the step), an
// impulse (newton seconds, at once), an acceleration (m/s², over the step, mass ignored)
// or a velocity change (m/s, at once, mass ignored). Torques alike, with inertia for mass.
enum class ForceMode { Force, Impulse, Acceleration, VelocityChange };

// Kept for drawing between steps; the world always writes the pose of the last step.
enum class Interpolation { None, Interpolate, Extrapolate };
template <>
struct EnumNames<Interpolation> {
    static constexpr std::string_view names[] = {"None", "Interpolate", "Extrapolate"};
};

// Anything but Discrete sweeps fast bodies so that they do not tunnel through thin walls.
enum class CollisionDetection { Discrete, Continuous, ContinuousDynamic, ContinuousSpeculative };
template <>
struct EnumNames<CollisionDetection> {
    static constexpr std::string_view names[] = {"Discrete", "Continuous", "ContinuousDynamic",
                                                 "ContinuousSpeculative"};
};

class Rigidbody final : public Behaviour {
public:
    Rigidbody() = default;
    ~Rigidbody() override;

    // The settings: a write is applied before the next step.
    Watched<float> mass{this, 1};  // kilograms, above 0
    Watched<float> drag{this, 0};  // 1/s: velocity shrinks by 1 / (1 + drag * step) each step
    Watched<float> angularDrag{this, 0.05f};
    Watched<bool> useGravity{this, true};
    Watched<bool> isKinematic{this, false};  // follows its transform; pushes others, never pushed
    Interpolation interpolation = Interpolation::None;
    Watched<CollisionDetection> collisionDetection{this, CollisionDetection::Discrete};
    // Movement along / rotation about world x, y, z is frozen.
    Watched<bool> freezePositionX{this, false}, freezePositionY{this, false},
        freezePositionZ{this, false};
    Watched<bool> freezeRotationX{this, false}, freezeRotationY{this, false},
        freezeRotationZ{this, false};
    // Fastest speed (m/s) at which contacts push overlapping bodies apart.
    Watched<float> maxDepenetrationVelocity{this, 1e32f};

    void SetFreezePosition(bool x, bool y, bool z);
    void SetFreezeRotation(bool x, bool y, bool z);

    // Metres per second, world space.
    Vec3 Velocity() const;
    void SetVelocity(Vec3 velocity);
    // Radians per second about world axes.
    Vec3 AngularVelocity() const;
    void SetAngularVelocity(Vec3 radiansPerSecond);
    // Velocity of the body's material at a world point.
    Vec3 GetPointVelocity(Vec3 worldPoint) const;

    // Centre of mass in the object's local frame (unscaled metres). Until set, it follows
    // the colliders (the volume-weighted centre of their shapes).
    Vec3 CenterOfMass() const;
    Vec3 WorldCenterOfMass() const;
    void SetCenterOfMass(Vec3 local);
    void ResetCenterOfMass();

    void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);
    void AddRelativeForce(Vec3 force, ForceMode mode = ForceMode::Force);  // local axes
    void AddTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
    void AddRelativeTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
    void AddForceAtPosition(Vec3 force, Vec3 worldPoint, ForceMode mode = ForceMode::Force);
    // A push away from `centre` of `strength` (in the mode's units), fading linearly to zero
    // at `radius` from the centre (measured to the body's centre of mass; no fade when
    // radius is 0) and nothing beyond. The direction is taken from a point
    // `upwardsModifier` metres below the centre, so that bodies are lifted.
    void AddExplosionForce(float strength, Vec3 centre, float radius, float upwardsModifier = 0,
                           ForceMode mode = ForceMode::Force);

    void Sleep();
    void WakeUp();
    bool IsSleeping() const;
    // In the world now (alive, switched on, object switched on).
    bool InWorld() const;

    void Created() override;
    static void Reflect(TypeBuilder& t);

protected:
    // The world looks at the body again when it is switched or its object changes.
    void ActiveChanged() override;
    void OwnerChanged() override;
    void FieldWritten() override;

private:
    friend class physics_detail::World;
    physics_detail::BodyRec* Live() const;  // the record when in the world, else null
    bool CheckFinite(Vec3 v, const char* what) const;

    physics_detail::World* world_ = nullptr;
    physics_detail::BodyRec* rec_ = nullptr;
    bool autoCenterOfMass_ = true;
    Vec3 centerOfMass_{0};
};

}  // namespace tf
