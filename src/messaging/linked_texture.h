// Scrolls and stretches the texture of one material slot as a linked value changes: a
// conveyor belt, a spinning display. The first value only sets the reference.
#pragma once

#include "messaging/linked_movement_mode.h"
#include "platform/scene/scene.h"

namespace tf {

class Disassemble;
class Material;

class LinkedTexture : public Behaviour {
public:
    LinkedMovementMode linkedMovementMode = LinkedMovementMode::Rotation;
    Vec2 linkedTranslationDirection{0};  // texture offset added per unit of change
    Vec2 linkedScaleDirection{0};        // texture scale added per unit of change
    int materialIndex = 0;               // slot of the object's renderer

    void OnLinkedRotation(float v);  // in Rotation mode
    void OnLinkedMovement(float v);  // in Translation mode

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    void Apply(float v);
    Material* TargetMaterial();

    bool init = false;
    float prevangle = 0;
    float deltaangle = 0;
    Ref<Disassemble> dis;
    bool reported_ = false;  // a bad value or slot is reported once
};

}  // namespace tf
