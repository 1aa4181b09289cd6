// The scene's look beyond its lights: ambient light, fog and the sky that cameras clearing
// to Skybox draw. One RenderSettings per scene (scene.Service<RenderSettings>()); a level
// sets it through a RenderEnvironment behaviour.
#pragma once

#include <string_view>

#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

enum class FogMode { Linear, Exponential, ExponentialSquared };
template <>
struct EnumNames<FogMode> {
    static constexpr std::string_view names[] = {"Linear", "Exponential", "ExponentialSquared"};
};

struct EnvironmentSettings {
    // Light from the sky above and the ground below, mixed by which way a surface faces.
    Color ambientSkyColor{0.54f, 0.6f, 0.7f, 1};
    Color ambientGroundColor{0.3f, 0.28f, 0.26f, 1};
    float ambientIntensity = 1;
    bool fog = false;
    FogMode fogMode = FogMode::ExponentialSquared;
    Color fogColor{0.72f, 0.78f, 0.85f, 1};
    float fogDensity = 0.02f;     // per metre, for the exponential modes
    float fogStartDistance = 10;  // metres, linear mode
    float fogEndDistance = 100;
    // The sky: zenith, horizon and the colour below the horizon.
    Color skyTopColor{0.3f, 0.5f, 0.8f, 1};
    Color skyHorizonColor{0.78f, 0.85f, 0.92f, 1};
    Color skyGroundColor{0.38f, 0.36f, 0.34f, 1};
    // Shadows of the shadow-casting light reach this far from the camera, in metres.
    float shadowDistance = 40;
    // Lens flares: the glow on the light and the ghosts across the screen, 0 to 1 and more.
    float haloStrength = 1;
    float flareStrength = 1;

    static void Reflect(RecordBuilder& r);
};

class RenderSettings : public SceneService, public EnvironmentSettings {
public:
    explicit RenderSettings(Scene&) {}
};

// The part of the look that changes when the camera goes under water and back: fog,
// ambient light, halos and flares. Taken from the scene and put back as one.
struct FogLook {
    bool fog = false;
    FogMode fogMode = FogMode::ExponentialSquared;
    Color fogColor{0.72f, 0.78f, 0.85f, 1};
    float fogDensity = 0.02f;
    float fogStartDistance = 10;
    float fogEndDistance = 100;
    Color ambientSkyColor{0.54f, 0.6f, 0.7f, 1};
    Color ambientGroundColor{0.3f, 0.28f, 0.26f, 1};
    float haloStrength = 1;
    float flareStrength = 1;
    friend bool operator==(const FogLook&, const FogLook&) = default;
};
FogLook CurrentFogLook(const EnvironmentSettings& settings);
void ApplyFogLook(EnvironmentSettings& settings, const FogLook& look);

// Level data for RenderSettings: copies its settings into the scene's when it is created
// (loaded or cloned); call Apply after changing them.
class RenderEnvironment : public Behaviour {
public:
    EnvironmentSettings settings;
    static void Reflect(TypeBuilder& t);
    void Created() override { Apply(); }
    void Apply();
};

}  // namespace tf
