/*
 * Moves doors and lifts and gives drawers and safe parts their sounds and unlocking. The
 * gear-driven door and the sliding door share one set of four states: a request, a timeout or a
 * contact starts a phase, and Update works out the pose from the time since that phase began and
 * moves on to the next state. Both need Start to have recorded the closed pose, as later poses are
 * built on it. The other types have no Update; they react to movement, rotation, lift and
 * disassembly messages and keep at most a flag between them.
 */
#include "devices/doors.h"

#include <algorithm>
#include <cmath>

#include "messaging/button_switch.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/render/animation.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(ElevatorDoor);
TF_BEHAVIOUR(AutomaticDoor);
TF_BEHAVIOUR(EiffelTowerLift);
TF_BEHAVIOUR(Drawer);
TF_BEHAVIOUR(SafeDoor);
TF_BEHAVIOUR(SafeDoorClose);
TF_BEHAVIOUR(SafeDoorHandle);

namespace {

// The door's own sound source, made when it has none and a clip is to be played.
AudioSource* OwnSource(Behaviour& b, Ref<AudioSource>& cache) {
    if (AudioSource* s = cache.Get()) return s;
    AudioSource* s = b.GetBehaviour<AudioSource>();
    if (!s) {
        s = &b.Owner().AddBehaviour<AudioSource>();
        s->playOnAwake = false;
        s->spatialBlend = 1;
        s->rolloffMode = AudioRolloff::Linear;
    }
    cache = Ref<AudioSource>(s);
    return s;
}

// A missing Disassemble counts as still attached, so objects without one keep working.
bool PartOff(const Ref<Disassemble>& dis) {
    return dis && dis->GetDisassembled();
}

}  // namespace

void PlayDeviceSound(const Behaviour& at, const AssetRef<AudioClip>& clip,
                     std::string_view objectName) {
    if (!clip) return;
    PlayClipAt(at.GetScene(), *clip.data, at.GetTransform().Position(), objectName);
}

// ---- ElevatorDoor

void ElevatorDoor::Reflect(TypeBuilder& t) {
    t.Field<&ElevatorDoor::mainGear>("mainGear");
    t.Field<&ElevatorDoor::gearRotationAxis>("gearRotationAxis");
    t.Field<&ElevatorDoor::pushRod1>("pushRod1");
    t.Field<&ElevatorDoor::pushRod2>("pushRod2");
    t.Field<&ElevatorDoor::pushRod1Nut>("pushRod1Nut");
    t.Field<&ElevatorDoor::pushRod2Nut>("pushRod2Nut");
    t.Field<&ElevatorDoor::doorOpenButton>("doorOpenButton");
    t.Field<&ElevatorDoor::doorCloseButton>("doorCloseButton");
    t.Field<&ElevatorDoor::doorTimeout>("doorTimeout");
    t.Field<&ElevatorDoor::doorOpeningDuration>("doorOpeningDuration");
    t.Field<&ElevatorDoor::openAngle>("openAngle");
    t.Field<&ElevatorDoor::doorState>("doorState");
    t.Field<&ElevatorDoor::elevatorDoorListeners>("elevatorDoorListeners");
    t.Field<&ElevatorDoor::elevatorOuterDoors>("elevatorOuterDoors");
    t.Field<&ElevatorDoor::doorSound>("doorSound");
    t.Handler<&ElevatorDoor::ProcessDoorButtons>(msg::ProcessDoorButtons);
    t.Handler<&ElevatorDoor::ResetDoorButtons>("ResetDoorButtons");
    t.Handler<&ElevatorDoor::OpenDoor>("OpenDoor");
    t.Handler<&ElevatorDoor::CloseDoor>("CloseDoor");
    t.Handler<&ElevatorDoor::OnContactBegin>(events::ContactBegin);
    t.Handler<&ElevatorDoor::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void ElevatorDoor::Start() {
    SceneObject* gear = mainGear.Get();
    if (!gear) {
        Log::Error("ElevatorDoor on " + Owner().Path() + ": no mainGear; the door stays shut");
        canOn = false;
        return;
    }
    Transform& g = gear->GetTransform();
    doorCloseRotation = g.LocalRotation();
    doorOpenRotation = doorCloseRotation * AngleAxis(openAngle, gearRotationAxis);
    doorStartRotation = doorCloseRotation;
    gearAngle_ = startAngle_ = 0;
    // The offset is kept in world space relative to the gear, so the nut's closed point can be
    // found again after the gear has been carried elsewhere.
    if (SceneObject* nut = pushRod1Nut.Get())
        pushRod1NutClosePos = nut->GetTransform().Position() - g.Position();
    if (SceneObject* nut = pushRod2Nut.Get())
        pushRod2NutClosePos = nut->GetTransform().Position() - g.Position();
    if (doorSound) OwnSource(*this, source_)->clip = doorSound;
    // Followers take their first value as where they stand: give them the closed pose, so
    // that the first frame of the first opening moves them too.
    for (const auto* list : {&elevatorDoorListeners, &elevatorOuterDoors}) {
        SendToListeners(*list, msg::OnLinkedMovement, 0.0f);
        SendToListeners(*list, msg::OnLinkedRotation, 0.0f);
    }
}

void ElevatorDoor::OpenDoor() {
    float duration;
    if (doorState == ElevatorDoorState::Closing) {
        float done = openAngle != 0 ? gearAngle_ / openAngle : 1.0f;
        duration = doorOpeningDuration * (1 - done);
    } else if (doorState == ElevatorDoorState::Closed) {
        duration = doorOpeningDuration;
    } else {
        return;
    }
    BeginMove(ElevatorDoorState::Opening, duration);
}

void ElevatorDoor::CloseDoor() {
    float duration;
    if (doorState == ElevatorDoorState::Opening) {
        float done = openAngle != 0 ? gearAngle_ / openAngle : 0.0f;
        duration = doorOpeningDuration * done;
    } else if (doorState == ElevatorDoorState::Open) {
        duration = doorOpeningDuration;
    } else {
        return;
    }
    BeginMove(ElevatorDoorState::Closing, duration);
}

void ElevatorDoor::BeginMove(ElevatorDoorState to, float duration) {
    doorMoveDuration = duration;
    doorState = to;
    RecordPhaseStart();
    if (doorSound) OwnSource(*this, source_)->Play();
}

// Time and angle must be taken together, since Update interpolates from this pair; renewing only
// one would make the gear jump.
void ElevatorDoor::RecordPhaseStart() {
    doorCurrentTime = GetScene().GetTime().time;
    if (SceneObject* gear = mainGear.Get())
        doorStartRotation = gear->GetTransform().LocalRotation();
    startAngle_ = gearAngle_;
}

// The pose is built afresh from the closed rotation each time, so errors do not add up. The angle
// is kept as a number because a rotation alone cannot tell 190 degrees from -170.
void ElevatorDoor::PoseGear(float angle) {
    gearAngle_ = angle;
    if (SceneObject* gear = mainGear.Get())
        gear->GetTransform().SetLocalRotation(doorCloseRotation *
                                              AngleAxis(angle, gearRotationAxis));
}

void ElevatorDoor::Update() {
    if (!canOn) return;
    const double now = GetScene().GetTime().time;
    switch (doorState) {
        case ElevatorDoorState::Closed:
            return;
        case ElevatorDoorState::Open:
            if (now > doorCurrentTime + doorTimeout) {
                doorMoveDuration = doorOpeningDuration;
                RecordPhaseStart();
                doorState = ElevatorDoorState::Closing;
                if (doorSound) OwnSource(*this, source_)->Play();
            }
            return;
        case ElevatorDoorState::Opening:
        case ElevatorDoorState::Closing:
            break;
    }
    const bool opening = doorState == ElevatorDoorState::Opening;
    const float target = opening ? openAngle : 0.0f;
    // A move of no length (a reversal at the very end) arrives at once.
    float t = doorMoveDuration > 0
                  ? Clamp01(static_cast<float>((now - doorCurrentTime) / doorMoveDuration))
                  : 1.0f;
    float angle = startAngle_ + (target - startAngle_) * t;
    // Arrival snaps: float steps may stop a hair short of the end pose.
    const float tolerance = 1e-6f * std::max(1.0f, std::fabs(openAngle));
    const bool arrived = std::fabs(angle - target) <= tolerance;
    if (arrived) angle = target;
    // The gear is posed before the rods, because they are aimed at where the nuts are now.
    PoseGear(angle);
    UpdatePushRod(pushRod1.Get(), pushRod1Nut.Get(), pushRod1NutClosePos, Vec3(1, 0, 0));
    UpdatePushRod(pushRod2.Get(), pushRod2Nut.Get(), pushRod2NutClosePos, Vec3(-1, 0, 0));
    if (arrived) {
        // Restarting the clock here starts the open timeout. The messages below still go out in
        // this step, so followers receive the exact end angle.
        RecordPhaseStart();
        doorState = opening ? ElevatorDoorState::Open : ElevatorDoorState::Closed;
    }
    // This becomes the straight line between the nut and its closed point, not the arc it
    // travelled; without a first nut the followers get 0.
    float dist = 0;
    if (SceneObject* nut = pushRod1Nut.Get(); nut && mainGear) {
        Vec3 closed = mainGear->GetTransform().Position() + pushRod1NutClosePos;
        dist = glm::length(nut->GetTransform().Position() - closed);
    }
    SendToListeners(elevatorDoorListeners, msg::OnLinkedMovement, dist);
    SendToListeners(elevatorDoorListeners, msg::OnLinkedRotation, gearAngle_);
    SendToListeners(elevatorOuterDoors, msg::OnLinkedMovement, dist);
    SendToListeners(elevatorOuterDoors, msg::OnLinkedRotation, gearAngle_);
}

// Turns the rod from its unrotated pose towards its nut. h is the height of the nut's closed point
// above the rod's pivot and d the way to the nut now; the rod turns by the angle between d and a
// vector of the same reach at height h.
void ElevatorDoor::UpdatePushRod(SceneObject* rod, SceneObject* nut, Vec3 closedOffset,
                                 Vec3 direction) {
    if (!rod || !nut || !mainGear) return;
    Transform& r = rod->GetTransform();
    r.SetLocalRotation(Identity());
    Vec3 c = mainGear->GetTransform().Position() + closedOffset;
    float h = (c - r.Position()).y;
    Vec3 d = nut->GetTransform().Position() - r.Position();
    // With d = (3, 4, 0) and h = 3, a2 is 25 - 9 = 16, so p1 is (4, 3, 0) and p2 is (-4, 3, 0);
    // the angle between d and p1 is about 16 degrees.
    float a2 = glm::dot(d, d) - h * h;
    float angle = 0;
    Vec3 p1(std::sqrt(std::max(a2, 0.0f)), h, d.z);
    Vec3 p2(-p1.x, h, d.z);
    // The direction picks the side: the first rod passes +x and takes p1, the second passes -x and
    // takes p2. When the nut is no farther from the pivot than the height h, neither fits, an
    // error is logged and the rod stays unrotated.
    if (a2 >= 0 && glm::dot(p1, direction) > 0) {
        angle = Angle(d, p1);
    } else if (a2 >= 0 && glm::dot(p2, direction) > 0) {
        angle = Angle(d, p2);
    } else {
        Log::Error("CalculatePushRodAngle: no solution");
    }
    r.SetLocalRotation(AngleAxis(angle, -gearRotationAxis));
}

// A touch on a button that is on serves as its release, so one that is off must be left alone.
void ElevatorDoor::Press(ButtonSwitch* button) {
    if (button && button->isOn) button->OnTouch();
}

void ElevatorDoor::ProcessDoorButtons() {
    if (processing_) {
        processAgain_ = true;
        return;
    }
    processing_ = true;
    // A served button's release may reach back here through the scene's wiring: that call
    // is folded into one more pass over the state it leaves behind.
    for (int pass = 0; pass < 4; ++pass) {
        // Cleared before the buttons are read, so a call that arrives during this pass is not
        // lost. The limit of four passes ends the loop even if the wiring keeps calling back.
        processAgain_ = false;
        ButtonSwitch* open = doorOpenButton.Get();
        ButtonSwitch* close = doorCloseButton.Get();
        auto on = [](ButtonSwitch* b) { return b && b->isOn; };
        switch (doorState) {
            case ElevatorDoorState::Closed:
                if (on(close)) Press(close);
                if (on(open)) OpenDoor();
                break;
            case ElevatorDoorState::Opening:
                // A close request during opening wins: the open button is released if it is on,
                // and the door turns back from where it is. The open button alone needs nothing
                // here, as its request is being carried out.
                if (on(close)) {
                    if (on(open)) Press(open);
                    CloseDoor();
                }
                break;
            case ElevatorDoorState::Open:
                if (on(open)) Press(open);
                if (on(close)) CloseDoor();
                break;
            case ElevatorDoorState::Closing:
                if (on(open)) {
                    if (on(close)) Press(close);
                    OpenDoor();
                }
                break;
        }
        if (!processAgain_) break;
    }
    processing_ = false;
}

void ElevatorDoor::ResetDoorButtons() {
    Press(doorOpenButton.Get());
    Press(doorCloseButton.Get());
}

// Only a closing door reacts to a contact. The close button is released as well, because while it
// stays on the next ProcessDoorButtons would turn the opening door back again.
void ElevatorDoor::OnContactBegin(const CollisionRecord&) {
    if (doorState != ElevatorDoorState::Closing) return;
    Press(doorCloseButton.Get());
    OpenDoor();
}

// Any state other than Assembled stops Update, so the door stays as it stands; no method here
// turns canOn back on.
void ElevatorDoor::OnLinkedDisassemble(DisassembleState state) {
    if (state != DisassembleState::Assembled) canOn = false;
}

// ---- AutomaticDoor

void AutomaticDoor::Reflect(TypeBuilder& t) {
    t.Field<&AutomaticDoor::doorAnimationX>("doorAnimationX");
    t.Field<&AutomaticDoor::doorAnimationY>("doorAnimationY");
    t.Field<&AutomaticDoor::doorAnimationZ>("doorAnimationZ");
    t.Field<&AutomaticDoor::openSound>("openSound");
    t.Field<&AutomaticDoor::closeSound>("closeSound");
    t.Field<&AutomaticDoor::doorL>("doorL");
    t.Field<&AutomaticDoor::doorR>("doorR");
    t.Field<&AutomaticDoor::doorCloseTimeout>("doorCloseTimeout");
    t.Field<&AutomaticDoor::listeners>("listeners");
    t.Handler<&AutomaticDoor::OnOpen>(msg::OnOpen);
    t.Handler<&AutomaticDoor::OnClose>(msg::OnClose);
    t.Handler<&AutomaticDoor::OnStayOpen>(msg::OnStayOpen);
    t.Handler<&AutomaticDoor::OnTriggerEnter>(events::TriggerEnter);
    t.Handler<&AutomaticDoor::OnTriggerStay>(events::TriggerStay);
}

void AutomaticDoor::Start() {
    if (SceneObject* r = doorR.Get()) initialXR = r->GetTransform().LocalPosition();
    if (SceneObject* l = doorL.Get()) initialXL = l->GetTransform().LocalPosition();
    animationDuration = std::max(
        {doorAnimationX.LastKeyTime(), doorAnimationY.LastKeyTime(), doorAnimationZ.LastKeyTime()});
}

void AutomaticDoor::Play(const AssetRef<AudioClip>& clip) {
    if (clip) OwnSource(*this, source_)->PlayOneShot(*clip.data);
}

// Reversals back-date the start time so that Update lands on the present point of the curves: with
// a duration of 2 seconds and 0.5 seconds of closing done, openingTime becomes now - 1.5, and 2 -
// 0.5 = 1.5 is where the leaves are. Opening an open door keeps the old openingTime, whose run is
// over, so the next Update returns to Open, renews openTime and tells the listeners again.
void AutomaticDoor::ChangeState(ElevatorDoorState to) {
    using S = ElevatorDoorState;
    const double now = Now();
    const S from = state;
    state = to;
    if (to == S::Opening) {
        if (from == S::Closed) {
            openingTime = now;
            Play(openSound);
        } else if (from == S::Closing) {
            openingTime = now - (animationDuration - (now - closingTime));
            Play(openSound);
        }
    } else if (to == S::Closing) {
        if (from == S::Opening) {
            closingTime = now - (animationDuration - (now - openingTime));
            Play(closeSound);
        } else if (from == S::Open) {
            closingTime = now;
            Play(closeSound);
        }
    } else if (to == S::Open) {
        if (from == S::Opening) {
            openTime = now;
            SendToListeners(listeners, msg::OnOpen);
        }
    } else if (to == S::Closed) {
        if (from == S::Closing || from == S::Closed) SendToListeners(listeners, msg::OnClose);
    }
}

void AutomaticDoor::OnStayOpen() {
    openTime = Now();
}

void AutomaticDoor::OnTriggerEnter(Ref<Collider>) {
    ChangeState(ElevatorDoorState::Opening);
}

void AutomaticDoor::OnTriggerStay(Ref<Collider>) {
    openTime = Now();
}

// The leaves get opposite offsets from their closed places, so one set of curves serves both. A
// leaf that was taken off is left where it is.
void AutomaticDoor::PlaceLeaves(float t) {
    const Vec3 o(doorAnimationX.Evaluate(t), doorAnimationY.Evaluate(t),
                 doorAnimationZ.Evaluate(t));
    auto place = [](const Ref<SceneObject>& leaf, Vec3 at) {
        SceneObject* l = leaf.Get();
        if (!l) return;
        if (Disassemble* d = l->GetBehaviour<Disassemble>(); d && d->GetDisassembled()) return;
        l->GetTransform().SetLocalPosition(at);
    };
    place(doorR, initialXR + o);
    place(doorL, initialXL - o);
}

void AutomaticDoor::Update() {
    using S = ElevatorDoorState;
    const double now = Now();
    switch (state) {
        case S::Opening:
            PlaceLeaves(static_cast<float>(now - openingTime));
            if (now - openingTime > animationDuration) ChangeState(S::Open);
            break;
        case S::Open:
            if (now - openTime > doorCloseTimeout) ChangeState(S::Closing);
            break;
        case S::Closing:
            // Closing runs the opening curves backwards by feeding in the time that remains; the
            // last placement uses a time just below zero.
            PlaceLeaves(static_cast<float>(animationDuration - (now - closingTime)));
            if (now - closingTime > animationDuration) ChangeState(S::Closed);
            break;
        case S::Closed:
            break;
    }
}

// ---- EiffelTowerLift

void EiffelTowerLift::Reflect(TypeBuilder& t) {
    t.Field<&EiffelTowerLift::liftDoorController>("liftDoorController");
    t.Field<&EiffelTowerLift::canOn>("canOn");
    t.Handler<&EiffelTowerLift::OnLiftEnter>(msg::OnLiftEnter);
    t.Handler<&EiffelTowerLift::OnStop>(msg::OnStop);
    t.Handler<&EiffelTowerLift::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void EiffelTowerLift::SetRiding(bool on) {
    if (AnimationPlayer* player = GetBehaviour<AnimationPlayer>()) player->SetEnabled(on);
}

void EiffelTowerLift::OnLiftEnter() {
    if (!canOn) return;
    SetRiding(true);
    Send(liftDoorController, msg::OnClose);
}

void EiffelTowerLift::OnStop() {
    if (!canOn) return;
    SetRiding(false);
    Send(liftDoorController, msg::OnOpen);
}

// The player has to be switched off here, because once canOn is false OnStop no longer does it.
// Any state other than Assembled is enough.
void EiffelTowerLift::OnLinkedDisassemble(DisassembleState state) {
    if (state == DisassembleState::Assembled) return;
    SetRiding(false);
    canOn = false;
}

// ---- Drawer

void Drawer::Reflect(TypeBuilder& t) {
    t.Field<&Drawer::closeSoundClip>("closeSoundClip");
    t.Handler<&Drawer::OnLinkedMovement>(msg::OnLinkedMovement);
}

void Drawer::Start() {
    dis = GetBehaviour<Disassemble>();
}

// The closed flag works as a latch: the travels 0.3, 0.1, 0.05 sound once, at 0.1, and the drawer
// has to pass 0.1 again before the next click. It begins false, so a drawer that starts shut
// clicks on its first message.
void Drawer::OnLinkedMovement(float distance) {
    if (PartOff(dis)) return;
    if (distance <= 0.1f && !closed) {
        closed = true;
        PlayDeviceSound(*this, closeSoundClip, "Drawer close sound");
    } else if (distance > 0.1f) {
        closed = false;
    }
}

// ---- SafeDoor

void SafeDoor::Reflect(TypeBuilder& t) {
    t.Field<&SafeDoor::doorOpenSound>("doorOpenSound");
    t.Field<&SafeDoor::played>("played");
    t.Field<&SafeDoor::door>("door");
    t.Field<&SafeDoor::backPanel>("backPanel");
    t.Handler<&SafeDoor::OnLinkedRotation>(msg::OnLinkedRotation);
}

// Takes the size of the angle, so the door may turn either way. The unlocking repeats at every
// call from 90 degrees on and is not undone on closing; the played flag limits only the log lines
// and the sound.
void SafeDoor::OnLinkedRotation(float angle) {
    if (std::fabs(angle) < 90) return;
    if (!played) Log::Trace("door open");
    if (Disassemble* d = door.Get()) {
        d->canDisassemble = true;
        if (Disassemble* back = backPanel.Get()) {
            back->canDisassemble = true;
        } else if (!played) {
            Log::Error("SafeDoor on " + Owner().Path() + ": no backPanel to unlock");
        }
    }
    if (!played) {
        played = true;
        PlayDeviceSound(*this, doorOpenSound, "Door open sound");
    }
}

// ---- SafeDoorClose

void SafeDoorClose::Reflect(TypeBuilder& t) {
    t.Field<&SafeDoorClose::doorCloseSound>("doorCloseSound");
    t.Field<&SafeDoorClose::doorOpenSound>("doorOpenSound");
    t.Field<&SafeDoorClose::linkedMovementMode>("linkedMovementMode");
    t.Field<&SafeDoorClose::openThreshold>("openThreshold");
    t.Field<&SafeDoorClose::closed>("closed");
    t.Handler<&SafeDoorClose::OnLinkedRotation>(msg::OnLinkedRotation);
    t.Handler<&SafeDoorClose::OnLinkedMovement>(msg::OnLinkedMovement);
}

void SafeDoorClose::Start() {
    dis = GetBehaviour<Disassemble>();
}

// Both messages are wired up, and the mode lets one through, so a door that hears both reacts only
// to its own kind of motion.
void SafeDoorClose::OnLinkedRotation(float value) {
    if (linkedMovementMode == LinkedMovementMode::Rotation) Follow(value);
}

void SafeDoorClose::OnLinkedMovement(float value) {
    if (linkedMovementMode == LinkedMovementMode::Translation) Follow(value);
}

// Sounds on each crossing of the threshold. With 0.1 and closed still false, the values 0.05, 0.2,
// -0.3 give the close sound, the open sound and then nothing, because the sign is dropped.
void SafeDoorClose::Follow(float value) {
    if (PartOff(dis)) return;
    const float a = std::fabs(value);
    if (a <= openThreshold && !closed) {
        closed = true;
        PlayDeviceSound(*this, doorCloseSound, "Door close sound");
    } else if (a > openThreshold && closed) {
        closed = false;
        PlayDeviceSound(*this, doorOpenSound, "Door open sound");
    }
}

// ---- SafeDoorHandle

void SafeDoorHandle::Reflect(TypeBuilder& t) {
    t.Handler<&SafeDoorHandle::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

// Waits for the full Disassembled state, then marks the handle's own part removable before calling
// for its removal.
void SafeDoorHandle::OnLinkedDisassemble(DisassembleState state) {
    if (state != DisassembleState::Disassembled) return;
    if (Disassemble* part = GetBehaviour<Disassemble>()) {
        part->canDisassemble = true;
        part->OnDisassemble();
    }
}

}  // namespace tf
