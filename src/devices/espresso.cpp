/*
 * Turns touches, valve angles and part removals into flow, light and pump sound. A touch flips a
 * button's isOn, starts a coroutine that blinks the light and counts the time, and locks the other
 * buttons by message. Espresso and water share Run, which also ends the flow; steam has its own
 * Light, whose end leaves the steam on. Handlers change the flags directly, and a coroutine
 * already going notices at its next check. The cup takes no messages: at every physics step it
 * reads isOn of the espresso buttons and its own tilt.
 */
#include "devices/espresso.h"

#include <algorithm>

#include "devices/device_sound.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/render/material.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(EspressoShot);
TF_BEHAVIOUR(WaterShot);
TF_BEHAVIOUR(SteamShot);
TF_BEHAVIOUR(EspressoPower);
TF_BEHAVIOUR(PortaFilter);
TF_BEHAVIOUR(SteamWand);
TF_BEHAVIOUR(CoffeeCup);

namespace {

constexpr float kPumpStepSeconds = 0.25f;  // from the button's click to the pump
constexpr float kValveOpenDegrees = 5;

void SetFirstTexture(const Behaviour& b, const AssetRef<Texture>& texture) {
    if (!texture) return;
    MeshRenderer* r = b.Owner().GetBehaviour<MeshRenderer>();
    if (Material* m = r ? r->MutableMaterial(0) : nullptr) m->SetMainTexture(texture.data);
}

// The part unlocked into a slide that pulls down `distance` and off.
void MakeDownwardSlide(Disassemble& part, float distance) {
    // The turn is cleared so that only the downward pull is left; the progress is reset last, once
    // the new constraint is in place.
    part.rotationDirection = Vec3(0);
    part.rotationMandatory = false;
    part.rotationAngle = 0;
    part.constrainDirection = Vec3(0, -1, 0);
    part.constrainDistance = distance;
    part.constrainMandatory = true;
    part.ResetProgressTransform();
}

// Empty without an object or a collider, and CoffeeCup then does not fill.
std::optional<Bounds> ColliderBounds(const SceneObject* object) {
    if (!object) return std::nullopt;
    const Collider* c = object->GetBehaviourInChildren<Collider>(true);
    if (!c) return std::nullopt;
    return c->Bounds();
}

}  // namespace

// ---- the buttons' common part ------------------------------------------------------------

void EspressoButton::Reflect(TypeBuilder& t) {
    t.Field<&EspressoButton::portafilterTargets>("portafilterTargets");
    t.Field<&EspressoButton::prereqEspressos>("prereqEspressos");
    t.Field<&EspressoButton::otherButtons>("otherButtons");
    t.Field<&EspressoButton::extractionTime>("extractionTime");
    t.Field<&EspressoButton::offButtons>("offButtons");
    t.Field<&EspressoButton::onButtons>("onButtons");
    t.Field<&EspressoButton::onSoundClip>("onSoundClip");
    t.Field<&EspressoButton::pumpSoundClip>("pumpSoundClip");
    t.Field<&EspressoButton::offSoundClip>("offSoundClip");
    t.Field<&EspressoButton::emitterName>("emitterName");
    t.Handler<&EspressoButton::OnButtonEnable>(msg::OnButtonEnable);
}

void EspressoButton::Start() {
    pumpAudioSrc = MakeLoopSource(*this, pumpSoundClip, "Pump sound");
}

void EspressoButton::Destroyed() {
    if (AudioSource* source = pumpAudioSrc.Get()) GetScene().Destroy(source->Owner());
}

// Walks outwards to the first gap. With outlets A, B, C in place it returns C; with C taken off,
// the step at B sees that and returns B. Null entries are skipped, and a null next entry does not
// count as a gap.
Disassemble* EspressoButton::CurrentOutlet() const {
    Disassemble* last = nullptr;
    for (std::size_t i = 0; i < portafilterTargets.size(); ++i) {
        Disassemble* here = portafilterTargets[i].Get();
        if (!here) continue;
        last = here;
        if (i + 1 < portafilterTargets.size()) {
            const Disassemble* next = portafilterTargets[i + 1].Get();
            if (next && next->GetDisassembled()) return here;
        }
    }
    return last;
}

// Locking a button during its run also ends that run, because KeepBlinking tests canOn.
void EspressoButton::OnButtonEnable(bool enable) {
    canOn = enable;
    if (enableShowsLight_) SetTexture(enable ? onButtons : offButtons);
}

void EspressoButton::SetTexture(const AssetRef<Texture>& texture) {
    SetFirstTexture(*this, texture);
}

bool EspressoButton::AnyPrerequisiteOff() const {
    return std::any_of(prereqEspressos.begin(), prereqEspressos.end(),
                       [](const Ref<Disassemble>& p) { return p && p->GetDisassembled(); });
}

// The stop covers all outlets because the current one may have changed since the last call; an
// outlet played earlier would otherwise go on emitting. Calling again with the same `flow`
// therefore moves the flow to the new outlet.
void EspressoButton::RouteFlow(bool flow) {
    auto named = [&](ParticleSystem* p) {
        return emitterName.empty() || p->Owner().Name() == emitterName;
    };
    for (const Ref<Disassemble>& target : portafilterTargets) {
        if (!target) continue;
        for (ParticleSystem* p : target->Owner().GetBehavioursInChildren<ParticleSystem>(true))
            if (named(p)) p->Stop();
    }
    Disassemble* outlet = CurrentOutlet();
    if (!outlet || !flow) return;
    for (ParticleSystem* p : outlet->Owner().GetBehavioursInChildren<ParticleSystem>(true))
        if (named(p)) p->Play();
}

// The button skips itself: a start would otherwise clear its own canOn, and KeepBlinking would end
// the run.
void EspressoButton::TellOthers(bool enable) {
    for (const Ref<SceneObject>& other : otherButtons)
        if (other && other.Get() != &Owner()) Send(other, msg::OnButtonEnable, enable);
}

// Does nothing when the pump is already in the wanted state, so UpdateSteam can call it for each
// knob message.
void EspressoButton::PlayPump(bool play) {
    AudioSource* pump = pumpAudioSrc.Get();
    if (!pump) return;
    if (play && !pump->IsPlaying()) pump->Play();
    if (!play && pump->IsPlaying()) pump->Pause();
}

bool EspressoButton::KeepBlinking(const char* label) const {
    const bool more = currentTime < extractionTime && isOn && canOn;
    if (more) Log::Trace(std::string(label) + Log::Number(currentTime));
    return more;
}

// A touch off and on again between two checks leaves the going run in place with its time kept;
// the newly started Run returns at once.
Sequence EspressoButton::Run(const char* label) {
    // One run at a time: a running one sees the change at its next step. (Its time counts
    // from 0 during the first second, so the flag, not the time, tells.)
    if (running) co_return;
    running = true;
    AudioSource* pump = pumpAudioSrc.Get();
    if (isOn && onSoundClip && pump) {
        PlayOnceAt(*this, onSoundClip, "Button On sound");
        co_await seconds(kPumpStepSeconds);
        // A touch may have turned the button off during the wait, so isOn is tested again.
        if (isOn) PlayPump(true);
    }
    while (KeepBlinking(label)) {
        // Dark first and lit second, so a finished run leaves the light on, as OnButtonEnable does
        // for a ready button.
        SetTexture(offButtons);
        co_await seconds(0.5f);
        SetTexture(onButtons);
        co_await seconds(0.5f);
        currentTime += 1;
    }
    // Clearing isOn makes the next touch a start even when the time ran out, and clearing the time
    // gives that start a full run.
    currentTime = 0;
    isOn = false;
    RouteFlow(false);
    if (offSoundClip && pumpAudioSrc) {
        PlayPump(false);
        PlayOnceAt(*this, offSoundClip, "Button Off sound");
    }
    running = false;
    // Both the espresso and the water button unlock the others when their run ends.
    if (!disassembled) TellOthers(true);
}

// ---- espresso ----------------------------------------------------------------------------

void EspressoShot::Reflect(TypeBuilder& t) {
    EspressoButton::Reflect(t);
    t.Handler<&EspressoShot::OnTouch>(msg::OnTouch);
    t.Handler<&EspressoShot::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

// The flow follows the touch at once, while light and pump follow in Run. On a turn-off the run
// already going does the ending.
void EspressoShot::OnTouch() {
    if (!canOn) return;
    isOn = !isOn;
    RouteFlow(isOn);
    StartSequence(Run("espresso shot: "));
    TellOthers(!isOn);  // the others are locked while this one runs
}

void EspressoShot::OnLinkedDisassemble(DisassembleState state) {
    if (state != DisassembleState::Disassembled) return;
    if (AnyPrerequisiteOff()) {
        isOn = false;
        canOn = false;
        currentTime = 0;
        disassembled = true;
        SetTexture(offButtons);
    }
    RouteFlow(isOn);  // re-chooses the outlet and stops what should not flow
    // With the button off and no run going, the blinking is skipped and just the closing part of
    // Run is carried out.
    StartSequence(Run("espresso shot: "));
}

// ---- hot water ---------------------------------------------------------------------------

void WaterShot::Reflect(TypeBuilder& t) {
    EspressoButton::Reflect(t);
    t.Handler<&WaterShot::OnTouch>(msg::OnTouch);
    t.Handler<&WaterShot::OnLinkedRotation>(msg::OnLinkedRotation);
    t.Handler<&WaterShot::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

// No flow is routed here: the valve's messages start the water, and the end of Run stops it.
void WaterShot::OnTouch() {
    if (!canOn) return;
    isOn = !isOn;
    StartSequence(Run("water shot: "));
    TellOthers(!isOn);
}

// Only a crossing of 5 degrees changes the flow: 4 to 6 opens it, 6 to 9 does nothing, and exactly
// 5 counts as shut.
void WaterShot::OnLinkedRotation(float valveAngle) {
    if (!isOn || !IsFinite(valveAngle)) return;
    const bool open = valveAngle > kValveOpenDegrees;
    if (open == shootWater) return;
    shootWater = open;
    UpdateWater();
}

void WaterShot::OnLinkedDisassemble() {
    if (AnyPrerequisiteOff()) {
        isOn = false;
        canOn = false;
        shootWater = false;
        disassembled = true;
        SetTexture(offButtons);
    }
    UpdateWater();
    StartSequence(Run("water shot: "));
}

void WaterShot::UpdateWater() {
    RouteFlow(isOn && shootWater);
}

// ---- steam -------------------------------------------------------------------------------

void SteamShot::Reflect(TypeBuilder& t) {
    EspressoButton::Reflect(t);
    t.Handler<&SteamShot::OnTouch>(msg::OnTouch);
    t.Handler<&SteamShot::OnLinkedRotation>(msg::OnLinkedRotation);
    t.Handler<&SteamShot::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void SteamShot::OnTouch() {
    if (!canOn) return;
    isOn = !isOn;
    if (onSoundClip && offSoundClip && pumpAudioSrc)
        PlayOnceAt(*this, isOn ? onSoundClip : offSoundClip, "Button On sound");
    StartSequence(Light());
    // OnLinkedRotation records the knob even while the button is off, so a knob already standing
    // at 30 degrees gives steam with this touch.
    shootWater = knobAngle > kValveOpenDegrees;
    UpdateSteam();
    TellOthers(!isOn);
}

// Blinks like Run, but lit first and dark second, so the light ends dark. It leaves isOn set and
// does not unlock the other buttons; the touch that turns the steam off does that.
Sequence SteamShot::Light() {
    if (running) co_return;
    running = true;
    while (KeepBlinking("water shot: ")) {
        SetTexture(onButtons);
        co_await seconds(0.5f);
        SetTexture(offButtons);
        co_await seconds(0.5f);
        currentTime += 1;
    }
    currentTime = 0;  // only the blinking stops: the steam goes on while the button is on
    running = false;
}

void SteamShot::OnLinkedRotation(float valveAngle) {
    if (!IsFinite(valveAngle)) return;
    knobAngle = valveAngle;
    shootWater = valveAngle > kValveOpenDegrees;
    UpdateSteam();
}

void SteamShot::OnLinkedDisassemble() {
    if (AnyPrerequisiteOff()) {
        isOn = false;
        canOn = false;
        shootWater = false;
        disassembled = true;
        PlayPump(false);
        SetTexture(offButtons);
    }
    UpdateSteam();
}

// The pump follows the flow here, so closing the knob pauses it although the button stays on; in
// Run it follows the run instead.
void SteamShot::UpdateSteam() {
    const bool flow = isOn && shootWater;
    RouteFlow(flow);
    PlayPump(flow);
}

// ---- the light, the portafilter and the wand --------------------------------------------

void EspressoPower::Reflect(TypeBuilder& t) {
    t.Field<&EspressoPower::offButtons>("offButtons");
    t.Handler<&EspressoPower::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void EspressoPower::OnLinkedDisassemble(DisassembleState state) {
    if (state == DisassembleState::Disassembled) SetFirstTexture(*this, offButtons);
}

void PortaFilter::Reflect(TypeBuilder& t) {
    t.Field<&PortaFilter::pullDistance>("pullDistance");
    t.Handler<&PortaFilter::OnLinkedRotation>(msg::OnLinkedRotation);
}

void PortaFilter::Start() {
    dis = GetBehaviour<Disassemble>();
}

void PortaFilter::OnLinkedRotation(float angle) {
    Disassemble* part = dis.Get();
    // The negated test also refuses NaN, which `angle < 45` would let through.
    if (!part || part->GetDisassembled() || !(angle >= 45)) return;
    // No turn and a positive distance is the state MakeDownwardSlide leaves. Without this test
    // each further angle message would reset the progress of the pull.
    if (part->rotationAngle == 0 && part->constrainDistance > 0) return;  // unlocked already
    MakeDownwardSlide(*part, pullDistance);
}

void SteamWand::Reflect(TypeBuilder& t) {
    t.Field<&SteamWand::pullDistance>("pullDistance");
    t.Handler<&SteamWand::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void SteamWand::Start() {
    dis = GetBehaviour<Disassemble>();
}

void SteamWand::OnLinkedDisassemble(DisassembleState state) {
    Disassemble* part = dis.Get();
    if (state != DisassembleState::Disassembled || !part || part->GetDisassembled()) return;
    MakeDownwardSlide(*part, pullDistance);
    part->disassembleOnExceedConstraint = true;
}

// ---- the cup -----------------------------------------------------------------------------

void CoffeeCup::Reflect(TypeBuilder& t) {
    t.Field<&CoffeeCup::singleShotButton>("singleShotButton");
    t.Field<&CoffeeCup::doubleShotButton>("doubleShotButton");
    t.Field<&CoffeeCup::coffee>("coffee");
    t.Field<&CoffeeCup::targetCollider>("targetCollider");
    t.Field<&CoffeeCup::cupUpAxis>("cupUpAxis");
    t.Field<&CoffeeCup::coffeeSplash>("coffeeSplash");
    t.Field<&CoffeeCup::splashSoundClip>("splashSoundClip");
    t.Field<&CoffeeCup::riseScale>("riseScale");
}

void CoffeeCup::Start() {
    if (SceneObject* c = coffee.Get()) oriCoffeePosition = c->GetTransform().LocalPosition();
}

void CoffeeCup::ShowCoffee(bool show) {
    if (SceneObject* c = coffee.Get())
        for (MeshRenderer* r : c->GetBehavioursInChildren<MeshRenderer>(true))
            r->SetEnabled(show);
}

// Filling needs the cup less than 90 degrees from upright and spilling needs it more, so one step
// never does both. The spill test stands outside the button test so that a cup also spills when no
// button is on.
void CoffeeCup::FixedUpdate() {
    const EspressoShot* single = singleShotButton.Get();
    const EspressoShot* dbl = doubleShotButton.Get();
    const bool singleOn = single && single->isOn;
    const bool doubleOn = dbl && dbl->isOn;
    const Vec3 up = GetTransform().TransformDirection(cupUpAxis);
    if (singleOn || doubleOn) {
        std::optional<Bounds> zone = ColliderBounds(targetCollider.Get());
        std::optional<Bounds> cup = ColliderBounds(&Owner());
        // The limit is tested before the step is added, so the volume can end one step above it.
        // From empty, the single button takes about 970 steps (0.485 / 0.0005) and the double
        // about 1940; with both on, the single step is used.
        if (zone && cup && Intersects(*zone, *cup) && glm::dot(up, kUp) > 0 &&
            volume <= kMaxVolume) {
            ShowCoffee(true);
            const float step = singleOn ? kSingleStep : kDoubleStep;
            // The surface rises along its own z: with riseScale 0.1, a step of 0.0005 lifts it by
            // 0.00005.
            if (SceneObject* c = coffee.Get())
                c->GetTransform().Translate(Vec3(0, 0, step * riseScale), Space::Self);
            volume += step;
        }
    }
    if (volume > 0 && glm::dot(up, -kUp) > 0) {
        if (const SceneObject* splash = coffeeSplash.Get()) {
            const Transform& st = splash->GetTransform();
            SceneObject& copy = GetScene().Instantiate(*splash, st.Position(), st.Rotation());
            copy.SetActive(true);
            for (ParticleSystem* p : copy.GetBehavioursInChildren<ParticleSystem>(true))
                p->Play();
            copy.SetParent(&Owner(), true);
        }
        ShowCoffee(false);
        if (SceneObject* c = coffee.Get()) c->GetTransform().SetLocalPosition(oriCoffeePosition);
        // Makes the spill happen once per filling; otherwise each further step upside down would
        // add another splash.
        volume = 0;
        PlayOnceAt(*this, splashSoundClip, "Splash sound");
    }
}

}  // namespace tf
