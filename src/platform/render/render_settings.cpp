/*
 * Moves the scene's look between three holders: a RenderEnvironment's own settings, the
 * RenderSettings service and a FogLook snapshot. Apply overwrites the service's whole look, while
 * the FogLook pair reads and writes only its share, so a snapshot can be put back without
 * disturbing the sky colours, ambient intensity or shadow distance.
 */
#include "platform/render/render_settings.h"

namespace tf {

void EnvironmentSettings::Reflect(RecordBuilder& r) {
    r.Field<&EnvironmentSettings::ambientSkyColor>("ambientSkyColor");
    r.Field<&EnvironmentSettings::ambientGroundColor>("ambientGroundColor");
    r.Field<&EnvironmentSettings::ambientIntensity>("ambientIntensity");
    r.Field<&EnvironmentSettings::fog>("fog");
    r.Field<&EnvironmentSettings::fogMode>("fogMode");
    r.Field<&EnvironmentSettings::fogColor>("fogColor");
    r.Field<&EnvironmentSettings::fogDensity>("fogDensity");
    r.Field<&EnvironmentSettings::fogStartDistance>("fogStartDistance");
    r.Field<&EnvironmentSettings::fogEndDistance>("fogEndDistance");
    r.Field<&EnvironmentSettings::skyTopColor>("skyTopColor");
    r.Field<&EnvironmentSettings::skyHorizonColor>("skyHorizonColor");
    r.Field<&EnvironmentSettings::skyGroundColor>("skyGroundColor");
    r.Field<&EnvironmentSettings::shadowDistance>("shadowDistance");
    r.Field<&EnvironmentSettings::haloStrength>("haloStrength");
    r.Field<&EnvironmentSettings::flareStrength>("flareStrength");
}

FogLook CurrentFogLook(const EnvironmentSettings& s) {
    // Filled by position, so the order must match FogLook's declaration. Neighbouring floats or
    // colours swapped here would still compile.
    return FogLook{s.fog,
                   s.fogMode,
                   s.fogColor,
                   s.fogDensity,
                   s.fogStartDistance,
                   s.fogEndDistance,
                   s.ambientSkyColor,
                   s.ambientGroundColor,
                   s.haloStrength,
                   s.flareStrength};
}

// Must cover the same fields as CurrentFogLook; one missing here would keep its changed value
// after a snapshot is put back.
void ApplyFogLook(EnvironmentSettings& s, const FogLook& look) {
    s.fog = look.fog;
    s.fogMode = look.fogMode;
    s.fogColor = look.fogColor;
    s.fogDensity = look.fogDensity;
    s.fogStartDistance = look.fogStartDistance;
    s.fogEndDistance = look.fogEndDistance;
    s.ambientSkyColor = look.ambientSkyColor;
    s.ambientGroundColor = look.ambientGroundColor;
    s.haloStrength = look.haloStrength;
    s.flareStrength = look.flareStrength;
}

void RenderEnvironment::Reflect(TypeBuilder& t) {
    t.Field<&RenderEnvironment::settings>("settings");
}
TF_BEHAVIOUR(RenderEnvironment);

void RenderEnvironment::Apply() {
    // The cast picks the settings part of the service, so the assignment leaves its SceneService
    // part alone. It also replaces any fog look applied earlier, and the last environment to apply
    // wins.
    static_cast<EnvironmentSettings&>(GetScene().Service<RenderSettings>()) = settings;
}

}  // namespace tf
