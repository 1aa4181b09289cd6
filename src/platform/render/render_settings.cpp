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
}

void RenderEnvironment::Reflect(TypeBuilder& t) {
    t.Field<&RenderEnvironment::settings>("settings");
}
TF_BEHAVIOUR(RenderEnvironment);

void RenderEnvironment::Apply() {
    static_cast<EnvironmentSettings&>(GetScene().Service<RenderSettings>()) = settings;
}

}  // namespace tf
