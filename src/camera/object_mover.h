// Behaviours that carry other objects: ObjectMover takes chosen objects along with a
// moving zone; LensFlareMover keeps an object at a fixed offset from the camera, so that it
// stays in one direction as seen from there.
#pragma once

#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class ObjectMover : public Behaviour {
public:
    // True: carried objects follow this object's motion and may still be moved by other
    // means. False: they are held rigidly in their arrangement around it, also as it turns.
    bool allowMovement = true;
    std::vector<Ref<SceneObject>> carriedObjects;

    Vec3 prevPos{0};  // own position in the previous frame
    // Each carried object's offset from this object at start, in this object's own axes,
    // so that a mover that starts turned holds its objects where they are.
    std::vector<Vec3> relativePos;

    void Start() override;
    void Update() override;
    static void Reflect(TypeBuilder& t);
};

class LensFlareMover : public Behaviour {
public:
    Ref<SceneObject> moveCamera;  // optional
    Vec3 lensFlareDirection{0};   // own position less the camera's, at start

    void Start() override;
    void Update() override;
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf
