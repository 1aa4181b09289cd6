/*
 * Shows the local time on a text and on hands, and sounds the quarters and hours. FixedUpdate does
 * this while canOn holds: the display first, then, at a quarter with a chime bell in place, the
 * chime. On the hour it also sets bongs and starts a repeating BingBong, which plays one strike a
 * call, counts down and cancels itself. lastChimeMinute keeps a quarter from sounding again in the
 * many steps of its minute.
 */
#include <string>

#include "devices/device_sound.h"
#include "devices/electronics.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/display/local_time.h"
#include "platform/scene/log.h"
#include "platform/ui/ui_graphics.h"

namespace tf {

TF_BEHAVIOUR(Clock);

namespace {

constexpr int kHourChime = 3;
constexpr float kStrikeDelaySeconds = 5;  // after the hour's chime

bool Assembled(const SceneObject* o) {
    const Disassemble* d = o ? o->GetBehaviour<Disassemble>() : nullptr;
    return d && d->GetDisassembleState() == DisassembleState::Assembled;
}

// Not the opposite of Assembled: an object without a Disassemble gives false to both. So a hand
// needs that part to turn, while a big bell without one can still strike.
bool Off(const SceneObject* o) {
    const Disassemble* d = o ? o->GetBehaviour<Disassemble>() : nullptr;
    return d && d->GetDisassembled();
}

}  // namespace

void Clock::Reflect(TypeBuilder& t) {
    t.Field<&Clock::format>("format");
    t.Field<&Clock::textMesh>("textMesh");
    t.Field<&Clock::minuteHand>("minuteHand");
    t.Field<&Clock::hourHand>("hourHand");
    t.Field<&Clock::secondHand>("secondHand");
    t.Field<&Clock::clockAxis>("clockAxis");
    t.Field<&Clock::chimes>("chimes");
    t.Field<&Clock::chimeBells>("chimeBells");
    t.Field<&Clock::bong>("bong");
    t.Field<&Clock::bigBell>("bigBell");
    t.Field<&Clock::canOn>("canOn");
    t.Handler<&Clock::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
    t.Handler<&Clock::BingBong>(msg::BingBong);
}

void Clock::Start() {
    audioSource = GetBehaviour<AudioSource>();
    const std::string at = "Clock " + Owner().Path() + ": ";
    if (hourHand && minuteHand && !secondHand)
        Log::Error(at + "no secondHand; the second hand is left out");
    if (!chimeBells.empty()) {
        for (int i = 0; i < 4; ++i) {
            if (!Chime(i))
                Log::Error(at + "no chime " + std::to_string(i) + "; that quarter is silent");
        }
        if (!bong) Log::Error(at + "no bong clip; the hours are not struck");
        if (!audioSource) Log::Error(at + "no audio source; the clock is silent");
    }
}

const AudioClip* Clock::Chime(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= chimes.size()) return nullptr;
    return chimes[static_cast<std::size_t>(index)].data.get();
}

void Clock::OnLinkedDisassemble(DisassembleState state) {
    // Only clears canOn; a message that the clock is back together does not set it.
    if (state == DisassembleState::Disassembled) canOn = false;
}

void Clock::FixedUpdate() {
    if (!canOn) return;
    const LocalDateTime now = LocalNow(GetScene());
    if (TextMesh* text = textMesh.Get()) text->text = FormatLocalDateTime(now, format);
    if (hourHand && minuteHand) {
        // At 15:30:00 the hour hand stands at (0.5 + 3) * 30 = 105 degrees and the minute hand at
        // 180.
        const float hour = (now.minute / 60.0f + static_cast<float>(now.hour % 12)) * 30;
        const float minute = (now.second / 60.0f + static_cast<float>(now.minute)) * 6;
        const float second = static_cast<float>(now.second) * 6;
        for (const auto& [hand, angle] :
             {std::pair{hourHand.Get(), hour}, std::pair{minuteHand.Get(), minute},
              std::pair{secondHand.Get(), second}}) {
            // Assembled is false for null, which passes over a missing second hand.
            if (Assembled(hand)) hand->GetTransform().SetLocalRotation(AngleAxis(angle, clockAxis));
        }
    }
    if (now.minute % 15 != 0) return;
    bool bell = false;
    for (const Ref<SceneObject>& b : chimeBells)
        bell = bell || Assembled(b.Get());
    if (!bell) return;
    AudioSource* source = audioSource.Get();
    // A busy source only delays the chime: lastChimeMinute is not set yet, so later steps of the
    // same minute try again.
    if (lastChimeMinute == now.minute || !source || source->IsPlaying()) return;
    if (now.minute == 0) {
        const AudioClip* hourChime = Chime(kHourChime);
        if (hourChime) source->PlayOneShot(*hourChime);
        bongs = now.hour % 12 == 0 ? 12 : now.hour % 12;
        Log::Trace("clock: the hour, " + std::to_string(bongs) + " strikes");
        // Without a strike clip the repeat would have no period: nothing is struck.
        if (bong && bong.data->Length() > 0) {
            // An 8 second chime puts the first strike at 13 seconds; the rest follow one clip
            // length apart.
            const float first = (hourChime ? hourChime->Length() : 0) + kStrikeDelaySeconds;
            InvokeRepeating(msg::BingBong.Text(), first, bong.data->Length());
        }
    } else if (const AudioClip* chime = Chime(now.minute / 15 - 1)) {
        // Minutes 15, 30 and 45 pick chimes 0, 1 and 2.
        source->PlayOneShot(*chime);
        Log::Trace("clock: chime " + std::to_string(now.minute));
    }
    lastChimeMinute = now.minute;
}

void Clock::BingBong() {
    if (!canOn || bongs <= 0 || !bigBell || Off(bigBell.Get()) || !bong) {
        // Strikes still due are dropped; the next hour sets bongs anew.
        CancelInvoke();
        return;
    }
    PlayOnceAt(*this, bong, "Chime sound");
    bongs -= 1;
    Log::Trace("clock: strike, " + std::to_string(bongs) + " to go");
    if (bongs == 0) CancelInvoke();
}

}  // namespace tf
