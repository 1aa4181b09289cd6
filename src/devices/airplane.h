// The airliner: it taxis like the car (a velocity per physics step, turning about a pivot),
// climbs along its take-off curve once it passes its rotation point on the runway while the
// ground scrolls beneath it, banks and drifts with the steering, and becomes a falling body
// when it stalls, loses a working part or crashes.
#pragma once

#include <vector>

#include "platform/render/curve.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Disassemble;

class Airplane : public Behaviour {
public:
    // ---- settings (level data)
    float topSpeed = 0;  // units per second
    Vec3 forwardDirection{0, 0, 1};
    float steerMultiplier = 0;
    float accelerationMultiplier = 1;
    float turnRadiusMultiplier = 1;
    float turnSpeedMultiplier = 1;
    float dragMultiplier = 0.01f;
    std::vector<Ref<Disassemble>> prerequisites;
    Vec3 carUpAxis{0, 1, 0};
    Ref<SceneObject> steering, rudder;
    std::vector<Ref<SceneObject>> leftAilerons, rightAilerons, spoilers;
    Ref<SceneObject> leftRearAileron, rightRearAileron;
    Ref<SceneObject> ground;  // its first material scrolls during flight
    AnimationCurve takeOffCurve{{Keyframe{0, 0, 0, 0}, Keyframe{1, 1, 0, 0}}};
    float takeOffScaleX = 1, takeOffScaleY = 1;
    Vec3 v2Point{0};            // only its world x counts: where flight begins
    float takeOffVelocity = 0;  // units per second
    float minHeight = 0, maxHeight = 0;

    // ---- run-time state (fresh in clones)
    float steer = 0, tempSteer = 0;
    float acceleration = 0;
    Vec3 relativeVelocity{0};  // displacement per physics step, own axes
    float forwardTime = 0, backTime = 0;
    float spoilerAngle = 0;
    double spoilerTime = 0, flyTime = 0;
    float distanceTravelled = 0;

    // Handed to physics: after a stall, a lost part in flight or a crash.
    bool Falling() const;

    void OnForwardArrow(float held);
    void OnBackArrow(float held);
    void OnLeftArrow(float held);
    void OnRightArrow(float held);
    void OnLinkedCrash();
    void OnContactBegin(const CollisionRecord& collision);

    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    bool Ignored() const;
    void Steer(float s);
    void Fall();
    void Fly(float speed, float dt, double now);
    void Taxi(float dt);
    void ScrollGround(double now);
};

}  // namespace tf
