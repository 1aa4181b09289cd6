/*
 * Turns the contacts of an object into impact sounds played through shared emitters. A contact is
 * measured and weighed first; one that passes starts a sequence that borrows a free pool slot,
 * plays the clip, waits out its length and gives the slot back. An emitter without a clip is the
 * mark of a free slot, so claiming and freeing both go through the clip. The same sequence hides
 * and later destroys the object's glass panes, whether or not a slot was found.
 */
#include "weapons/collision_sound.h"

#include <algorithm>
#include <string>

#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "parts/glass.h"
#include "parts/prep_rigidbody.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

namespace tf {

TF_BEHAVIOUR(CollisionSound);

namespace {

constexpr const char* kFreeName = "Collision sound";
// Impacts at or below this speed (m/s) make no sound; full volume at ten times it.
constexpr float kSilentSpeed = 1.0f;
constexpr float kFullVolumeSpeed = 10.0f;
constexpr float kSpread = 45;
constexpr float kMaxDistance = 30;  // metres where an impact fades out

// Null both when the emitter's object is gone and when it has no AudioSource, so callers test one
// result.
AudioSource* EmitterOf(const CollisionInfo& slot) {
    SceneObject* o = slot.audioSource.Get();
    return o ? o->GetBehaviour<AudioSource>() : nullptr;
}

void Free(CollisionInfo& slot) {
    if (SceneObject* o = slot.audioSource.Get()) o->SetName(kFreeName);
    if (AudioSource* a = EmitterOf(slot)) a->clip = {};
    slot.source.Reset();
}

}  // namespace

// Can be called at any time: slots with a working emitter are skipped, so sounds in progress are
// not disturbed, and the list only grows.
void CollisionSoundPool::Fill() {
    if (audioSources.size() < static_cast<std::size_t>(CollisionSound::maxSounds))
        audioSources.resize(CollisionSound::maxSounds);
    for (CollisionInfo& slot : audioSources) {
        if (slot.audioSource && EmitterOf(slot)) continue;
        SceneObject& o = scene_.CreateObject(kFreeName);
        AudioSource& a = o.AddBehaviour<AudioSource>();
        a.playOnAwake = false;
        a.spatialBlend = 1;
        a.spread = kSpread;
        a.priority = 0;
        a.rolloffMode = AudioRolloff::Linear;
        a.maxDistance = kMaxDistance;
        slot.audioSource = Ref<SceneObject>(&o);
        slot.source.Reset();
    }
}

void CollisionSound::Reflect(TypeBuilder& t) {
    t.Field<&CollisionSound::collisionSound>("collisionSound");
    t.Field<&CollisionSound::collisionRolloffMode>("collisionRolloffMode");
    t.Field<&CollisionSound::colliderSizeThreshold>("colliderSizeThreshold");
    t.Field<&CollisionSound::collisionSounds>("collisionSounds");
    t.Field<&CollisionSound::collisionIndex>("collisionIndex");
    t.Field<&CollisionSound::isColliding>("isColliding");
    t.Handler<&CollisionSound::OnContactBegin>(events::ContactBegin);
    t.Handler<&CollisionSound::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
    t.Handler<&CollisionSound::OnChangeCollisionSound>("OnChangeCollisionSound");
}

void CollisionSound::Start() {
    GetScene().Service<CollisionSoundPool>().Fill();
}

// The climb stops at the first parent without a Disassemble, even if one higher up has it. A null
// object counts as mass 1.
float CollisionSound::CalculateMass(const SceneObject* g) {
    if (!g) return 1;
    while (g->Parent() && g->Parent()->GetBehaviour<Disassemble>())
        g = g->Parent();
    if (const Rigidbody* body = g->GetBehaviour<Rigidbody>()) return body->mass;
    if (const PrepRigidbody* prep = g->GetBehaviour<PrepRigidbody>()) return prep->mass;
    return 1;
}

void CollisionSound::OnContactBegin(const CollisionRecord& collision) {
    const Collider* other = collision.collider.Get();
    PerformCollision(other ? &other->Owner() : nullptr, glm::length(collision.relativeVelocity));
}

void CollisionSound::PerformCollision(SceneObject* other, float hitmag) {
    // Most contacts of a collapse end here, before any sequence is made.
    if (isColliding || !collisionSound || !(hitmag > kSilentSpeed) || !Enabled()) return;
    // With a mass of 20 here and a threshold of 0.1, the other needs about 2: a mass of 1.5 stays
    // silent, 3 sounds.
    if (CalculateMass(other) < CalculateMass(&Owner()) * colliderSizeThreshold) return;
    StartSequence(Impact(hitmag));
}

void CollisionSound::OnLinkedDisassemble(DisassembleState state) {
    OnChangeCollisionSound(state);
}

void CollisionSound::OnChangeCollisionSound(DisassembleState state) {
    if (state == DisassembleState::Disassembled) AdvanceClip();
}

void CollisionSound::AdvanceClip() {
    // Past the last entry nothing changes, so the final clip stays in use.
    if (collisionIndex < 0 || collisionIndex >= static_cast<int>(collisionSounds.size())) return;
    collisionSound = collisionSounds[static_cast<std::size_t>(collisionIndex)];
    ++collisionIndex;
}

// Sets isColliding first so that contacts during the sound are turned away in PerformCollision;
// both ways out clear it.
Sequence CollisionSound::Impact(float hitmag) {
    isColliding = true;

    CollisionSoundPool& pool = GetScene().Service<CollisionSoundPool>();
    pool.Fill();
    int same = 0;
    for (CollisionInfo& slot : pool.audioSources) {
        // An emitter whose sounding object is gone is taken back before the count, or its clip
        // would still fill a place.
        if (!slot.source) Free(slot);
        const AudioSource* a = EmitterOf(slot);
        // Clips are matched by name, so two assets with one name share the limit.
        if (a && a->clip && a->clip.data->name == collisionSound.data->name) ++same;
    }

    // Held as references because panes can go while the sequence waits.
    std::vector<Ref<Glass>> panes;
    for (Glass* g : Owner().GetBehaviours<Glass>())
        panes.emplace_back(g);
    auto destroyPanes = [&panes] {
        for (const Ref<Glass>& g : panes)
            if (g) g->DestroyGlass();
    };

    if (same >= maxPerSound) {
        destroyPanes();
        isColliding = false;
        co_return;
    }
    for (const Ref<Glass>& g : panes)
        if (g) g->HideGlass();

    // Finding no free slot is no error: the sound and its wait are skipped, and the panes are
    // destroyed at once.
    CollisionInfo* open = nullptr;
    for (CollisionInfo& slot : pool.audioSources) {
        const AudioSource* a = EmitterOf(slot);
        if (a && !a->clip) {
            open = &slot;
            break;
        }
    }
    if (open) {
        const Ref<SceneObject> emitter = open->audioSource;
        emitter->SetName(std::string(kFreeName) + " " + Owner().Name());
        emitter->GetTransform().SetPosition(GetTransform().Position());
        open->source = Ref<SceneObject>(&Owner());
        AudioSource* a = emitter->GetBehaviour<AudioSource>();
        const AssetRef<AudioClip> clip = collisionSound;
        a->clip = clip;
        // An impact at 4 m/s plays at 0.4; one at 25 m/s is capped at 1.
        a->volume = std::min(hitmag / kFullVolumeSpeed, 1.0f);
        a->rolloffMode = collisionRolloffMode;
        a->Play();
        co_await seconds(clip.data->Length());
        // The pool's slots stay where they are: a level unload only empties their objects.
        for (CollisionInfo& slot : GetScene().Service<CollisionSoundPool>().audioSources) {
            // An emitter that went during the wait matches nothing, since its slot may already
            // serve another sound.
            if (slot.audioSource != emitter || !emitter) continue;
            Free(slot);
            break;
        }
    }

    destroyPanes();
    // Only the first pane decides, and one that no longer exists does not advance the clip.
    if (!panes.empty() && panes.front() && panes.front()->broken) AdvanceClip();
    isColliding = false;
}

}  // namespace tf
