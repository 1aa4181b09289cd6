// A companion collision object that stands in for another object: a concave model part is
// often picked and hit through a simpler shape kept beside it. The companion follows the
// object it stands for and goes when that object goes; a tap on it picks that object.
#pragma once

#include "platform/scene/scene.h"

namespace tf {

class ConcaveRehit : public Behaviour {
public:
    Ref<SceneObject> parentObject;  // the object this one follows and stands for

    void LateUpdate() override;  // after every per-frame update
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf
