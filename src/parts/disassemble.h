// The part component: one on every removable or movable piece of a model. It holds the
// piece's state, the slide or turn along which the player works it loose, the parts that
// must be gone first and the listeners that hear about its movement. While a piece is
// constrained the drag calls move it along its constraint; once it is free it is handed to
// physics, scored and counted off by the game state.
#pragma once

#include <limits>
#include <random>
#include <span>
#include <vector>

#include "parts/disassemble_state.h"
#include "platform/audio/audio_clip.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Bomb;
class Collider;
class Rigidbody;

// The hit points of a part: while they are above 0 an explosion does not throw the part
// (the behaviour that carries them wears them down and sends "OnExplode" again at 0). The
// breakables' hit-points behaviour derives from this; a release sets the points to 0.
class HitPointsBase : public Behaviour {
public:
    float hitPoints = 1;
};

class Disassemble : public Behaviour {
public:
    // ---- settings (level data)
    DisassembleState disassembleState = DisassembleState::Assembled;
    bool autoDisassemble = false;  // comes off by itself as soon as it can
    bool canDisassemble = true;    // false: never comes off (may still move along its axis)
    // Slide axis in the part's own frame at its initial orientation; normalised at start.
    Vec3 constrainDirection{0};
    bool constrainMandatory = false;  // release waits for the slide to reach its end
    float constrainDistance = 0;      // slide end along the axis; > 0 enables sliding
    float constrainMinDistance = 0;   // slide's other end; may be negative
    bool freeRotation = false;        // turns freely in 3-D instead of about one axis
    Vec3 rotationDirection{0};        // turning axis in the part's initial frame, as given
    bool rotationMandatory = false;   // release waits for the turn to reach its end
    float rotationAngle = 0;          // turn end in degrees; non-zero enables turning
    float rotationMinAngle = 0;       // turn's other end in degrees
    bool disassembleOnExceedMinConstraint = false;
    bool disassembleOnExceedConstraint = true;  // also: released when the drag ends
    bool renableCollisionsOnDisassemble = true;
    std::vector<Ref<SceneObject>> prerequisites;  // parts that must be gone first
    std::vector<Ref<SceneObject>> listeners;      // receive the part's named messages
    AssetRef<AudioClip> disassembleSound;         // played when loosened
    AssetRef<AudioClip> finishSound;              // played when released
    bool canExplode = true;
    bool isExploded = false;
    bool isOptional = false;  // not needed for level completion
    bool isScoring = true;    // scores and counts when released
    bool breakJoints = true;  // loosening destroys the parent's joints that hold the part
    // Physics life of a released part (impact speed in m/s, rest time in game seconds).
    float collisionThreshold = std::numeric_limits<float>::infinity();
    float rigidbodyDieTime = 10;
    bool selfDestruct = false;
    bool outOfBoundsDestroy = true;
    Ref<Disassemble> redirectDrag;  // dragged instead when this part cannot be

    // ---- state and rules
    DisassembleState GetDisassembleState() const { return disassembleState; }
    bool GetDisassembled() const { return disassembleState == DisassembleState::Disassembled; }
    // May be taken off now: not yet off, allowed, and every prerequisite gone.
    bool CanDisassemble() const;
    // The parts that hold this one on now: its prerequisites that are not off yet, in
    // their order.
    std::vector<const Disassemble*> HeldBy() const;
    // Still moves along a slide or turn.
    bool HasConstraints() const;
    // A drag may start (also the selection colour).
    bool CanDrag() const;

    // ---- dragging (the picker calls these with world-space points)
    bool StartDrag(Vec3 touchPoint);
    void DoDrag(Vec3 draggerPoint);
    void StopDrag();
    // A progress frame exists (from StartDrag to StopDrag).
    bool IsDragging() const { return static_cast<bool>(progressTransform); }

    // The way the part moves now, in world space, for the picker that keeps the touched
    // point under the finger and for the guide drawn on screen. While dragged it is the
    // drag's own frame; otherwise the frame the next drag will take.
    struct PullWay {
        bool slides = false;     // a slide is left to go
        bool turns = false;      // a turn about one axis is left to go
        Vec3 origin{0};          // the point touched at drag start (else the part's position)
        Vec3 slideDirection{0};  // unit; a slide position grows along it
        float slideAt = 0;       // slide position now, metres
        float slideLo = 0, slideHi = 0;
        Vec3 pivot{0};     // a point on the turning axis
        Vec3 turnAxis{0};  // unit
        float turnAt = 0;  // turn position now, degrees
        float turnLo = 0, turnHi = 0;
    };
    PullWay GetPullWay() const;

    // Advances the state by one stage: Assembled to InProgress (loosened), InProgress to
    // Disassembled (released). Checks no prerequisites. Also the "OnDisassemble" message.
    void OnDisassemble();
    // Forgets the slide and turn references; the next drag starts them afresh at 0.
    void ResetProgressTransform();
    // Sets the slide position and makes the current world position the slide reference.
    void SetDistanceMoved(float distance);
    // Releases the part's rigid body and everything hanging on it by joints; nested parts
    // with bodies of their own come off completely.
    void SetGravity();

    // ---- physics life of a loose part
    // Restarts the rest timer (game time).
    void WakeUp();
    // The part's physics is paused by PauseParent of a part that hangs on it.
    bool GetRigidPaused() const { return rigidPaused; }
    // Freeze (make kinematic) or unfreeze the nearest ancestor with a body, when that
    // ancestor is a part; for level data, named operations "PauseParent" and "UnPauseParent".
    void PauseParent();
    void UnPauseParent();
    // Contacts of the part's object: a hard enough impact knocks the part off; a contact
    // wakes a resting part and the part it hits through a child collider.
    void OnContactBegin(const CollisionRecord& collision);
    void OnContactEnd(const CollisionRecord& collision);
    // A blast: the colliders it caught, then the bomb itself.
    void OnPreExplode(std::span<const Ref<Collider>> colliders);
    void OnExplode(Bomb* bomb);

    // ---- counting by the game state (once each in a sound level)
    void SetAssembleCounted();
    void SetDisassembleCounted();
    bool GetAssembleCounted() const { return assembleCounted > 0; }
    bool GetDisassembleCounted() const { return disassembleCounted > 0; }

    // Slide position in metres and turn position in degrees, totals as of the last drag stop.
    float GetDistanceMoved() const { return distanceMoved; }
    float GetDistanceRotated() const { return distanceRotated; }

    // v - (v . n) n; n is taken as given.
    static Vec3 ProjectOntoPlane(Vec3 v, Vec3 n);

    void Created() override;
    void Start() override;
    void FixedUpdate() override;
    // Runs before drawing: a position that stopped being a number is put back.
    void LateUpdate() override;
    void Destroyed() override;
    static void Reflect(TypeBuilder& t);

protected:
    void SiblingAdded(Behaviour& added) override;
    void OwnerChanged() override;

private:
    // Puts the physics-step and after-update hooks back (a body, a drag).
    void WakeHooks();
    void SetUp();
    void Loosen();
    void Release();
    void SendToAll(MessageName name, const MessageValue& value = {});
    void PlayOneShot(const AssetRef<AudioClip>& sound);
    void EnableColliders();
    void SlideStep(Vec3 local);
    void TurnStep(Vec3 local);
    Rigidbody* CreatePreparedBody();
    // Reports the part to the game state unless it was already reported.
    void ReportOff();
    // Restarts the rest timer and gives a resting part its body back.
    void Reactivate();
    // Throws the part off; `withParent` when its parent part throws it along.
    void Explode(Bomb& bomb, bool withParent);
    void Pause();
    void Unpause();

    bool setUp_ = false;
    bool dragActive_ = false;
    Vec3 originalPosition{0};
    float distanceMoved = 0;
    float contDistance = 0;
    Vec3 originalProjected{0};
    Quat originalLocalRotation = Identity();
    float contAngle = 0;
    float distanceRotated = 0;
    bool hitRotationLimit = false;
    Vec3 projected{0};
    Vec3 projectedDelta{0};
    Ref<SceneObject> progressTransform;
    Vec3 progressTouchPosition{0};
    Quat initialOrientation = Identity();
    int assembleCounted = 0;
    int disassembleCounted = 0;
    // Physics life of a released part; run-time state, fresh in clones.
    Ref<SceneObject> lastBomb;
    // Whether the last blast's list caught this part's parent part as well: all the game
    // asks of that list, found without building it (a blast of N hits stays linear).
    bool parentInBlast_ = false;
    double lastRigidbodyDieTime = 0;  // game seconds
    bool rigidPaused = false;
    Vec3 rigidVelocity{0};
    Vec3 rigidAngularVelocity{0};
    Vec3 lastPos{0};
    // An optional part is not counted off by the game state; this keeps it to one report.
    bool reportedOptional_ = false;
    std::minstd_rand random_;  // explosion strengths
};

// The part component travels as a message value of its own kind.
template <>
struct BehaviourMessageKind<Disassemble> {
    static constexpr MessageKind kind = MessageKind::PartComponent;
};

}  // namespace tf
