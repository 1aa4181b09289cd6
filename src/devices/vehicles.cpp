/*
 * Moves cars, trains and boats and sinks a liner, one fixed physics step at a time. The arrow and
 * lever handlers store angles or an acceleration in the members, and FixedUpdate picks them up on
 * its next run. For a car, train or boat the step first checks the working parts and clears canOn
 * when they fail, then works out the motion. Car and train build up a velocity and translate their
 * own transform, while the boat pushes a rigid body. The liner walks through sinkingStage and
 * stops its boat before it starts to list.
 */
#include "devices/vehicles.h"

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "devices/doors.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/particles.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(Car);
TF_BEHAVIOUR(Train);
TF_BEHAVIOUR(Boat);
TF_BEHAVIOUR(Titanic);

namespace {

constexpr float kDegPerRad = 57.29578f;

// Zero counts as positive, so a caller that multiplies by the result keeps its distance instead of
// losing it.
float SignOf(float x) {
    return x >= 0 ? 1.0f : -1.0f;
}

bool IsZero(Vec3 v) {
    return v == Vec3(0);
}

// Can be called on every step: a sound that is already playing is not restarted, and an object
// without an AudioSource stays silent.
void StartSound(Behaviour& b) {
    if (AudioSource* s = b.GetBehaviour<AudioSource>(); s && !s->IsPlaying()) s->Play();
}

void StopSound(Behaviour& b) {
    if (AudioSource* s = b.GetBehaviour<AudioSource>(); s && s->IsPlaying()) s->Stop();
}

float StepSeconds(const Behaviour& b) {
    return b.GetScene().GetTime().fixedDeltaTime;
}

// Some drive wheel is still on.
bool DriveWheelOn(const std::vector<CarWheel>& wheels) {
    // A list with no wheel marked as a drive wheel gives false, so such a vehicle shuts off on its
    // first step.
    for (const CarWheel& w : wheels) {
        if (w.isDriveWheel && PartAssembled(w.wheel)) return true;
    }
    return false;
}

// Rolling without slip: distance over radius is the angle in radians. A step of 0.1 units on a
// radius of 0.5 gives 0.2 rad, about 11.5 degrees. A negative distance rolls the wheel backwards.
void SpinWheels(const std::vector<CarWheel>& wheels, float distance, float sign) {
    for (const CarWheel& w : wheels) {
        if (!(w.radius > 0)) continue;  // a wheel without a size does not roll
        SpinPart(w.wheel, w.rotateDirection, sign * distance / w.radius * kDegPerRad);
    }
}

}  // namespace

void CarWheel::Reflect(RecordBuilder& r) {
    r.Field<&CarWheel::wheel>("wheel");
    r.Field<&CarWheel::wheelHub>("wheelHub");
    r.Field<&CarWheel::rotateDirection>("rotateDirection");
    r.Field<&CarWheel::radius>("radius");
    r.Field<&CarWheel::isDriveWheel>("isDriveWheel");
}

void Propeller::Reflect(RecordBuilder& r) {
    r.Field<&Propeller::propeller>("propeller");
    r.Field<&Propeller::rotateDirection>("rotateDirection");
}

// ---- shared helpers

bool AnyPartOff(const std::vector<Ref<Disassemble>>& parts) {
    for (const Ref<Disassemble>& p : parts) {
        if (p && p->GetDisassembled()) return true;
    }
    return false;
}

// An empty entry counts as missing here, while AnyPartOff passes over it. An unset propeller
// therefore cannot keep a boat running, but an unset prerequisite does not stop one.
bool PartAssembled(const Ref<Disassemble>& part) {
    return part && part->GetDisassembleState() == DisassembleState::Assembled;
}

// 0.5 is the cosine of 60 degrees, which holds for an `upAxis` of length 1; a longer axis would
// let the vehicle lean further.
bool Upright(const Transform& t, Vec3 upAxis) {
    return glm::dot(t.TransformDirection(upAxis), kUp) > 0.5f;
}

// Only the difference between the turned and the unturned offset is added to the position. With an
// offset of 2 along x and 90 degrees about world up, the offset turns to (0, 0, -2), so the
// position moves by (-2, 0, -2).
void TurnAboutOffsetPivot(Transform& t, Vec3 offsetDirection, double offsetLength, Vec3 worldAxis,
                          double degrees) {
    Vec3 axis = Normalized(worldAxis);
    // A zero axis gives no direction to turn about, and a non-finite angle or length would spread
    // into the pose and stay there.
    if (axis == Vec3(0) || !std::isfinite(degrees) || !std::isfinite(offsetLength)) return;
    const glm::dquat q = glm::angleAxis(glm::radians(degrees), glm::dvec3(axis));
    const glm::dvec3 offset = glm::dvec3(offsetDirection) * offsetLength;
    // The pivot is position - offset: the new position is pivot + q * offset.
    const glm::dvec3 move = q * offset - offset;
    // The turn is multiplied on the left because its axis is in world space; on the right it would
    // act about the object's own axes.
    t.SetPose(t.Position() + Vec3(move), Quat(q) * t.Rotation());
}

void SpinPart(const Ref<Disassemble>& part, Vec3 axis, float degrees) {
    if (!PartAssembled(part) || !std::isfinite(degrees)) return;
    part->GetTransform().Rotate(axis, degrees, Space::Self);
}

// ---- Car

void Car::Reflect(TypeBuilder& t) {
    // Only settings and handlers are registered. Run-time values such as steer and
    // relativeVelocity are left out on purpose of staying fresh in clones, so a new field belongs
    // here only if it is level data.
    t.Field<&Car::wheels>("wheels");
    t.Field<&Car::topSpeed>("topSpeed");
    t.Field<&Car::forwardDirection>("forwardDirection");
    t.Field<&Car::canOn>("canOn");
    t.Field<&Car::steerMultiplier>("steerMultiplier");
    t.Field<&Car::accelerationMultiplier>("accelerationMultiplier");
    t.Field<&Car::turnRadiusMultiplier>("turnRadiusMultiplier");
    t.Field<&Car::turnSpeedMultiplier>("turnSpeedMultiplier");
    t.Field<&Car::dragMultiplier>("dragMultiplier");
    t.Field<&Car::prerequisites>("prerequisites");
    t.Field<&Car::carUpAxis>("carUpAxis");
    t.Field<&Car::steering>("steering");
    t.Handler<&Car::OnForwardArrow>(msg::OnForwardArrow);
    t.Handler<&Car::OnBackArrow>(msg::OnBackArrow);
    t.Handler<&Car::OnLeftArrow>(msg::OnLeftArrow);
    t.Handler<&Car::OnRightArrow>(msg::OnRightArrow);
    t.Handler<&Car::OnSteeringRotation>(msg::OnSteeringRotation);
    t.Handler<&Car::OnSteeringDragStop>(msg::OnSteeringDragStop);
}

// Turns the steering wheel and the hubs but leaves `steer`, the angle the car really follows,
// alone; Drive or OnSteeringDragStop copies it over. At 358 degrees a step of 2.5 would give
// 360.5, so the wheel stays at 358. The negated test also drops a NaN.
void Car::Steer(float s) {
    if (!(std::fabs(s) < 360)) return;  // the step that would pass a full turn is dropped
    tempSteer = s;
    Send(steering, msg::OnLinkedRotation, tempSteer);
    for (const CarWheel& w : wheels) {
        if (w.wheelHub) Send(w.wheelHub, msg::OnLinkedRotation, tempSteer);
    }
}

void Car::OnRightArrow(float held) {
    if (held > 0) Steer(tempSteer + 5 * held);
}

void Car::OnLeftArrow(float held) {
    if (held > 0) Steer(tempSteer - 5 * held);
}

// Both arrows report here, the idle one with 0. An idle arrow clears the acceleration only if the
// other one's stored time is 0 too. With back held for 0.4 s, a forward call with 0 sees backTime
// at 0.4 and leaves the reverse acceleration alone.
void Car::Drive(float held, float accel, float otherTime, float& ownTime) {
    if (!canOn) return;
    if (held > 0) {
        acceleration = accel;
        steer = steerMultiplier * tempSteer;
        // FixedUpdate takes a steer of exactly 0 as not driven yet and returns early. The small
        // mark gets past that test and is still too small to start a turn.
        if (steer == 0) steer = kStraightSteer;
    } else if (otherTime == 0) {
        acceleration = 0;
    }
    ownTime = held;
}

void Car::OnForwardArrow(float held) {
    Drive(held, accelerationMultiplier, backTime, forwardTime);
}

void Car::OnBackArrow(float held) {
    Drive(held, -accelerationMultiplier, forwardTime, backTime);
}

// A dragged wheel only records its angle; the car keeps its course until the drag stops or a drive
// arrow is held.
void Car::OnSteeringRotation(float angle) {
    if (canOn) tempSteer = angle;
}

void Car::OnSteeringDragStop() {
    if (canOn) steer = steerMultiplier * tempSteer;
}

void Car::FixedUpdate() {
    if (!canOn) return;
    // Once this turns false, the return at the top skips the check on later steps, so putting the
    // part back does not restart the car.
    canOn = DriveWheelOn(wheels) && !AnyPartOff(prerequisites);
    if (!canOn) {
        StopSound(*this);
        return;
    }
    Transform& tr = GetTransform();
    isGrounded = Upright(tr, carUpAxis);
    if (IsZero(forwardDirection) || steer == 0) return;
    if (isGrounded) {
        const float dt = StepSeconds(*this);
        // The velocity is a distance per step, so drive and drag balance at a speed of
        // acceleration / dragMultiplier. With the defaults of 1 and 0.01 that is 100 units per
        // second, whatever the step length, unless topSpeed cuts in earlier.
        Vec3 next = relativeVelocity + acceleration * forwardDirection * dt -
                    dragMultiplier * relativeVelocity;
        // At top speed neither the drive nor the drag acts.
        if (std::fabs(next.z) / dt < topSpeed) relativeVelocity = next;
        // Drag takes a share of the speed and would never bring it to zero by itself. Only z is
        // tested, so the car has to drive along its z axis, and from rest the acceleration along z
        // must exceed 0.1 to get it moving.
        if (std::fabs(relativeVelocity.z) / dt <= 0.1f) relativeVelocity = Vec3(0);
        tr.Translate(relativeVelocity, Space::Self);

        // The turn about a pivot beside the car. Nearly straight steering (the mark a drive
        // control sets) drives in a line: its pivot would lie tens of thousands of units off.
        if (std::fabs(steer) > kStraightSteer) {
            // The radius grows as the steering straightens: turnRadiusMultiplier at 90 degrees,
            // twice that at 30. A negative angle makes the radius negative, which flips both the
            // pivot's side and the sign of the turn.
            const double sine = std::sin(static_cast<double>(steer) * kDegToRad);
            const double radius = turnRadiusMultiplier / sine;
            if (radius != 0 && std::isfinite(radius)) {
                const double degrees =
                    turnSpeedMultiplier * relativeVelocity.z / radius * kDegPerRad * dt;
                TurnAboutOffsetPivot(tr, tr.Right(), radius, tr.Up(), degrees);
            } else if (!badRadiusLogged_) {
                // Logged once per car, since this branch would otherwise be reached on every
                // physics step.
                badRadiusLogged_ = true;
                Log::Error("Car on " + Owner().Path() +
                           ": turnRadiusMultiplier is 0; it drives straight");
            }
        }
        // The velocity's own sign makes the wheels roll back in reverse. The sign of
        // forwardDirection.z cancels it for a model that faces -z, so driving forward spins the
        // wheels the same way on both kinds.
        SpinWheels(wheels, relativeVelocity.z, SignOf(forwardDirection.z));
    }
    StartSound(*this);
}

// ---- Train

void Train::Reflect(TypeBuilder& t) {
    t.Field<&Train::wheels>("wheels");
    t.Field<&Train::topSpeed>("topSpeed");
    t.Field<&Train::forwardDirection>("forwardDirection");
    t.Field<&Train::canOn>("canOn");
    t.Field<&Train::accelerationMultiplier>("accelerationMultiplier");
    t.Field<&Train::dragMultiplier>("dragMultiplier");
    t.Field<&Train::prerequisites>("prerequisites");
    t.Field<&Train::carUpAxis>("carUpAxis");
    t.Field<&Train::frontThrottleObj>("frontThrottleObj");
    t.Field<&Train::rearThrottleObj>("rearThrottleObj");
    t.Handler<&Train::OnForwardArrow>(msg::OnForwardArrow);
    t.Handler<&Train::OnBackArrow>(msg::OnBackArrow);
    t.Handler<&Train::OnFrontThrottleRotation>(msg::OnFrontThrottleRotation);
    t.Handler<&Train::OnRearThrottleRotation>(msg::OnRearThrottleRotation);
    t.Handler<&Train::OnThrottleDragStop>(msg::OnThrottleDragStop);
}

// The lever keeps its angle after the arrow is released, so the train goes on pulling until it is
// moved back. A step that would reach 90 degrees either way is dropped, not shortened.
void Train::ThrottleChange(float d) {
    const float f = frontThrottle + 5 * d;
    if (!(std::fabs(f) < 90)) return;
    frontThrottle = f;
    Send(frontThrottleObj, msg::OnLinkedRotation, frontThrottle);
    Send(rearThrottleObj, msg::OnLinkedRotation, -frontThrottle);  // the rear lever mirrors
}

void Train::OnForwardArrow(float held) {
    if (held > 0) ThrottleChange(held);
}

void Train::OnBackArrow(float held) {
    if (held > 0) ThrottleChange(-held);
}

void Train::OnFrontThrottleRotation(float angle) {
    if (canOn) tempFrontThrottle = angle;
}

void Train::OnRearThrottleRotation(float angle) {
    if (canOn) tempFrontThrottle = angle;
}

// The dragged angle becomes the throttle only now; while the lever is being dragged the train
// keeps its old pull.
void Train::OnThrottleDragStop() {
    if (canOn) frontThrottle = tempFrontThrottle;
}

void Train::FixedUpdate() {
    if (!canOn) return;
    canOn = DriveWheelOn(wheels) && !AnyPartOff(prerequisites);
    if (!canOn) {
        StopSound(*this);
        return;
    }
    if (IsZero(forwardDirection)) return;
    Transform& tr = GetTransform();
    isGrounded = Upright(tr, carUpAxis);
    if (isGrounded) {
        const float dt = StepSeconds(*this);
        acceleration = accelerationMultiplier * frontThrottle;
        Vec3 next = relativeVelocity + acceleration * forwardDirection * dt -
                    dragMultiplier * relativeVelocity;
        // The whole length is compared, not just z as in Car, so a train may run along any of its
        // own axes.
        if (glm::length(next) / dt < topSpeed) relativeVelocity = next;
        if (glm::length(relativeVelocity) / dt <= 0.01f) relativeVelocity = Vec3(0);
        tr.Translate(relativeVelocity, Space::Self);
        // A length has no sign, so the direction of travel comes from the dot product: negative
        // when the train moves against forwardDirection.
        SpinWheels(wheels, glm::length(relativeVelocity),
                   SignOf(glm::dot(forwardDirection, relativeVelocity)));
    }
    // Unlike the car's, the sound waits for real motion; a set throttle on a tilted train does not
    // start it from rest.
    if (!IsZero(relativeVelocity)) StartSound(*this);
}

// ---- Boat

void Boat::Reflect(TypeBuilder& t) {
    t.Field<&Boat::leftPropeller>("leftPropeller");
    t.Field<&Boat::centerPropeller>("centerPropeller");
    t.Field<&Boat::rightPropeller>("rightPropeller");
    t.Field<&Boat::rudder>("rudder");
    t.Field<&Boat::forwardDirection>("forwardDirection");
    t.Field<&Boat::canOn>("canOn");
    t.Field<&Boat::prerequisites>("prerequisites");
    t.Field<&Boat::boatUpAxis>("boatUpAxis");
    t.Field<&Boat::steering>("steering");
    t.Field<&Boat::leftThrottleObj>("leftThrottleObj");
    t.Field<&Boat::rightThrottleObj>("rightThrottleObj");
    t.Handler<&Boat::OnForwardArrow>(msg::OnForwardArrow);
    t.Handler<&Boat::OnBackArrow>(msg::OnBackArrow);
    t.Handler<&Boat::OnLeftArrow>(msg::OnLeftArrow);
    t.Handler<&Boat::OnRightArrow>(msg::OnRightArrow);
    t.Handler<&Boat::OnLeftThrottleRotation>(msg::OnLeftThrottleRotation);
    t.Handler<&Boat::OnRightThrottleRotation>(msg::OnRightThrottleRotation);
    t.Handler<&Boat::Stop>("Stop");
}

// FixedUpdate does not read `steer`. The rudder is sent the angle, and its transform's rotation is
// what aims the thrust there.
void Boat::SteerBy(float d) {
    const float s = steer + d;
    if (!(std::fabs(s) < 360)) return;
    steer = s;
    Send(steering, msg::OnLinkedRotation, steer);
    if (rudder) Send(rudder->Owner(), msg::OnLinkedRotation, steer);
}

// Each lever has its own limit, so one can stick while the other moves on. With left at 118 and
// right at 0, a step of 0.5 for both would put left at 120.5, which is dropped, and moves right to
// 2.5.
void Boat::ThrottleChange(float dl, float dr) {
    const float l = leftThrottle + 5 * dl;
    if (std::fabs(l) < 120) {
        leftThrottle = l;
        Send(leftThrottleObj, msg::OnLinkedRotation, l);
    }
    const float r = rightThrottle + 5 * dr;
    if (std::fabs(r) < 120) {
        rightThrottle = r;
        Send(rightThrottleObj, msg::OnLinkedRotation, r);
    }
}

// Besides the rudder, the levers are driven apart, left up and right down, so uneven thrust helps
// the turn.
void Boat::OnRightArrow(float held) {
    if (held > 0) SteerBy(5 * held);
    ThrottleChange(held, -held);
}

void Boat::OnLeftArrow(float held) {
    if (held <= 0) return;
    SteerBy(-5 * held);
    ThrottleChange(-held, held);
}

void Boat::OnForwardArrow(float held) {
    if (held > 0) ThrottleChange(held, held);
}

void Boat::OnBackArrow(float held) {
    if (held > 0) ThrottleChange(-held, -held);
}

// Takes effect on the next step; there is no drag-stop message to wait for as on the train.
void Boat::OnLeftThrottleRotation(float angle) {
    if (canOn) leftThrottle = angle;
}

void Boat::OnRightThrottleRotation(float angle) {
    if (canOn) rightThrottle = angle;
}

// canOn has to be false along with the loss of the body, or the next throttled FixedUpdate would
// have PrepRigidbody create a new one. Titanic calls this as well.
void Boat::Stop() {
    canOn = false;
    StopSound(*this);
    if (Rigidbody* body = GetBehaviour<Rigidbody>()) GetScene().Destroy(*body);
}

void Boat::FixedUpdate() {
    if (!canOn) return;
    // One propeller of the three is enough to keep the boat going, the centre one included.
    canOn = (PartAssembled(leftPropeller.propeller) || PartAssembled(centerPropeller.propeller) ||
             PartAssembled(rightPropeller.propeller)) &&
            !AnyPartOff(prerequisites);
    Transform& tr = GetTransform();
    isGrounded = Upright(tr, boatUpAxis);
    if (!canOn) {
        Stop();
        return;
    }
    const bool throttled = leftThrottle != 0 || rightThrottle != 0;
    if (throttled) {
        // Spinning propellers would churn against the water's colliders.
        for (const Propeller* p : {&leftPropeller, &centerPropeller, &rightPropeller}) {
            if (!p->propeller) continue;
            for (Collider* c : p->propeller->Owner().GetBehaviours<Collider>())
                c->SetEnabled(false);
        }
    }
    // This return comes before the body is fetched, so a boat whose levers are still at 0 does not
    // get a rigid body from here.
    if (IsZero(forwardDirection) || !throttled) return;
    Rigidbody* body = GetBehaviour<Rigidbody>();
    if (!body) {
        PrepRigidbody* prepared = GetBehaviour<PrepRigidbody>();
        if (!prepared) return;
        body = &prepared->CreateRigidbody();
    }
    if (!body->isKinematic) {
        const float dt = StepSeconds(*this);
        if (isGrounded) {
            auto push = [&](const Propeller& p, float throttle) {
                if (throttle == 0 || !p.propeller) return;
                // The force acts at the propeller, not at the centre of mass, so unequal levers
                // also turn the hull. A throttle of 60 with a step of 0.02 s and a unit direction
                // gives a force of 1.2.
                body->AddForceAtPosition(tr.Rotation() * (throttle * forwardDirection) * dt,
                                         p.propeller->GetTransform().Position());
            };
            push(leftPropeller, leftThrottle);
            push(rightPropeller, rightThrottle);
            if (rudder) {
                const Transform& r = rudder->GetTransform();
                // Magnitudes are averaged so that opposed levers do not cancel: 60 and -60 still
                // give the rudder a thrust of 60.
                const float thrust = (std::fabs(leftThrottle) + std::fabs(rightThrottle)) * 0.5f;
                body->AddForceAtPosition(r.Rotation() * (thrust * forwardDirection) * dt,
                                         r.Position());
            }
        }
        // Degrees per physics step: a throttle of 60 turns the propeller by 6. The centre one
        // takes the mean, so levers at 60 and -60 leave it still.
        SpinPart(leftPropeller.propeller, leftPropeller.rotateDirection, leftThrottle * 0.1f);
        SpinPart(rightPropeller.propeller, rightPropeller.rotateDirection, rightThrottle * 0.1f);
        SpinPart(centerPropeller.propeller, centerPropeller.rotateDirection,
                 (leftThrottle * 0.1f + rightThrottle * 0.1f) * 0.5f);
    }
    StartSound(*this);
}

// ---- Titanic

void Titanic::Reflect(TypeBuilder& t) {
    t.Field<&Titanic::sinkingStage>("sinkingStage");
    t.Field<&Titanic::rotationSinkRate>("rotationSinkRate");
    t.Field<&Titanic::inverseRotationSinkRate>("inverseRotationSinkRate");
    t.Field<&Titanic::rotationSinkRateStern>("rotationSinkRateStern");
    t.Field<&Titanic::limitBeforeSink>("limitBeforeSink");
    t.Field<&Titanic::limitBeforeFloat>("limitBeforeFloat");
    t.Field<&Titanic::translationSinkRate>("translationSinkRate");
    t.Field<&Titanic::translationFloatRate>("translationFloatRate");
    t.Field<&Titanic::translationSinkLimit>("translationSinkLimit");
    t.Field<&Titanic::breakSounds>("breakSounds");
    t.Field<&Titanic::breakEmitters>("breakEmitters");
    t.Field<&Titanic::breakDisassembles>("breakDisassembles");
    t.Field<&Titanic::collideSound>("collideSound");
    t.Field<&Titanic::titanicStern>("titanicStern");
    t.Field<&Titanic::titanicController>("titanicController");
    t.Handler<&Titanic::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
    t.Handler<&Titanic::TitanicStop>(msg::TitanicStop);
}

// Several parts may come off during the delay, each queuing its own call; TitanicStop copes with
// the repeats. The stern is told of every state change, at any stage.
void Titanic::OnLinkedDisassemble(DisassembleState state) {
    if (state == DisassembleState::Disassembled && sinkingStage == 0)
        Invoke(msg::TitanicStop.Text(), 15);
    Send(titanicStern, msg::OnLinkedDisassemble, state);
}

void Titanic::TitanicStop() {
    if (sinkingStage >= 2) return;  // already breaking or sunk: stays on its way down
    // Ends the boat's propeller forces before the scripted motion takes over.
    if (Boat* boat = titanicController.Get()) boat->Stop();
    sinkingStage = 1;
    StartSound(*this);
}

namespace {

// Past the limit along its own direction (a zero limit is never passed).
bool Past(Vec3 e, Vec3 limit) {
    // Compares the part of the angles that lies along the limit. With a limit of (10, 0, 0),
    // angles of (12, 3, 0) are past it and (0, 50, 0) are not.
    const Vec3 n = Normalized(limit);
    return n != Vec3(0) && glm::dot(e, n) > glm::length(limit);
}

}  // namespace

void Titanic::Break() {
    const Vec3 at = GetTransform().Position();
    for (const AssetRef<AudioClip>& clip : breakSounds) {
        if (clip) PlayClipAt(GetScene(), *clip.data, at, "Break sound");
    }
    for (const Ref<ParticleSystem>& e : breakEmitters) {
        if (!e) continue;
        // The owner is activated first, because an emitter on an inactive object would not run.
        e->Owner().SetActive(true);
        e->SetEnabled(true);
        e->Play();
    }
    for (const Ref<SceneObject>& part : breakDisassembles) {
        Send(part, msg::OnDisassemble);
        Send(part, msg::OnDisassemble);
    }
    // Leaving stage 1 is what makes the break happen once: FixedUpdate calls this from that stage
    // only.
    sinkingStage = 2;
}

void Titanic::FixedUpdate() {
    if (sinkingStage != 1 && sinkingStage != 2) return;
    const float dt = StepSeconds(*this);
    Transform& tr = GetTransform();
    Vec3 e = tr.LocalEulerAngles();
    if (sinkingStage == 1) {
        // Two phases of listing: the plain rate up to limitBeforeFloat, then the stern rate
        // together with the float movement. At 2 degrees per second and a step of 0.02 s the list
        // grows by 0.04 a step and passes a 10 degree limit after about 5 seconds.
        if (Past(e, limitBeforeFloat)) {
            e += rotationSinkRateStern * dt;
            tr.SetPosition(tr.Position() + translationFloatRate * dt);
        } else {
            e += rotationSinkRate * dt;
        }
        tr.SetLocalEulerAngles(e);
        if (Past(tr.LocalEulerAngles(), limitBeforeSink)) Break();
        return;
    }
    tr.SetPosition(tr.Position() + translationSinkRate * dt);
    tr.SetLocalEulerAngles(e + inverseRotationSinkRate * dt);
    if (tr.Position().y < translationSinkLimit.y) {
        if (collideSound)
            PlayClipAt(GetScene(), *collideSound.data, tr.Position(), "Collide sound");
        StopSound(*this);
        // The last stage: later steps return at the top, so the collide sound plays once.
        sinkingStage = 3;
    }
}

}  // namespace tf
