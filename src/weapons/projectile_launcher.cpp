/*
 * Turns each OnBomb message into one shot and times the shots that follow. A shot copies the
 * projectile template, places it at a loaded dummy and sends it OnLaunch, then plays the launch
 * effects. The counter repeat decides whether another OnBomb is scheduled and when the listeners
 * are told that the firing is complete.
 */
#include "weapons/projectile_launcher.h"

#include "core/game_manager.h"
#include "messaging/messages.h"
#include "platform/audio/audio.h"
#include "platform/render/particles.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(ProjectileLauncher);

namespace {
constexpr float kLingerAfterLastShot = 5;  // game seconds the spent weapon stays in view
}  // namespace

void ProjectileLauncher::Reflect(TypeBuilder& t) {
    t.Field<&ProjectileLauncher::projectileTemplate>("projectileTemplate");
    t.Field<&ProjectileLauncher::projectileDummy>("projectileDummy");
    t.Field<&ProjectileLauncher::launchBlast>("launchBlast");
    t.Field<&ProjectileLauncher::launchSound>("launchSound");
    t.Field<&ProjectileLauncher::repeatCount>("repeatCount");
    t.Field<&ProjectileLauncher::repeatDelay>("repeatDelay");
    t.Field<&ProjectileLauncher::launchListeners>("launchListeners");
    t.Handler<&ProjectileLauncher::OnBomb>(msg::OnBomb);
}

void ProjectileLauncher::OnBomb() {
    Scene& scene = GetScene();
    const Ref<ProjectileLauncher> self(this);
    if (const SceneObject* round = projectileTemplate.Get()) {
        const Transform& from = round->GetTransform();
        SceneObject& copy = scene.Instantiate(*round, from.Position(), from.Rotation());
        // The copy gets a pose but no parent here, so the scale the template takes from its
        // parents has to be written into it.
        copy.GetTransform().SetLocalScale(from.LossyScale());
        // The visible round leaves the weapon.
        for (const Ref<SceneObject>& ref : projectileDummy) {
            SceneObject* dummy = ref.Get();
            // Used dummies are inactive and get skipped; with none left, the copy stays at the
            // template's own pose.
            if (!dummy || !dummy->ActiveInHierarchy()) continue;
            dummy->SetActive(false);
            const Transform& at = dummy->GetTransform();
            copy.GetTransform().SetPose(at.Position(), at.Rotation());
            break;
        }
        projectile = &copy;
        copy.SetActive(true);
        Send(copy, msg::OnLaunch, {}, Receiver::Required);
    } else {
        Log::Error("ProjectileLauncher on " + Owner().Path() +
                   " has no projectileTemplate: it fires nothing");
    }
    // The launch message may have destroyed this launcher, so no member is touched before this
    // check.
    if (!self) return;

    for (const Ref<ParticleSystem>& ref : launchBlast)
        if (ParticleSystem* blast = ref.Get()) blast->Play();
    if (launchSound)
        if (AudioSource* source = GetBehaviour<AudioSource>())
            source->PlayOneShot(*launchSound.data);

    if (repeat == 0) {
        scene.SetTimeScale(GameManager::GetInstance().GetSlowMotion());
        SendToListeners(launchListeners, msg::OnLaunchBegin);
    }
    if (repeat < repeatCount) {
        ++repeat;
        Invoke(msg::OnBomb.Text(), repeatDelay);
    }
    // With repeatCount 2 the three calls leave repeat at 1, 3 and 3: the second schedules the last
    // shot and completes, the third only fires. Going one past repeatCount keeps this block from
    // running twice.
    if (repeat == repeatCount) {
        repeat = repeatCount + 1;
        SendToListeners(launchListeners, msg::OnLaunchComplete);
        if (self) scene.Destroy(Owner(), kLingerAfterLastShot);
    }
}

}  // namespace tf
