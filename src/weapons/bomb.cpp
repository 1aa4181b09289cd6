/*
 * Runs a blast as one sequence, started by a message or, on a bomb with bombTrigger set, by the
 * middle mouse button. After the delay it collects the colliders in reach, starts the effects and
 * the sound, hides the bomb and then informs the hit objects one collider per frame. The bomb has
 * to outlive that loop, so it is detached and made invisible first and destroyed last. exploding_
 * keeps a second blast from starting meanwhile.
 */
#include "weapons/bomb.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/game_manager.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(Bomb);

namespace {

constexpr int kMiddleButton = 2;
constexpr std::uint32_t kGroundMask = 1u << 2;

// Switches an effect copy on after a delay. It lives on its own object, so that the
// effect starts even when the bomb is gone by then.
class DelayedEffect : public Behaviour {
public:
    Ref<SceneObject> effect;
    float delay = 0;
    void Start() override { StartSequence(Run()); }
    static void Reflect(TypeBuilder&) {}

private:
    // The waiting object removes itself in any case; an effect destroyed during the delay reads as
    // null and is skipped.
    Sequence Run() {
        co_await seconds(delay);
        if (SceneObject* e = effect.Get()) e->SetActive(true);
        GetScene().Destroy(Owner());
    }
};

// Gives up to six significant digits; an infinite distance, logged when no ground is found,
// becomes "inf".
std::string ShortNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

void BombExplosion::Reflect(RecordBuilder& r) {
    r.Field<&BombExplosion::delay>("delay");
    r.Field<&BombExplosion::explosion>("explosion");
}

void Bomb::Reflect(TypeBuilder& t) {
    t.Field<&Bomb::radius>("radius");
    t.Field<&Bomb::power>("power");
    t.Field<&Bomb::slowMotion>("slowMotion");
    t.Field<&Bomb::under>("under");
    t.Field<&Bomb::explosionPos>("explosionPos");
    t.Field<&Bomb::bombSoundClip>("bombSoundClip");
    t.Field<&Bomb::bombExplosions>("bombExplosions");
    t.Field<&Bomb::bombDelay>("bombDelay");
    t.Field<&Bomb::explosionGroundOffset>("explosionGroundOffset");
    t.Field<&Bomb::bombTrigger>("bombTrigger");
    t.Field<&Bomb::syncExplosion>("syncExplosion");
    t.Handler<&Bomb::OnBomb>(msg::OnBomb);
}

// Goes up one level at most: a collider's object without Disassemble yields its parent, unchecked,
// and null if it has none. Explosion skips a null target.
SceneObject* Bomb::FindHitTargetTransform(SceneObject* colliderObject) {
    if (!colliderObject) return nullptr;
    if (colliderObject->GetBehaviour<Disassemble>()) return colliderObject;
    return colliderObject->Parent();
}

void Bomb::OnBomb() {
    if (exploding_) return;
    StartSequence(Explosion());
}

void Bomb::Update() {
    if (!bombTrigger || exploding_) return;
    if (!GetScene().Service<Input>().GetMouseButton(kMiddleButton)) return;
    // Cleared before the sequence starts, because Explosion gives up when it finds the trigger
    // still set after the delay.
    bombTrigger = false;
    StartSequence(Explosion());
}

// Lifts the effect where the bomb is close to the ground, and adds the distance between template
// and bomb. With explosionGroundOffset 2 and ground 0.5 below, the lift is 1.5; at 2 or more it is
// 0. No ground counts as infinitely far, so it gives no lift either.
Vec3 Bomb::GetGroundOffset(const SceneObject& effectTemplate) const {
    const Vec3 at = GetTransform().Position();
    const auto hit = GetScene().Service<PhysicsWorld>().Raycast(at, -kUp, kUnlimited, kGroundMask);
    const float d = hit ? hit->distance : std::numeric_limits<float>::infinity();
    Log::Trace("bomb ground distance: " + ShortNumber(d));
    const float lift = d < explosionGroundOffset ? explosionGroundOffset - d : 0;
    return kUp * (lift + glm::distance(effectTemplate.GetTransform().Position(), at));
}

// Leaves lastCopy at the copy of the last usable entry in list order, even a delayed one, and
// untouched if there is none.
void Bomb::StartEffects(Ref<SceneObject>& lastCopy) {
    if (bombExplosions.empty())
        Log::Error("Bomb on " + Owner().Path() + " has no bombExplosions: the blast shows nothing");
    Scene& scene = GetScene();
    const Vec3 at = GetTransform().Position();
    for (const BombExplosion& entry : bombExplosions) {
        const SceneObject* effect = entry.explosion.Get();
        if (!effect) {
            Log::Error("Bomb on " + Owner().Path() + ": an entry of bombExplosions has no effect");
            continue;
        }
        SceneObject& copy = scene.Instantiate(*effect, at + GetGroundOffset(*effect),
                                              effect->GetTransform().LocalRotation());
        // Takes over the template's overall scale, including that of its parents, and not just its
        // local one.
        copy.GetTransform().SetLocalScale(effect->GetTransform().LossyScale());
        if (entry.delay > 0) {
            copy.SetActive(false);
            SceneObject& waiter = scene.CreateObject("Bomb effect delay");
            DelayedEffect& d = waiter.AddBehaviour<DelayedEffect>();
            d.effect = &copy;
            d.delay = entry.delay;
        } else {
            copy.SetActive(true);
        }
        lastCopy = &copy;
    }
}

Sequence Bomb::Explosion() {
    exploding_ = true;
    if (bombDelay > 0) co_await seconds(bombDelay);
    // A bomb waiting for its mouse button ends a blast started by message here, and is ready to be
    // triggered again.
    if (bombTrigger) {
        exploding_ = false;
        co_return;
    }
    Scene& scene = GetScene();
    // Read after the delay, so a bomb that moved in the meantime explodes where it is now.
    explosionPos = GetTransform().Position();
    explodingObjects.clear();
    for (Collider* c : scene.Service<PhysicsWorld>().OverlapSphere(explosionPos, radius))
        explodingObjects.emplace_back(c);

    // The field acts as a switch only; the rate comes from the player's setting.
    if (slowMotion > 0) scene.SetTimeScale(GameManager::GetInstance().GetSlowMotion());

    Ref<SceneObject> lastCopy;
    StartEffects(lastCopy);
    if (bombSoundClip) {
        SceneObject& sound = PlayClipAt(scene, *bombSoundClip.data, explosionPos, "Bomb sound");
        if (AudioSource* source = sound.GetBehaviour<AudioSource>()) source->priority = 0;
    }

    // Without a parent the bomb is not destroyed along with the object it was attached to while
    // the sequence still runs.
    Owner().SetParent(nullptr, true);
    for (MeshRenderer* r : Owner().GetBehavioursInChildren<MeshRenderer>(true))
        r->SetEnabled(false);

    Ref<ParticleSystem> effect;
    if (SceneObject* copy = lastCopy.Get()) {
        // Inactive objects are searched too, since a delayed copy is still switched off.
        effect = copy->GetBehaviourInChildren<ParticleSystem>(true);
        if (!effect)
            Log::Error("Bomb on " + Owner().Path() + ": the effect " + copy->Name() +
                       " has no particle system");
    }
    const double start = scene.GetTime().realTime;
    const std::size_t total = explodingObjects.size();
    std::size_t j = 0;
    // Ties the effect's progress to the colliders handled: with 4 of them and a duration of 2, it
    // is put at 0, 0.5, 1 and 1.5. It is called only from the loop over the colliders, so total is
    // not zero there.
    auto syncStep = [&] {
        ParticleSystem* e = effect.Get();
        if (!syncExplosion || !e) return;
        // Held where the blast has got to: its own clock does not run meanwhile.
        e->Simulate(e->duration * static_cast<float>(j) / static_cast<float>(total));
        e->SetEnabled(false);
        ++j;
    };
    // By index, and on a copy: a receiver may change the bomb's list.
    const std::vector<Ref<Collider>> caught = explodingObjects;
    for (const Ref<Collider>& ref : caught) {
        Collider* c = ref.Get();
        if (!c) {
            syncStep();
            continue;
        }
        if (SceneObject* target = FindHitTargetTransform(&c->Owner())) {
            const Ref<Bomb> self(this);
            Send(target, msg::OnPreExplode, std::span<const Ref<Collider>>(caught));
            // Receivers of the first message may have destroyed the target or the bomb, so both
            // are checked before the second one goes out.
            if (target->IsAlive() && self) Send(target, msg::OnExplode, self);
        }
        syncStep();
        // Spreads the work over frames; colliders that are already gone take the branch above and
        // cost no frame.
        co_await next_frame();
    }
    // Lets an effect that was held by syncStep run on by its own clock.
    if (ParticleSystem* e = effect.Get()) e->SetEnabled(true);
    Log::Trace("Total explosion " + ShortNumber((scene.GetTime().realTime - start) * 1000) + " ms");
    scene.Destroy(Owner());
}

}  // namespace tf
