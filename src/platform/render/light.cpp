/*
 * Ties the fields of Light and LensFlare to their names in level data; the strings are part of the
 * level format, so changing one changes the key that a level must use.
 */
#include "platform/render/light.h"

namespace tf {

void Light::Reflect(TypeBuilder& t) {
    t.Field<&Light::type>("lightType");  // "type" names the behaviour in level data
    t.Field<&Light::color>("color");
    t.Field<&Light::intensity>("intensity");
    t.Field<&Light::range>("range");
    t.Field<&Light::spotAngle>("spotAngle");
    t.Field<&Light::shadows>("shadows");
    t.Field<&Light::shadowStrength>("shadowStrength");
}
TF_BEHAVIOUR(Light);

void LensFlare::Reflect(TypeBuilder& t) {
    t.Field<&LensFlare::color>("color");
    t.Field<&LensFlare::brightness>("brightness");
    t.Field<&LensFlare::size>("size");
}
TF_BEHAVIOUR(LensFlare);

}  // namespace tf
