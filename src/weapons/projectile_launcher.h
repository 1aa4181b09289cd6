// A weapon that fires: a gun, a cannon, a rocket launcher, a tank. On "OnBomb" it makes a
// projectile from its template, sets it at the next loaded round (a dummy that is then
// hidden), launches it with its blast and sound, and for automatic weapons fires again
// after `repeatDelay` until `repeatCount` more shots are out. The first shot starts the
// player's slow motion. When the last shot is scheduled the launch listeners hear
// "OnLaunchComplete" and the weapon goes 5 game seconds later.
#pragma once

#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/scene/scene.h"

namespace tf {

class ParticleSystem;

class ProjectileLauncher : public Behaviour {
public:
    Ref<SceneObject> projectileTemplate;            // inactive, inside the weapon's own template
    std::vector<Ref<SceneObject>> projectileDummy;  // the loaded rounds, used in order
    std::vector<Ref<ParticleSystem>> launchBlast;   // muzzle effects of every shot
    AssetRef<AudioClip> launchSound;
    int repeatCount = 0;                            // further shots after the first
    float repeatDelay = 0;                          // game seconds between shots
    std::vector<Ref<SceneObject>> launchListeners;  // hear OnLaunchBegin, OnLaunchComplete

    // "OnBomb": one shot (and the next one scheduled, for automatic weapons).
    void OnBomb();
    int Repeat() const { return repeat; }
    SceneObject* LastProjectile() const { return projectile.Get(); }

    static void Reflect(TypeBuilder& t);

private:
    int repeat = 0;
    Ref<SceneObject> projectile;
};

}  // namespace tf
