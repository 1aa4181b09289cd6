/*
 * Runs the water effects: a vessel that fills and spills, splashes where bodies enter, fog below
 * the surface and a flickering caustics texture. The four behaviours work independently. Liquid
 * moves a visible body along with its volume on each physics step. Splash borrows sound emitters
 * from a pool that the scene's splashing waters share, and each must come back for the next
 * splash. WaterFog saves the scene's look in Start and from then on switches between it and its
 * own underwater look after each frame's updates.
 */
#include "devices/water.h"

#include <cmath>

#include "devices/device_sound.h"
#include "messaging/messages.h"
#include "parts/disassemble_state.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/particles.h"
#include "platform/render/projector.h"
#include "platform/render/renderer.h"
#include "platform/render/water.h"

namespace tf {

TF_BEHAVIOUR(Liquid);
TF_BEHAVIOUR(Splash);
TF_BEHAVIOUR(WaterFog);
TF_BEHAVIOUR(CausticsAnimator);

namespace {

const Collider* ColliderOf(const SceneObject* object) {
    return object ? object->GetBehaviourInChildren<Collider>(true) : nullptr;
}

// Tests the axis-aligned box, edges included, not the collider's true shape: a point near the
// corner of a round or turned collider's box counts as inside.
bool Contains(const Bounds& b, Vec3 p) {
    const Vec3 lo = b.Min(), hi = b.Max();
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

bool InsideAny(const std::vector<Ref<Collider>>& colliders, Vec3 p) {
    for (const Ref<Collider>& c : colliders)
        if (c && Contains(c->Bounds(), p)) return true;
    return false;
}

// Switches the renderers instead of the object, so a hidden liquid can still be moved and scaled.
void ShowRenderers(const SceneObject& root, bool shown) {
    for (MeshRenderer* r : root.GetBehavioursInChildren<MeshRenderer>(true))
        r->SetEnabled(shown);
}

void PlayAll(SceneObject& object) {
    for (ParticleSystem* p : object.GetBehavioursInChildren<ParticleSystem>(true))
        p->Play();
}

}  // namespace

// ---- Liquid ------------------------------------------------------------------------------

void Liquid::Reflect(TypeBuilder& t) {
    t.Field<&Liquid::liquid>("liquid");
    t.Field<&Liquid::cupUpAxis>("cupUpAxis");
    t.Field<&Liquid::liquidSplashSystem>("liquidSplashSystem");
    t.Field<&Liquid::splashSoundClip>("splashSoundClip");
    t.Field<&Liquid::canOn>("canOn");
    t.Field<&Liquid::targetCollider>("targetCollider");
    t.Field<&Liquid::maxVolume>("maxVolume");
    t.Field<&Liquid::minVolume>("minVolume");
    t.Field<&Liquid::fillRate>("fillRate");
    t.Field<&Liquid::scaleRate>("scaleRate");
    t.Field<&Liquid::liquidListeners>("liquidListeners");
    t.Field<&Liquid::volume>("volume");
    t.Field<&Liquid::isOn>("isOn");
    t.Handler<&Liquid::OnLinkedTouch>(msg::OnLinkedTouch);
}

// Spill returns the body to this pose, so it has to be read before the first fill moves it.
void Liquid::Start() {
    if (const SceneObject* body = liquid.Get()) {
        oriPosition_ = body->GetTransform().LocalPosition();
        oriScale_ = body->GetTransform().LocalScale();
    }
}

void Liquid::OnLinkedTouch(bool on) {
    if (canOn) isOn = on;
}

// `sign` 1 asks whether the opening faces up, -1 whether it faces down. A cup lying exactly on its
// side gives 0 and passes neither test, so it does not fill or spill.
bool Liquid::Upright(float sign) const {
    return glm::dot(GetTransform().TransformDirection(cupUpAxis), kUp * sign) > 0;
}

// No target set means no stream is required. A target that is set but has no collider gives false,
// and the vessel does not fill.
bool Liquid::UnderStream() const {
    if (!targetCollider) return true;
    const Collider* stream = ColliderOf(targetCollider.Get());
    const Collider* own = ColliderOf(&Owner());
    return stream && own && Intersects(stream->Bounds(), own->Bounds());
}

void Liquid::ShowLiquid(bool shown) {
    if (const SceneObject* body = liquid.Get()) ShowRenderers(*body, shown);
}

void Liquid::FixedUpdate() {
    if (isOn && UnderStream() && Upright(1)) FillOnce();
    // Independent of isOn: a vessel turned over spills with the tap shut too.
    if (liquid && volume > 0 && Upright(-1)) Spill();
}

// The rates are amounts per physics step, and a negative sum drains. The limit is tested before
// adding, so the last step may overshoot: with a maximum of 1 and steps of 0.3 the volume ends at
// 1.2.
void Liquid::FillOnce() {
    if (volume > maxVolume) return;
    const bool wasBelow = volume < minVolume;
    // Below the least it stays hidden; a filling one goes on rising unseen until it shows
    // (a spilled tank refills), a draining one has nothing left to lose.
    ShowLiquid(!wasBelow);
    // Returns before the body moves, or a drained one would go on sinking out of sight.
    if (wasBelow && fillRate + scaleRate <= 0) return;
    if (SceneObject* body = liquid.Get()) {
        Transform& t = body->GetTransform();
        t.Translate(Vec3(0, fillRate, 0), Space::Self);
        if (scaleRate != 0) {
            Vec3 s = t.LocalScale();
            s.y += scaleRate;
            t.SetLocalScale(s);
        }
    }
    volume += fillRate + scaleRate;
    if (volume < minVolume) {
        ShowLiquid(false);
        // Tells the listeners only on the step that crosses the minimum. With a minimum of 0.1 and
        // steps of -0.1, going from 0.15 to 0.05 sends the message; on the next step wasBelow is
        // true and nothing is sent.
        if (!wasBelow)
            SendToListeners(liquidListeners, msg::OnLinkedDisassemble,
                            DisassembleState::Disassembled);
    } else if (wasBelow) {
        ShowLiquid(true);
    }
}

void Liquid::Spill() {
    if (const SceneObject* splash = liquidSplashSystem.Get()) {
        const Transform& st = splash->GetTransform();
        SceneObject& copy = GetScene().Instantiate(*splash, st.Position(), st.Rotation());
        // The original is only a template and may be inactive, so the copy is switched on before
        // its particles play.
        copy.SetActive(true);
        PlayAll(copy);
    }
    ShowLiquid(false);
    if (SceneObject* body = liquid.Get()) {
        body->GetTransform().SetLocalPosition(oriPosition_);
        body->GetTransform().SetLocalScale(oriScale_);
    }
    // FixedUpdate spills only above 0, so this keeps a vessel held upside down from spilling again
    // on the next step.
    volume = 0;
    PlayOnceAt(*this, splashSoundClip, "Splash sound");
}

// ---- Splash ------------------------------------------------------------------------------

void SplashSounds::Fill(Scene& scene) {
    // Runs once for each Splash that starts. Slots already holding a source are skipped, so
    // further waters share the same emitters instead of adding more.
    for (Ref<AudioSource>& slot : audioSources) {
        if (slot) continue;
        SceneObject& holder = scene.CreateObject("Collision sound");
        AudioSource& source = holder.AddBehaviour<AudioSource>();
        source.playOnAwake = false;
        source.priority = 0;
        source.rolloffMode = AudioRolloff::Linear;
        source.spatialBlend = 1;
        slot = Ref<AudioSource>(&source);
    }
}

// An emitter without a clip is free; there is no other mark. Null means that all are in use.
AudioSource* SplashSounds::Free() const {
    for (const Ref<AudioSource>& slot : audioSources)
        if (AudioSource* s = slot.Get(); s && !s->clip) return s;
    return nullptr;
}

void Splash::Reflect(TypeBuilder& t) {
    t.Field<&Splash::collisionSound>("collisionSound");
    t.Field<&Splash::collisionRolloffMode>("collisionRolloffMode");
    t.Field<&Splash::splashThreshold>("splashThreshold");
    t.Field<&Splash::rippleTemplate>("rippleTemplate");
    t.Field<&Splash::splashSystemTemplate>("splashSystemTemplate");
    t.Field<&Splash::rippleSystemTemplate>("rippleSystemTemplate");
    t.Field<&Splash::effectLifetime>("effectLifetime");
    t.Handler<&Splash::OnTriggerEnter>(events::TriggerEnter);
}

void Splash::Start() {
    GetScene().Service<SplashSounds>().Fill(GetScene());
}

void Splash::OnTriggerEnter(Ref<Collider> other) {
    const Collider* c = other.Get();
    if (!c) return;
    const Rigidbody* body = c->Owner().GetBehaviourInParent<Rigidbody>();
    // The vertical speed is read at the moment of contact and handed over as a number. A collider
    // with no Rigidbody on it or above it makes no splash.
    if (body) StartSequence(SplashAt(other, body->Velocity().y));
}

void Splash::CloneEffect(const Ref<SceneObject>& original, Vec3 at, bool play) {
    const SceneObject* o = original.Get();
    if (!o) return;
    SceneObject& copy = GetScene().Instantiate(*o, at, o->GetTransform().Rotation());
    copy.SetActive(true);
    if (play) PlayAll(copy);
    // With a lifetime of 0 or less the copy is left in the scene.
    if (effectLifetime > 0) GetScene().Destroy(copy, effectLifetime);
}

namespace {

// Gives a pool emitter back (no clip, its resting name) however the splash ends: played
// out, or dropped with the water that made it.
struct EmitterLoan {
    Ref<AudioSource> source;
    ~EmitterLoan() {
        if (AudioSource* s = source.Get()) {
            s->Stop();
            // Clearing the clip is what makes Free offer this emitter again.
            s->clip = {};
            s->Owner().SetName("Splash sound");
        }
    }
};

}  // namespace

Sequence Splash::SplashAt(Ref<Collider> other, float hit) {
    // The sign is dropped, so a body rising through the surface splashes as well. With a threshold
    // of 2, a speed of -3 splashes and exactly -2 does not. Without a collision sound the visible
    // effects are skipped too.
    if (!collisionSound || !(std::abs(hit) > splashThreshold) || !other) co_return;
    const Vec3 p = other->Owner().GetTransform().Position();
    const Collider* own = ColliderOf(&Owner());
    // The effects sit on top of the water's box, above or below the body's own position; the sound
    // is placed at the body itself.
    const float top = own ? own->Bounds().Max().y : GetTransform().Position().y;
    const Vec3 at(p.x, top, p.z);
    CloneEffect(rippleTemplate, at, false);
    CloneEffect(splashSystemTemplate, at, true);
    CloneEffect(rippleSystemTemplate, at, true);

    AudioSource* source = GetScene().Service<SplashSounds>().Free();
    // With the pool used up the splash is still seen, just not heard.
    if (!source) co_return;
    // Taken before the clip is set and kept in the sequence's frame, so the emitter is handed back
    // even if the sequence is dropped during the wait below.
    EmitterLoan loan{Ref<AudioSource>(source)};
    source->Owner().SetName("Splash sound " + Owner().Name());
    source->GetTransform().SetPosition(p);
    source->clip = collisionSound;
    source->rolloffMode = collisionRolloffMode;
    source->Play();
    co_await seconds(collisionSound.data->Length());
}

// ---- WaterFog ----------------------------------------------------------------------------

void WaterFog::Reflect(TypeBuilder& t) {
    t.Field<&WaterFog::waterLevel>("waterLevel");
    t.Field<&WaterFog::waterColliders>("waterColliders");
    t.Field<&WaterFog::subColliders>("subColliders");
    t.Field<&WaterFog::fogMode>("fogMode");
    t.Field<&WaterFog::fogColor>("fogColor");
    t.Field<&WaterFog::fogDensity>("fogDensity");
    t.Field<&WaterFog::fogStartDistance>("fogStartDistance");
    t.Field<&WaterFog::fogEndDistance>("fogEndDistance");
    t.Field<&WaterFog::ambientLight>("ambientLight");
    t.Field<&WaterFog::haloStrength>("haloStrength");
    t.Field<&WaterFog::flareStrength>("flareStrength");
    t.Field<&WaterFog::waters>("waters");
    t.Field<&WaterFog::water4Top>("water4Top");
    t.Handler<&WaterFog::ClearSubColliders>(msg::ClearSubColliders);
}

void WaterFog::Start() {
    sceneLook_ = CurrentFogLook(GetScene().Service<RenderSettings>());
    // LateUpdate sets the listed waters active whenever the viewpoint is not in a sub. Waters that
    // are inactive at the start are dropped here, or it would switch them on.
    std::erase_if(waters, [](const Ref<SceneObject>& w) { return !w || !w->ActiveInHierarchy(); });
}

void WaterFog::LateUpdate() {
    const Vec3 c = GetTransform().Position();
    inSub = false;
    inWater = c.y < waterLevel || InsideAny(waterColliders, c);
    // A sub overrides the water: a point below waterLevel but inside a sub's box counts as dry.
    if (InsideAny(subColliders, c)) {
        inWater = false;
        inSub = true;
    }
    RenderSettings& settings = GetScene().Service<RenderSettings>();
    AudioSource* hum = GetBehaviour<AudioSource>();
    if (inWater) {
        FogLook under;
        under.fog = true;
        under.fogMode = fogMode;
        under.fogColor = fogColor;
        under.fogDensity = fogDensity;
        under.fogStartDistance = fogStartDistance;
        under.fogEndDistance = fogEndDistance;
        under.ambientSkyColor = under.ambientGroundColor = ambientLight;
        under.haloStrength = haloStrength;
        under.flareStrength = flareStrength;
        ApplyFogLook(settings, under);
        if (hum && !hum->IsPlaying()) hum->Play();
    } else {
        if (hum && hum->IsPlaying()) hum->Pause();
        // Written again on each dry frame, so a change made elsewhere to these settings after
        // Start does not last.
        ApplyFogLook(settings, sceneLook_);
    }
    for (const Ref<SceneObject>& w : waters)
        if (SceneObject* o = w.Get()) o->SetActive(!inSub);
    for (const Ref<SceneObject>& top : water4Top)
        if (const SceneObject* o = top.Get()) ShowRenderers(*o, !inWater);
}

// ---- CausticsAnimator --------------------------------------------------------------------

void CausticsAnimator::Reflect(TypeBuilder& t) {
    t.Field<&CausticsAnimator::scaleSpeed>("scaleSpeed");
    t.Field<&CausticsAnimator::minXScale>("minXScale");
    t.Field<&CausticsAnimator::minYScale>("minYScale");
    t.Field<&CausticsAnimator::maxXScale>("maxXScale");
    t.Field<&CausticsAnimator::maxYScale>("maxYScale");
    t.Handler<&CausticsAnimator::FlipFlopX>(msg::FlipFlopX);
    t.Handler<&CausticsAnimator::FlipFlopY>(msg::FlipFlopY);
}

// scaleSpeed holds the seconds between flips, so larger values flicker more slowly. The two axes
// run on separate timers and drift apart when their intervals differ.
void CausticsAnimator::Start() {
    if (!GetBehaviour<Projector>()) return;
    InvokeRepeating("FlipFlopX", 0, scaleSpeed.x);
    InvokeRepeating("FlipFlopY", 0, scaleSpeed.y);
}

void CausticsAnimator::FlipFlopX() {
    if (Projector* p = GetBehaviour<Projector>()) {
        Vec2 s = p->GetMaterial().MainTextureScale();
        // The exact comparison works because the scale was set from these same two values. Any
        // other starting scale goes to the maximum first: with 1 and 1.2, a start at 0.7 gives
        // 1.2, 1, 1.2.
        s.x = s.x == maxXScale ? minXScale : maxXScale;
        p->GetMaterial().SetMainTextureScale(s);
    }
}

void CausticsAnimator::FlipFlopY() {
    if (Projector* p = GetBehaviour<Projector>()) {
        Vec2 s = p->GetMaterial().MainTextureScale();
        s.y = s.y == maxYScale ? minYScale : maxYScale;
        p->GetMaterial().SetMainTextureScale(s);
    }
}

}  // namespace tf
