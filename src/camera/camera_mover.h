// Behaviours that carry the camera: CameraMover takes it along while it is inside a zone of
// a moving part (a lift cabin, a car, a seat on a wheel), so that the player rides with it;
// CameraAdvancedMover glides it to a set place and the look target to another.
#pragma once

#include "parts/disassemble.h"
#include "platform/physics/collider.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"
#include "platform/scene/sequence.h"

namespace tf {

class MouseOrbit;

class CameraMover : public Behaviour {
public:
    Ref<SceneObject> cameraObj;         // the camera's object
    Ref<BoxCollider> maxBounds;         // optional second zone that must also hold the camera
    bool disableOnDisassemble = false;  // once the part is off, let go at once, not 10 s later

    // Game seconds the camera still rides once the part it rides on has come off.
    static constexpr float kReleaseDelay = 10;

    bool containsCamera = false;  // the camera was inside at the last check
    Ref<Disassemble> dis;         // the nearest part component here or above, found at start
    Ref<MouseOrbit> mouseOrbit;   // the camera's behaviour, found at start
    bool isDisassembled = false;  // the part has left the assembled state; never cleared
    // A release is under way (started once, however many frames the camera is outside).
    bool Releasing() const { return releasing_; }

    void Start() override;
    void LateUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    Sequence Release();
    void CarryPanels(SceneObject* parent);
    bool releasing_ = false;
};

class CameraAdvancedMover : public Behaviour {
public:
    Ref<MouseOrbit> mouseOrbit;         // the camera's behaviour
    Ref<CameraAdvancedMover> nextMove;  // where the camera glides to; none when idle
    Ref<SceneObject> lookAtTarget;      // this object, set at start
    float smoothTime = 1;               // about the seconds of the glide; at least 1e-4
    bool containsCamera = false;        // the main camera is inside this object's collider

    // The glide ends this close to its destination, metres.
    static constexpr float kArrived = 0.01f;

    Vec3 cameraVelocity{0};
    Vec3 targetVelocity{0};

    void Start() override;
    void LateUpdate() override;
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf
