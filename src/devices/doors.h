// Doors and lifts of the building and furniture models: the lift door worked by a gear and
// two push rods behind call buttons, the sliding automatic door with its sensor zone, the
// tower lift that rides while its door is shut, drawers that click shut, and the safe
// whose door unlocks the parts behind it when opened wide.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "messaging/linked_movement_mode.h"
#include "parts/disassemble_state.h"
#include "platform/audio/audio_clip.h"
#include "platform/render/curve.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class AudioSource;
class ButtonSwitch;
class Collider;
class Disassemble;

enum class ElevatorDoorState : std::int32_t { Closed = 0, Opening = 1, Open = 2, Closing = 3 };

template <>
struct EnumNames<ElevatorDoorState> {
    static constexpr std::string_view names[] = {"Closed", "Opening", "Open", "Closing"};
};

// A plays-once sound at `at`: a temporary object of that name, fully positional with a
// linear fade, gone after the clip. Silent without a clip.
void PlayDeviceSound(const Behaviour& at, const AssetRef<AudioClip>& clip,
                     std::string_view objectName);

// A lift door: its gear turns by `openAngle` to open, the push rods follow two nuts on
// the gear, and followers hear the nut's travel (OnLinkedMovement) and the gear angle
// (OnLinkedRotation). The open pose is measured from the gear's closed pose, so a gear that
// is turned at rest, or an open angle past 180 degrees, still opens.
class ElevatorDoor : public Behaviour {
public:
    // ---- settings (level data)
    Ref<SceneObject> mainGear;
    Vec3 gearRotationAxis{0, 0, 1};
    Ref<SceneObject> pushRod1, pushRod2;
    Ref<SceneObject> pushRod1Nut, pushRod2Nut;
    Ref<ButtonSwitch> doorOpenButton, doorCloseButton;
    float doorTimeout = 5;          // seconds open before it closes by itself
    float doorOpeningDuration = 2;  // seconds for a whole opening or closing
    float openAngle = 125;          // gear degrees when open
    ElevatorDoorState doorState = ElevatorDoorState::Closed;
    std::vector<Ref<SceneObject>> elevatorDoorListeners;
    std::vector<Ref<SceneObject>> elevatorOuterDoors{Ref<SceneObject>(), Ref<SceneObject>()};
    AssetRef<AudioClip> doorSound;

    // ---- run-time state (fresh in clones)
    double doorCurrentTime = 0;  // game time the current phase began
    float doorMoveDuration = 0;
    Quat doorCloseRotation = Identity();
    Quat doorOpenRotation = Identity();
    Quat doorStartRotation = Identity();
    Vec3 pushRod1NutClosePos{0}, pushRod2NutClosePos{0};
    bool canOn = true;

    // The gear's angle from its closed pose, degrees (0 to openAngle).
    float GearAngle() const { return gearAngle_; }

    void OpenDoor();
    void CloseDoor();
    // Serves the two buttons as requests for the current state; a call made while one is
    // running (a served button's release reaching back here) is folded into it.
    void ProcessDoorButtons();
    void ResetDoorButtons();
    void OnContactBegin(const CollisionRecord& collision);
    void OnLinkedDisassemble(DisassembleState state);

    void Start() override;
    void Update() override;
    static void Reflect(TypeBuilder& t);

private:
    void BeginMove(ElevatorDoorState to, float duration);
    void RecordPhaseStart();
    void PoseGear(float angle);
    void UpdatePushRod(SceneObject* rod, SceneObject* nut, Vec3 closedOffset, Vec3 direction);
    void Press(ButtonSwitch* button);

    float gearAngle_ = 0;
    float startAngle_ = 0;
    bool processing_ = false;
    bool processAgain_ = false;
    Ref<AudioSource> source_;
};

// A sliding door with two leaves moved along three curves; it opens when something enters
// its sensor zone (or on OnOpen), stays open while something stays there and closes after
// `doorCloseTimeout` seconds. Reversals continue from the current point of the curves.
class AutomaticDoor : public Behaviour {
public:
    // ---- settings (level data)
    AnimationCurve doorAnimationX, doorAnimationY, doorAnimationZ;  // leaf offset over time
    AssetRef<AudioClip> openSound, closeSound;
    Ref<SceneObject> doorL, doorR;
    float doorCloseTimeout = 5;
    std::vector<Ref<SceneObject>> listeners;

    // ---- run-time state (fresh in clones)
    ElevatorDoorState state = ElevatorDoorState::Closed;
    double openingTime = 0, openTime = 0, closingTime = 0;
    Vec3 initialXR{0}, initialXL{0};
    float animationDuration = 0;

    void ChangeState(ElevatorDoorState to);
    void OnOpen() { ChangeState(ElevatorDoorState::Opening); }
    void OnClose() { ChangeState(ElevatorDoorState::Closing); }
    void OnStayOpen();
    void OnTriggerEnter(Ref<Collider> other);
    void OnTriggerStay(Ref<Collider> other);

    void Start() override;
    void Update() override;
    static void Reflect(TypeBuilder& t);

private:
    void PlaceLeaves(float t);
    void Play(const AssetRef<AudioClip>& clip);
    double Now() const { return GetScene().GetTime().time; }
    Ref<AudioSource> source_;
};

// A lift that rides by its own animation player while its door is shut.
class EiffelTowerLift : public Behaviour {
public:
    Ref<SceneObject> liftDoorController;
    bool canOn = true;

    void OnLiftEnter();
    void OnStop();
    void OnLinkedDisassemble(DisassembleState state);
    static void Reflect(TypeBuilder& t);

private:
    void SetRiding(bool on);
};

// A drawer that clicks when it is pushed shut (its travel at 0.1 or less).
class Drawer : public Behaviour {
public:
    AssetRef<AudioClip> closeSoundClip;
    Ref<Disassemble> dis;
    bool closed = false;

    void OnLinkedMovement(float distance);
    void Start() override;
    static void Reflect(TypeBuilder& t);
};

// The safe's door: turned past 90 degrees either way it unlocks the door and the back
// panel for taking off, and plays its sound once.
class SafeDoor : public Behaviour {
public:
    AssetRef<AudioClip> doorOpenSound;
    bool played = false;
    Ref<Disassemble> door, backPanel;

    void OnLinkedRotation(float angle);
    static void Reflect(TypeBuilder& t);
};

// Open and close clicks of a door or lid, from its turn or its slide.
class SafeDoorClose : public Behaviour {
public:
    AssetRef<AudioClip> doorCloseSound, doorOpenSound;
    LinkedMovementMode linkedMovementMode = LinkedMovementMode::Rotation;
    float openThreshold = 0.1f;
    bool closed = false;
    Ref<Disassemble> dis;

    void OnLinkedRotation(float value);
    void OnLinkedMovement(float value);
    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    void Follow(float value);
};

// The safe's handle: comes loose when the part it hears about is taken off.
class SafeDoorHandle : public Behaviour {
public:
    void OnLinkedDisassemble(DisassembleState state);
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf
