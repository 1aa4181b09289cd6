/*
 * Moves the airliner one physics step at a time from what the controls leave in shared state. The
 * arrow handlers change tempSteer, copy it scaled into steer and set acceleration. FixedUpdate
 * then picks Fly or Taxi by world x and only afterwards works out the next relativeVelocity, so a
 * step moves with the velocity of the one before. That velocity is a displacement per step,
 * divided by dt wherever a speed is needed. A Rigidbody on the object marks the fall, after which
 * nothing here steers or moves the plane.
 */
#include "devices/airplane.h"

#include <cmath>

#include "devices/vehicles.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/material.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(Airplane);

namespace {

constexpr float kDegPerRad = 57.29578f;
// The steering a drive control sets when the column is centred: flies straight.
constexpr float kCentred = 0.00001f;
constexpr std::string_view kDetailMap = "_DetailAlbedoMap";

float SignOf(float x) {
    return x >= 0 ? 1.0f : -1.0f;
}

// Wraps a texture offset into one repeat: 2.75 gives 0.75. Infinity and NaN give 0.
float Fmod1(float x) {
    float r = std::fmod(x, 1.0f);
    return std::isfinite(r) ? r : 0.0f;
}

}  // namespace

void Airplane::Reflect(TypeBuilder& t) {
    t.Field<&Airplane::topSpeed>("topSpeed");
    t.Field<&Airplane::forwardDirection>("forwardDirection");
    t.Field<&Airplane::steerMultiplier>("steerMultiplier");
    t.Field<&Airplane::accelerationMultiplier>("accelerationMultiplier");
    t.Field<&Airplane::turnRadiusMultiplier>("turnRadiusMultiplier");
    t.Field<&Airplane::turnSpeedMultiplier>("turnSpeedMultiplier");
    t.Field<&Airplane::dragMultiplier>("dragMultiplier");
    t.Field<&Airplane::prerequisites>("prerequisites");
    t.Field<&Airplane::carUpAxis>("carUpAxis");
    t.Field<&Airplane::steering>("steering");
    t.Field<&Airplane::rudder>("rudder");
    t.Field<&Airplane::leftAilerons>("leftAilerons");
    t.Field<&Airplane::rightAilerons>("rightAilerons");
    t.Field<&Airplane::spoilers>("spoilers");
    t.Field<&Airplane::leftRearAileron>("leftRearAileron");
    t.Field<&Airplane::rightRearAileron>("rightRearAileron");
    t.Field<&Airplane::ground>("ground");
    t.Field<&Airplane::takeOffCurve>("takeOffCurve");
    t.Field<&Airplane::takeOffScaleX>("takeOffScaleX");
    t.Field<&Airplane::takeOffScaleY>("takeOffScaleY");
    t.Field<&Airplane::v2Point>("v2Point");
    t.Field<&Airplane::takeOffVelocity>("takeOffVelocity");
    t.Field<&Airplane::minHeight>("minHeight");
    t.Field<&Airplane::maxHeight>("maxHeight");
    t.Handler<&Airplane::OnForwardArrow>(msg::OnForwardArrow);
    t.Handler<&Airplane::OnBackArrow>(msg::OnBackArrow);
    t.Handler<&Airplane::OnLeftArrow>(msg::OnLeftArrow);
    t.Handler<&Airplane::OnRightArrow>(msg::OnRightArrow);
    t.Handler<&Airplane::OnLinkedCrash>(msg::OnLinkedCrash);
    t.Handler<&Airplane::OnContactBegin>(events::ContactBegin);
}

bool Airplane::Falling() const {
    return GetBehaviour<Rigidbody>() != nullptr;
}

bool Airplane::Ignored() const {
    return Falling() || AnyPartOff(prerequisites);
}

// Does nothing once a body is there, so a stall, a lost part and a crash may all call it.
void Airplane::Fall() {
    if (Falling()) return;
    if (PrepRigidbody* prepared = GetBehaviour<PrepRigidbody>()) {
        prepared->CreateRigidbody();
    } else {
        Log::Error("Airplane on " + Owner().Path() + ": no PrepRigidbody to fall with");
    }
}

void Airplane::Steer(float s) {
    // The negated test turns away NaN as well. A step past the limit is dropped, not clamped: from
    // 58, a held of 1 asks for 63 and tempSteer stays 58.
    if (Ignored() || !(std::fabs(s) < 60)) return;
    tempSteer = s;
    Send(steering, msg::OnLinkedRotation, tempSteer);
    Send(rudder, msg::OnLinkedRotation, tempSteer);
    SendToListeners(leftAilerons, msg::OnLinkedRotation, tempSteer);
    SendToListeners(rightAilerons, msg::OnLinkedRotation, -tempSteer);
}

void Airplane::OnRightArrow(float held) {
    if (held > 0) Steer(tempSteer + 5 * held);
}

void Airplane::OnLeftArrow(float held) {
    if (held > 0) Steer(tempSteer - 5 * held);
}

void Airplane::OnForwardArrow(float held) {
    if (Ignored()) {
        acceleration = 0;
        return;
    }
    if (held > 0) {
        acceleration = accelerationMultiplier;
        steer = steerMultiplier * tempSteer;
        // To FixedUpdate a steer of 0 means that no drive control has been used yet, and it skips
        // the step; the tiny angle keeps a centred plane moving.
        if (steer == 0) steer = kCentred;
    } else if (backTime == 0) {
        acceleration = 0;
    }
    // OnBackArrow clears acceleration only when this is 0, and backTime works the same way here,
    // so releasing one control leaves the other's push in force.
    forwardTime = held;
}

void Airplane::OnBackArrow(float held) {
    if (Ignored()) {
        acceleration = 0;
        return;
    }
    const double now = GetScene().GetTime().time;
    if (held > 0) {
        acceleration = -0.2f * accelerationMultiplier;
        steer = steerMultiplier * tempSteer;
        if (steer == 0) steer = kCentred;
        spoilerAngle = std::min(spoilerAngle + 20 * held, 60.0f);
        SendToListeners(spoilers, msg::OnLinkedRotation, spoilerAngle);
    } else {
        if (forwardTime == 0) acceleration = 0;
        if (spoilerAngle > 0 && spoilerTime == 0) {
            spoilerTime = now;  // folding starts next frame
        } else {
            // The fold grows frame by frame: the spoilers close ever faster.
            spoilerAngle -= 20 * static_cast<float>(now - spoilerTime);
            // Going below 0 ends the fold and clears spoilerTime for the next one. Spoilers
            // already shut come through here too and are sent 0 again.
            if (spoilerAngle < 0) {
                spoilerAngle = 0;
                spoilerTime = 0;
            }
            SendToListeners(spoilers, msg::OnLinkedRotation, spoilerAngle);
        }
    }
    backTime = held;
}

void Airplane::OnLinkedCrash() {
    Fall();
}

void Airplane::OnContactBegin(const CollisionRecord& collision) {
    for (const ContactPoint& p : collision.contacts) {
        const Collider* own = p.thisCollider.Get();
        if (!own) continue;
        SceneObject& o = own->Owner();
        // A hit on the plane's own object ends the search. Otherwise the first child part with a
        // finite threshold gets the whole collision, and no other part does.
        if (&o == &Owner()) return;
        if (!o.IsChildOf(Owner())) continue;
        if (Disassemble* part = o.GetBehaviour<Disassemble>();
            part && std::isfinite(part->collisionThreshold)) {
            Send(o, events::ContactBegin, collision);
            return;
        }
    }
}

void Airplane::ScrollGround(double now) {
    // The scroll fades in over the first four seconds of flight: one second after flyTime, k is
    // 0.25.
    const float k = Clamp01(static_cast<float>(now - flyTime) * 0.25f);
    distanceTravelled += glm::length(relativeVelocity) * 0.5f * k;
    MeshRenderer* renderer = ground ? ground->GetBehaviour<MeshRenderer>() : nullptr;
    Material* m = renderer ? renderer->MutableMaterial(0) : nullptr;
    if (!m) return;
    m->SetMainTextureOffset(Vec2(Fmod1(distanceTravelled), 0));
    if (m->HasTexture(kDetailMap)) {
        // Wrapped after scaling: scale 2.5 at distance 1 gives 0.5. Scaling the already wrapped
        // main offset would give 0, and the detail would jump at each repeat.
        const float scale = m->GetTextureScale(kDetailMap).x;
        m->SetTextureOffset(kDetailMap, Vec2(Fmod1(distanceTravelled * scale), 0));
    }
}

// Flight changes only world y, world z and the bank; the scrolling ground shows the forward
// motion. World x therefore stays past v2Point, and FixedUpdate keeps coming here.
void Airplane::Fly(float speed, float dt, double now) {
    Transform& tr = GetTransform();
    if (flyTime == 0) flyTime = now;
    if (glm::dot(relativeVelocity, forwardDirection) < 0) relativeVelocity = Vec3(0);
    const float y = tr.Position().y;
    float climb = -0.01f;
    if (acceleration != 0) {
        // A curve without a width is read at its start.
        const float along = takeOffScaleX != 0 ? y / takeOffScaleX : 0.0f;
        climb = (acceleration > 0 ? 1.0f : -1.0f) * takeOffCurve.Evaluate(along) * takeOffScaleY;
    }
    if (y + climb < minHeight) climb = minHeight - y;
    if (y + climb > maxHeight) climb = maxHeight - y;
    if ((y > minHeight + 0.1f || speed >= takeOffVelocity) && !Falling())
        tr.Translate(Vec3(0, climb, 0), Space::World);
    // Tests y from before the climb: a plane resting at minHeight may be slow, one above it
    // stalls. Falling is asked again below because Fall may have changed the answer.
    if ((y > minHeight && speed < takeOffVelocity) || AnyPartOff(prerequisites)) Fall();
    if (!Falling()) {
        const float height = tr.Position().y;
        Send(Owner(), msg::OnLinkedRotation, height);
        Send(leftRearAileron, msg::OnLinkedRotation, height);
        Send(rightRearAileron, msg::OnLinkedRotation, height);
    }
    ScrollGround(now);
    if (!Falling()) {
        // Follows tempSteer directly, not the steer latched by the drive controls. With
        // steerMultiplier 1 and tempSteer 10 the plane banks -15 degrees and drifts -1.5 units a
        // second along z.
        float bank = -1.5f * steerMultiplier * tempSteer;
        if (bank == 0) bank = kCentred;
        const Vec3 e = tr.LocalEulerAngles();
        tr.SetLocalEulerAngles(Vec3(bank, e.y, e.z));
        tr.Translate(Vec3(0, 0, bank * 0.1f * dt), Space::World);
    }
}

void Airplane::Taxi(float dt) {
    Transform& tr = GetTransform();
    tr.Translate(relativeVelocity, Space::Self);
    // Centred steering rolls straight: its pivot would lie millions of units away.
    if (std::fabs(steer) <= kCentred) return;
    const double sine = std::sin(static_cast<double>(steer) * kDegToRad);
    // The two signs cancel: steer 30 and -30 both give 2 with a multiplier of 1. The side comes
    // from the pivot direction and the sign of degrees.
    const double radius = SignOf(steer) * turnRadiusMultiplier / sine;
    if (radius == 0 || !std::isfinite(radius)) return;
    const double degrees = SignOf(glm::dot(forwardDirection, relativeVelocity)) *
                           turnSpeedMultiplier * glm::length(relativeVelocity) / radius *
                           kDegPerRad * dt * steer;
    TurnAboutOffsetPivot(tr, tr.Forward() * SignOf(steer), radius, tr.Up(), degrees);
}

void Airplane::FixedUpdate() {
    AudioSource* sound = GetBehaviour<AudioSource>();
    // 0.5 is the pitch written below at speed 0, so a fallen plane's engine runs down before it is
    // removed. Clearing the pointer keeps the end of this method off the destroyed source.
    if (Falling() && sound && sound->IsPlaying() && sound->pitch == 0.5f) {
        sound->Stop();
        GetScene().Destroy(*sound);
        sound = nullptr;
    }
    if (forwardDirection == Vec3(0) || steer == 0) return;
    const float dt = GetScene().GetTime().fixedDeltaTime;
    const double now = GetScene().GetTime().time;
    const Transform& tr = GetTransform();
    float drag = tr.Position().y > minHeight + 0.1f ? 0.0f : dragMultiplier;
    if (Falling()) drag = 2 * dragMultiplier;
    const float speed = glm::length(relativeVelocity) / dt;

    if (tr.Position().x > v2Point.x) {
        Fly(speed, dt, now);
    } else if (!Falling()) {
        Taxi(dt);
    }

    const Vec3 next =
        relativeVelocity + acceleration * forwardDirection * dt - drag * relativeVelocity;
    // A step that would reach topSpeed is refused whole, drag included, and the old velocity
    // stands. NaN fails the test too.
    if (glm::length(next) / dt < topSpeed) relativeVelocity = next;
    // Snapping the remainder to zero lets the pitch come down to the 0.5 that the test above waits
    // for.
    if (glm::length(relativeVelocity) / dt <= 0.01f) relativeVelocity = Vec3(0);

    if (sound) {
        if (!sound->IsPlaying()) sound->Play();
        const float pitch = topSpeed > 0 ? speed * 2 / topSpeed + 0.5f : 0.5f;
        if (pitch != sound->pitch) sound->pitch = pitch;
    }
}

}  // namespace tf
