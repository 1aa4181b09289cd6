// Models that can be driven: the car and the train move their own transform by a velocity
// held per physics step, the boat is pushed by its propellers' forces, and the liner lists
// and sinks by scripted rates once it is broken. Each works only while its working parts
// are in place: taking off a drive wheel, every propeller or a listed prerequisite stops it
// for good. The arrows of the on-screen controls drive them (the held seconds every frame);
// the models' own levers reach them through message filters.
#pragma once

#include <cstdint>
#include <vector>

#include "parts/disassemble_state.h"
#include "platform/audio/audio_clip.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Boat;
class Disassemble;
class ParticleSystem;

// One wheel of a car or train.
struct CarWheel {
    Ref<Disassemble> wheel;
    Ref<SceneObject> wheelHub;      // optional: turned with the steering
    Vec3 rotateDirection{1, 0, 0};  // spin axis in the wheel's own axes
    float radius = 0.5f;
    bool isDriveWheel = false;
    static void Reflect(RecordBuilder& r);
};

// One propeller of a boat.
struct Propeller {
    Ref<Disassemble> propeller;
    Vec3 rotateDirection{0, 0, 1};
    static void Reflect(RecordBuilder& r);
};

// ---- shared by the vehicles and the airplane

// True when any listed part is off (empty entries are skipped).
bool AnyPartOff(const std::vector<Ref<Disassemble>>& parts);
// The part is still on its model (an empty entry is not).
bool PartAssembled(const Ref<Disassemble>& part);
// The vehicle's up direction (own axes) points within 60 degrees of world up.
bool Upright(const Transform& t, Vec3 upAxis);
// Turns `t` by `degrees` about `worldAxis` through the pivot at `t`'s position minus
// `offset` (the pivot may lie tens of thousands of units away: the step is worked out in
// double precision from the offset, never from the pivot's coordinates).
void TurnAboutOffsetPivot(Transform& t, Vec3 offsetDirection, double offsetLength, Vec3 worldAxis,
                          double degrees);
// Spins a wheel or propeller about its own axis, unless it has come off.
void SpinPart(const Ref<Disassemble>& part, Vec3 axis, float degrees);

// Steering below this (the "moving straight" mark a drive control sets) drives in a line.
inline constexpr float kStraightSteer = 0.001f;

class Car : public Behaviour {
public:
    // ---- settings (level data)
    std::vector<CarWheel> wheels;
    float topSpeed = 0;  // units per second
    Vec3 forwardDirection{0, 0, 1};
    bool canOn = true;  // once false, never true again
    float steerMultiplier = 0;
    float accelerationMultiplier = 1;
    float turnRadiusMultiplier = 1;  // turn radius at a steering angle of 90
    float turnSpeedMultiplier = 1;
    float dragMultiplier = 0.01f;  // share of the velocity lost per physics step
    std::vector<Ref<Disassemble>> prerequisites;
    Vec3 carUpAxis{0, 1, 0};
    Ref<SceneObject> steering;

    // ---- run-time state (fresh in clones)
    float steer = 0;      // steering angle
    float tempSteer = 0;  // steering wheel angle
    float acceleration = 0;
    bool isGrounded = false;
    Vec3 relativeVelocity{0};  // displacement per physics step, own axes
    float forwardTime = 0, backTime = 0;

    void OnForwardArrow(float held);
    void OnBackArrow(float held);
    void OnLeftArrow(float held);
    void OnRightArrow(float held);
    void OnSteeringRotation(float angle);
    void OnSteeringDragStop();

    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    void Steer(float s);
    void Drive(float held, float accel, float otherTime, float& ownTime);
    bool badRadiusLogged_ = false;
};

class Train : public Behaviour {
public:
    // ---- settings (level data)
    std::vector<CarWheel> wheels;
    float topSpeed = 0;
    Vec3 forwardDirection{0, 0, 1};
    bool canOn = true;
    float accelerationMultiplier = 1;
    float dragMultiplier = 0.01f;
    std::vector<Ref<Disassemble>> prerequisites;
    Vec3 carUpAxis{0, 1, 0};
    Ref<SceneObject> frontThrottleObj, rearThrottleObj;

    // ---- run-time state (fresh in clones)
    float acceleration = 0;
    bool isGrounded = false;
    Vec3 relativeVelocity{0};
    float frontThrottle = 0;      // the throttle lever's angle
    float tempFrontThrottle = 0;  // the angle of a lever being dragged

    void OnForwardArrow(float held);
    void OnBackArrow(float held);
    void OnFrontThrottleRotation(float angle);
    void OnRearThrottleRotation(float angle);
    void OnThrottleDragStop();

    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    void ThrottleChange(float d);
};

class Boat : public Behaviour {
public:
    // ---- settings (level data)
    Propeller leftPropeller, centerPropeller, rightPropeller;
    Ref<Disassemble> rudder;
    Vec3 forwardDirection{0, 0, 1};
    bool canOn = true;
    std::vector<Ref<Disassemble>> prerequisites;
    Vec3 boatUpAxis{0, 1, 0};
    Ref<SceneObject> steering, leftThrottleObj, rightThrottleObj;

    // ---- run-time state (fresh in clones)
    float steer = 0;
    float leftThrottle = 0, rightThrottle = 0;  // lever angles
    bool isGrounded = false;

    void OnForwardArrow(float held);
    void OnBackArrow(float held);
    void OnLeftArrow(float held);
    void OnRightArrow(float held);
    void OnLeftThrottleRotation(float angle);
    void OnRightThrottleRotation(float angle);
    // Stops for good: the sound ends and the boat loses its rigid body.
    void Stop();

    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    void SteerBy(float d);
    void ThrottleChange(float dl, float dr);
};

// The sinking liner: 0 afloat, 1 listing, 2 sinking, 3 at rest on the bottom.
class Titanic : public Behaviour {
public:
    // ---- settings (level data)
    std::int32_t sinkingStage = 0;
    Vec3 rotationSinkRate{0}, inverseRotationSinkRate{0}, rotationSinkRateStern{0};  // deg/s
    Vec3 limitBeforeSink{0}, limitBeforeFloat{0};                                    // degrees
    Vec3 translationSinkRate{0}, translationFloatRate{0};  // world units per second
    Vec3 translationSinkLimit{0};                          // only its y counts
    std::vector<AssetRef<AudioClip>> breakSounds;
    std::vector<Ref<ParticleSystem>> breakEmitters;
    std::vector<Ref<SceneObject>> breakDisassembles;
    AssetRef<AudioClip> collideSound;
    Ref<SceneObject> titanicStern;
    Ref<Boat> titanicController;

    void OnLinkedDisassemble(DisassembleState state);
    // Fifteen seconds after a part is taken off: the liner stops and starts to list. A
    // later call does not bring a breaking or sunk liner back to listing.
    void TitanicStop();

    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    void Break();
};

}  // namespace tf
