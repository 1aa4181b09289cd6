/*
 * Runs a disc player as a state machine whose current state is held as text. Button presses are
 * checked against that state, change it and, where a timed phase begins, stamp buttonTime.
 * FixedUpdate then turns the state and the time since the stamp into display text, tray and head
 * movement and the running disc time. Start has to record the tray's rest position first, because
 * tray depth is measured from it. Closing the tray leads into playback by itself.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "devices/electronics.h"
#include "messaging/linked_movement_curve.h"
#include "messaging/messages.h"
#include "messaging/motor.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/scene/log.h"
#include "platform/ui/ui_graphics.h"

namespace tf {

TF_BEHAVIOUR(DVDPlayer);

namespace {

constexpr float kHeadSeconds = 2;  // "P L A Y", "N E X T"... show this long

// The input in [0, 1] at which a rising curve gives `output` (the curve itself at its ends).
float InverseOfRising(const AnimationCurve& c, float output) {
    if (!(output > c.Evaluate(0))) return 0;
    if (!(output < c.Evaluate(1))) return 1;
    float lo = 0, hi = 1;
    // Each pass halves the interval, so 24 passes leave it 2^-24 wide, about the resolution of a
    // float near 1.
    for (int i = 0; i < 24; ++i) {
        const float mid = (lo + hi) / 2;
        (c.Evaluate(mid) < output ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

}  // namespace

void DVDPlayer::Reflect(TypeBuilder& t) {
    t.Field<&DVDPlayer::dvdDisc>("dvdDisc");
    t.Field<&DVDPlayer::dvdMotor>("dvdMotor");
    t.Field<&DVDPlayer::dvdTray>("dvdTray");
    t.Field<&DVDPlayer::dvdDoor>("dvdDoor");
    t.Field<&DVDPlayer::dvdHead>("dvdHead");
    t.Field<&DVDPlayer::dvdDisplay>("dvdDisplay");
    t.Field<&DVDPlayer::dvdOpenSound>("dvdOpenSound");
    t.Field<&DVDPlayer::dvdCloseSound>("dvdCloseSound");
    t.Field<&DVDPlayer::dvdPlaySound>("dvdPlaySound");
    t.Field<&DVDPlayer::trayTravel>("trayTravel");
    t.Field<&DVDPlayer::state>("state");
    t.Field<&DVDPlayer::canOn>("canOn");
    t.Handler<&DVDPlayer::OnOpenButton>(MessageName("OnOpenButton"));
    t.Handler<&DVDPlayer::OnPlayButton>(MessageName("OnPlayButton"));
    t.Handler<&DVDPlayer::OnPauseButton>(MessageName("OnPauseButton"));
    t.Handler<&DVDPlayer::OnStopButton>(MessageName("OnStopButton"));
    t.Handler<&DVDPlayer::OnPrevButton>(MessageName("OnPrevButton"));
    t.Handler<&DVDPlayer::OnNextButton>(MessageName("OnNextButton"));
    t.Handler<&DVDPlayer::OnPowerButton>(MessageName("OnPowerButton"));
    t.Handler<&DVDPlayer::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

// Cuts off fractions and treats negative or NaN input as zero; 3725.9 gives "01 : 02 : 05". The
// hours are taken modulo 99, so they run from 00 to 98.
std::string DVDPlayer::TimeText(float seconds) {
    const long long t = seconds > 0 ? static_cast<long long>(seconds) : 0;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld : %02lld : %02lld", t / 3600 % 99, t / 60 % 60,
                  t % 60);
    return text;
}

void DVDPlayer::Start() {
    for (const auto& [missing, name] :
         {std::pair{!dvdTray, "dvdTray"}, std::pair{!dvdDoor, "dvdDoor"},
          std::pair{!dvdHead, "dvdHead"}, std::pair{!dvdMotor, "dvdMotor"},
          std::pair{!dvdDisc, "dvdDisc"}}) {
        if (missing) Log::Error("DVDPlayer " + Owner().Path() + ": no " + name);
    }
    // Zero would make the division in StartTrayMove meaningless, and NaN passes the first test, so
    // isfinite has to catch it. Negative travel is accepted, for a tray that slides out towards
    // lower z.
    if (!(trayTravel != 0) || !std::isfinite(trayTravel)) {
        Log::Error("DVDPlayer " + Owner().Path() + ": trayTravel " + Log::Number(trayTravel) +
                   " refused; 2.5 kept");
        trayTravel = 2.5f;
    }
    dvdTrayOriPos = dvdTray ? dvdTray->GetTransform().LocalPosition().z : 0;
}

float DVDPlayer::TrayDepth() const {
    return dvdTray ? dvdTray->GetTransform().LocalPosition().z - dvdTrayOriPos : 0;
}

// Without a curve the offset is the plain fraction: a tray 1.0 out of a travel of 2.5 gives 0.4.
// FixedUpdate adds the elapsed seconds to it when opening and subtracts them when closing.
void DVDPlayer::StartTrayMove() {
    buttonTime = GetScene().GetTime().time;
    // Where the tray is now, as an input of its curve, so that a movement reversed half way
    // carries on from there.
    const float out = Clamp01(TrayDepth() / trayTravel);
    const LinkedMovementCurve* curve =
        dvdTray ? dvdTray->GetBehaviour<LinkedMovementCurve>() : nullptr;
    dvdTrayTimeOffset = curve ? InverseOfRising(curve->curve, out) : out;
    trayArrived_ = false;
}

void DVDPlayer::MoveTray(float value) {
    if (dvdDoor) Send(dvdDoor->Owner(), msg::OnLinkedMovement, value);
    if (dvdTray) {
        Send(dvdTray->Owner(), msg::OnLinkedMovement, value);
        dvdTray->SetDistanceMoved(TrayDepth());
    }
}

void DVDPlayer::SetDisplay(const std::string& text) {
    if (TextMesh* display = dvdDisplay.Get()) display->text = text;
}

// The same touch call starts and stops the motors, so the drive's on flag is checked first;
// otherwise a second stop would touch them again. The disc motor follows the drive's flag, not its
// own.
void DVDPlayer::MotorsOff() {
    Motor* drive = dvdMotor.Get();
    if (!drive || !drive->on) return;
    drive->OnLinkedTouch();
    if (Motor* disc = dvdDisc.Get()) disc->OnLinkedTouch();
}

void DVDPlayer::Play(const AssetRef<AudioClip>& clip) {
    if (!clip) return;
    if (AudioSource* source = GetBehaviour<AudioSource>()) source->PlayOneShot(*clip.data);
}

void DVDPlayer::OnOpenButton() {
    if (state == "STOP") {
        state = "OPEN";
        discTime = 0;
        Play(dvdOpenSound);
    } else if (state == "OPEN") {
        state = "CLOSE";
        Play(dvdCloseSound);
    } else {
        return;
    }
    StartTrayMove();
}

void DVDPlayer::OnPlayButton() {
    if (state != "STOP" && state != "PREV" && state != "NEXT" && state != "PAUSE" &&
        state != "CLOSE")
        return;
    state = "PLAY";
    buttonTime = GetScene().GetTime().time;
    if (Motor* drive = dvdMotor.Get(); drive && !drive->on) {
        drive->OnLinkedTouch();
        if (Motor* disc = dvdDisc.Get()) disc->OnLinkedTouch();
    }
    Play(dvdPlaySound);
}

void DVDPlayer::OnPauseButton() {
    if (state == "PAUSE") {
        state = "PLAY";
        // A zero stamp makes the elapsed time the whole game time, so once the game is past two
        // seconds the "P L A Y" title is skipped and the disc time runs on at once.
        buttonTime = 0;
    } else if (state == "PLAY" || state == "PREV" || state == "NEXT") {
        state = "PAUSE";
        buttonTime = GetScene().GetTime().time;
    }
}

void DVDPlayer::OnStopButton() {
    if (state != "PLAY" && state != "PREV" && state != "NEXT" && state != "PAUSE") return;
    state = "STOP";
    discTime = 0;
    MotorsOff();
}

void DVDPlayer::OnPrevButton() {
    if (state != "PLAY" && state != "NEXT") return;
    state = "PREV";
    buttonTime = GetScene().GetTime().time;
}

void DVDPlayer::OnNextButton() {
    if (state != "PLAY" && state != "PREV") return;
    state = "NEXT";
    buttonTime = GetScene().GetTime().time;
}

// OFFOPEN remembers while the power is off that the tray was out, so switching on returns to OPEN
// instead of STOP.
void DVDPlayer::OnPowerButton(bool isOn) {
    if (isOn) {
        state = state == "OFFOPEN" ? "OPEN" : "STOP";
        return;
    }
    state = state == "OPEN" ? "OFFOPEN" : "OFF";
    discTime = 0;
    MotorsOff();
}

void DVDPlayer::OnLinkedDisassemble(DisassembleState s) {
    if (s != DisassembleState::Disassembled) return;
    SetDisplay("");
    MotorsOff();
    // FixedUpdate does nothing after this, so the display has to be blanked above.
    canOn = false;
}

void DVDPlayer::FixedUpdate() {
    if (!canOn) return;
    const float e = static_cast<float>(GetScene().GetTime().time - buttonTime);
    const float step = GetScene().GetTime().fixedDeltaTime;
    if (state == "STOP") {
        SetDisplay("S T O P");
    } else if (state == "OFF" || state == "OFFOPEN") {
        SetDisplay("");
    } else if (state == "OPEN") {
        SetDisplay("O P E N");
        // The last step lands on fully open.
        if (!trayArrived_) {
            // With an offset of 0.4 the tray arrives after 0.6 seconds; trayArrived_ then ends the
            // messages until the next StartTrayMove.
            const float at = e + dvdTrayTimeOffset;
            trayArrived_ = at >= 1;
            MoveTray(trayArrived_ ? 1.0f : at);
        }
    } else if (state == "CLOSE") {
        SetDisplay("C L O S E");
        // The phase lasts one full second whatever the offset: from 0.4 the tray is in after 0.4
        // seconds and waits out the rest. OnPlayButton then leaves CLOSE, so the final move is
        // sent once.
        if (e < 1) {
            MoveTray(std::max(dvdTrayTimeOffset - e, 0.0f));
        } else {
            MoveTray(0);
            OnPlayButton();
        }
    } else if (state == "PLAY") {
        if (e < kHeadSeconds) {
            SetDisplay("P L A Y");
            if (dvdHead) Send(dvdHead->Owner(), msg::OnLinkedMovement, e);
        } else {
            // Disc time grows by fixed steps here and during the first two seconds of NEXT or
            // PREV, so it stands still in PAUSE and while the play title shows.
            discTime += step;
            SetDisplay(TimeText(discTime));
        }
    } else if (state == "PAUSE") {
        SetDisplay(e < kHeadSeconds ? "P A U S E" : TimeText(discTime));
    } else if (state == "NEXT" || state == "PREV") {
        if (e < kHeadSeconds) {
            SetDisplay(state == "NEXT" ? "N E X T" : "P R E V");
            discTime += step;
        } else {
            buttonTime = 0;
            state = "PLAY";
        }
    }
}

}  // namespace tf
