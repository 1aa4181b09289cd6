// The electronics that work before they are taken apart: the disc player (door, tray,
// reading head, disc and display through its states), the clock (hands, digital display,
// quarter chimes and hour strikes), the opened hard disk whose arm must be parked before
// the platter comes out, and the keypads of a telephone and of a safe.
#pragma once

#include <string>
#include <vector>

#include "parts/disassemble_state.h"
#include "platform/audio/audio_clip.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class AudioSource;
class Disassemble;
class Motor;
class TextMesh;

// The disc player's logic: its buttons move it through its states; every physics step the
// state moves the door, the tray and the head and writes the display.
class DVDPlayer : public Behaviour {
public:
    // ---- settings (level data)
    Ref<Motor> dvdDisc;   // the spinning disc
    Ref<Motor> dvdMotor;  // the drive; the two are kept on or off together
    Ref<Disassemble> dvdTray;
    Ref<Disassemble> dvdDoor;
    Ref<Disassemble> dvdHead;
    Ref<TextMesh> dvdDisplay;
    AssetRef<AudioClip> dvdOpenSound;
    AssetRef<AudioClip> dvdCloseSound;
    AssetRef<AudioClip> dvdPlaySound;
    // Local depth (z) the tray travels from shut to fully open; positive when it opens
    // along its parent's +z.
    float trayTravel = 2.5f;

    // ---- state
    std::string state = "STOP";
    float discTime = 0;           // seconds played
    double buttonTime = 0;        // game time of the last state-changing button; 0: none
    float dvdTrayOriPos = 0;      // the tray's local z when the player started
    float dvdTrayTimeOffset = 0;  // where in its 0-to-1 movement the tray was at open or close
    bool canOn = true;

    void OnOpenButton();
    void OnPlayButton();
    void OnPauseButton();
    void OnStopButton();
    void OnPrevButton();
    void OnNextButton();
    void OnPowerButton(bool isOn);
    void OnLinkedDisassemble(DisassembleState state);

    // "hh : mm : ss" of a play time, the hours counted modulo 99.
    static std::string TimeText(float seconds);

    void Start() override;
    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    void StartTrayMove();
    void MoveTray(float value);
    void SetDisplay(const std::string& text);
    void MotorsOff();
    void Play(const AssetRef<AudioClip>& clip);
    float TrayDepth() const;
    bool trayArrived_ = true;  // the open movement has sent its last value
};

// A clock: the hands and the display follow the local time; the quarters chime while a
// chime bell is in place, and the full hours are struck on the big bell.
class Clock : public Behaviour {
public:
    std::string format = "HH:mm";  // the display's pattern (FormatLocalDateTime)
    Ref<TextMesh> textMesh;
    Ref<SceneObject> minuteHand;
    Ref<SceneObject> hourHand;
    Ref<SceneObject> secondHand;
    Vec3 clockAxis{0, 0, 1};                  // the hands turn about it, in their parent's axes
    std::vector<AssetRef<AudioClip>> chimes;  // quarter past, half past, quarter to, hour
    std::vector<Ref<SceneObject>> chimeBells;
    AssetRef<AudioClip> bong;  // one hour strike
    Ref<SceneObject> bigBell;
    bool canOn = true;

    // ---- run-time state (fresh in clones)
    Ref<AudioSource> audioSource;
    int bongs = 0;  // strikes still to play
    int lastChimeMinute = -1;

    void OnLinkedDisassemble(DisassembleState state);
    // One hour strike, by the delayed call of the same name.
    void BingBong();

    void Start() override;
    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    const AudioClip* Chime(int index) const;
};

// The hard disk's parking ramp: swung aside by the head arm once the arm is past 25 degrees.
class HardDiskPark : public Behaviour {
public:
    Vec3 linkedRotationDirection{0};  // any non-zero value lets the arm swing the ramp
    bool init = false;
    float prevangle = 0;

    void OnLinkedRotation(float angle);  // the arm's angle, degrees
    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    Ref<Disassemble> dis;
};

// The platter: it may come out exactly while the head arm is parked (25 degrees or more).
class HardDiskPlatterHead : public Behaviour {
public:
    void OnLinkedRotation(float angle);  // the arm's angle, degrees
    void Start() override;
    static void Reflect(TypeBuilder& t);

    static constexpr float kParkedAngle = 25;

private:
    Ref<Disassemble> dis;
};

// What the keys of one kind have typed between them; lasts as long as the scene.
class KeypadMemory : public SceneService {
public:
    explicit KeypadMemory(Scene&) {}
    std::string phone;  // the telephone's digits
    int safe = 0;       // the last four digits typed on the safe
};

// One key of a telephone: types its characters onto the telephone's screen.
class PhoneKeypad : public Behaviour {
public:
    Ref<TextMesh> screenText;
    std::string myNumber;
    AssetRef<AudioClip> beepSoundClip;
    bool canOn = true;
    int digitLimit = 8;  // characters the screen keeps; 0 or less is refused
    bool clearScreenOnDisassemble = false;
    std::vector<Ref<SceneObject>> listeners;  // hear OnLinkedDisassemble

    // The digits typed on every telephone key.
    const std::string& currentCombination() const;

    void OnTouch();
    void OnLinkedDisassemble(DisassembleState state);
    void Start() override;
    static void Reflect(TypeBuilder& t);

    static constexpr int kDefaultDigitLimit = 8;

private:
    Ref<Disassemble> dis;
};

// One key of a safe's keypad: the last four digits typed open the safe when they match.
class SafeKeypad : public Behaviour {
public:
    Ref<Disassemble> safeDoorHandle;
    int combination = 0;  // the four-digit code, 0 to 9999
    int myNumber = 0;     // this key's digit, 0 to 9
    AssetRef<AudioClip> beepSoundClip;
    AssetRef<AudioClip> unlockSoundClip;

    // The last four digits typed on every safe key.
    int currentCombination() const;

    void OnTouch();
    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    Sequence Press();
    Ref<Disassemble> dis;
};

}  // namespace tf
