// Liquids and open water: a container that fills under a stream and spills when tipped
// (Liquid); a water volume that splashes and ripples where things fall in (Splash); the
// camera's under-water look (WaterFog); the caustics thrown on the bottom
// (CausticsAnimator). Floating bodies are in buoyancy.h, the shower and the hose in
// shower.h.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/audio_clip.h"
#include "platform/render/render_settings.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Collider;

// A cup, a tank: while switched on ("OnLinkedTouch" true) and upright under its stream it
// fills, the liquid body rising (and stretching); turned past level it spills all at once.
class Liquid : public Behaviour {
public:
    // ---- settings (level data)
    Ref<SceneObject> liquid;              // the visible liquid body; its water tiles show with it
    Vec3 cupUpAxis{0, 1, 0};              // the container's up, own axes
    Ref<SceneObject> liquidSplashSystem;  // template cloned when it spills
    AssetRef<AudioClip> splashSoundClip;
    bool canOn = true;
    Ref<SceneObject> targetCollider;  // fills only while this overlaps the container
    float maxVolume = 1;
    float minVolume = 0;
    float fillRate = 0;   // rise of the body per physics step, and of the volume
    float scaleRate = 0;  // growth of the body's height scale per step, also added
    std::vector<Ref<SceneObject>> liquidListeners;
    float volume = 0.485f;

    // ---- run-time state
    bool isOn = false;

    void OnLinkedTouch(bool on);
    void Start() override;
    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    bool Upright(float sign) const;  // the up axis points along sign x world up
    bool UnderStream() const;
    void FillOnce();
    void Spill();
    void ShowLiquid(bool shown);
    Vec3 oriPosition_{0};
    Vec3 oriScale_{1};
};

// The two emitters all splashes of a scene share.
class SplashSounds : public SceneService {
public:
    explicit SplashSounds(Scene&) {}
    static constexpr int maxSounds = 2;
    Ref<AudioSource> audioSources[maxSounds];
    // Makes the emitters that are missing (new, or gone with the last level).
    void Fill(Scene& scene);
    // The first emitter with no clip, or null when both are busy.
    AudioSource* Free() const;
};

// A water volume with a trigger collider: bodies that enter it fast enough make ripples,
// spray and a splash sound.
class Splash : public Behaviour {
public:
    AssetRef<AudioClip> collisionSound;
    AudioRolloff collisionRolloffMode = AudioRolloff::Linear;
    float splashThreshold = 0;  // vertical speed (m/s) that must be exceeded
    Ref<SceneObject> rippleTemplate;
    Ref<SceneObject> splashSystemTemplate;
    Ref<SceneObject> rippleSystemTemplate;
    float effectLifetime = 4;  // seconds before the ripples and sprays made go again

    void OnTriggerEnter(Ref<Collider> other);
    // The splash of `other` entering at vertical speed `hit` (the sign does not count).
    Sequence SplashAt(Ref<Collider> other, float hit);

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    void CloneEffect(const Ref<SceneObject>& original, Vec3 at, bool play);
};

// On the camera: below the water level, or inside a water volume and not in a dry one, the
// scene takes the under-water look, the under-water objects show, the surface seen from
// above hides and the camera's own sound (the under-water hum) plays.
class WaterFog : public Behaviour {
public:
    float waterLevel = -std::numeric_limits<float>::infinity();
    std::vector<Ref<Collider>> waterColliders;
    std::vector<Ref<Collider>> subColliders;  // dry inside the water (a diving bell)
    FogMode fogMode = FogMode::Exponential;
    Color fogColor{0.1f, 0.3f, 0.35f, 1};
    float fogDensity = 0.3f;
    float fogStartDistance = 0;
    float fogEndDistance = 10;
    Color ambientLight{0.2f, 0.35f, 0.4f, 1};
    float haloStrength = 0.3f;
    float flareStrength = 0;
    std::vector<Ref<SceneObject>> waters;     // under-water objects
    std::vector<Ref<SceneObject>> water4Top;  // the surface seen from above

    // ---- run-time state
    bool inWater = false;
    bool inSub = false;

    void ClearSubColliders() { subColliders.clear(); }
    void Start() override;
    void LateUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    FogLook sceneLook_;
};

// On a projector of caustics: its picture's scale flips between its least and greatest,
// across and along, each at its own period, so that the light on the bottom shimmers.
class CausticsAnimator : public Behaviour {
public:
    Vec2 scaleSpeed{1, 1};  // seconds between flips, x and y
    float minXScale = 1, minYScale = 1;
    float maxXScale = 1, maxYScale = 1;

    void FlipFlopX();
    void FlipFlopY();
    void Start() override;
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf
