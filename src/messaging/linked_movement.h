// Moves, turns and scales its object in step with the changes of a linked value (a dragged
// part's distance or angle, a mover's time): each applied change times the direction
// vectors. Gears, levers and hinges that follow another part are made of it.
#pragma once

#include "messaging/linked_movement_mode.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Disassemble;

class LinkedMovement : public Behaviour {
public:
    // ---- settings (level data)
    LinkedMovementMode linkedMovementMode = LinkedMovementMode::Rotation;  // driving message
    Vec3 linkedTranslationDirection{0};     // displacement per unit of change, own axes
    Vec3 linkedRotationDirection{0};        // turning axis; its length is degrees per unit
    Vec3 linkedScaleDirection{0};           // scale change per unit of change
    Ref<SceneObject> linkedRotationParent;  // pivot: turns about it, axis in its axes
    bool moveWhenDisassembled = false;      // keeps following once its own part is off
    float rotateThreshold = 0;              // accumulated change must exceed this to be applied
    float rotateDelay = 0;  // one-time first step once the change exceeds it; then 0
    float angleOffset = 0;  // when > 0, values smaller than this in magnitude are ignored

    // ---- run-time state (fresh in clones)
    bool init = false;     // a first value has been recorded
    float prevangle = 0;   // last value taken into account
    float deltaangle = 0;  // change accumulated and not yet applied
    Ref<Disassemble> dis;  // the part on this object, if any

    void OnLinkedRotation(float angle);
    void OnLinkedMovement(float distance);
    void OnLinkedRotationFree(Quat rotation);
    // Follows the absolute value `v` (degrees, metres or seconds, as the sender's).
    void DoLinkedMovement(float v);

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    void SetUp();
    bool setUp_ = false;
    bool refusing_ = false;
};

}  // namespace tf
