// Poses its object from the latest linked value through a keyframe curve: the start pose
// plus the curve's output times the direction vectors. The pose depends on the latest value
// only, so long drags gather no error. Sliding covers and easing trays are made of it.
#pragma once

#include "messaging/linked_movement_mode.h"
#include "parts/disassemble_state.h"
#include "platform/render/curve.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Disassemble;

class LinkedMovementCurve : public Behaviour {
public:
    // ---- settings (level data)
    LinkedMovementMode linkedMovementMode = LinkedMovementMode::Rotation;  // driving message
    Vec3 linkedTranslationDirection{0};  // position offset per unit of output, parent's axes
    Vec3 linkedRotationDirection{0};     // turning axis, own axes; its length scales the angle
    Vec3 linkedScaleDirection{0};        // scale offset per unit of output
    // Input to output, held at the end keys outside them; by default 3t^2 - 2t^3 on [0, 1].
    AnimationCurve curve{std::vector<Keyframe>{{0, 0, 0, 0}, {1, 1, 0, 0}}};
    float scaleX = 1;   // the value is divided by this before the curve; 0 refuses values
    float scaleY = 1;   // the curve's output is multiplied by this
    bool canOn = true;  // cleared for good once this object's part is off

    // ---- run-time state (fresh in clones)
    Ref<Disassemble> dis;
    Vec3 oriPosition{0};  // local pose when the behaviour started
    Quat oriRotation = Identity();
    Vec3 oriScale{1};

    void OnLinkedRotation(float angle);
    void OnLinkedMovement(float distance);
    void OnLinkedDisassemble(DisassembleState state);
    void DoLinkedMovement(float v);

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    void SetUp();
    bool setUp_ = false;
    bool refusing_ = false;
};

}  // namespace tf
