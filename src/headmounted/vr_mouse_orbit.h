// The camera of head-mounted mode, on the same object as MouseOrbit: the head turns the
// view (the orientation sensor, else the mouse with its right button and the keys), two
// eye views side by side converge ahead, a reticle shows where the player looks, a short
// press selects or places where they look, holding the press walks that way, and a press
// on the selected part drags it along the gaze. Escape leaves the mode.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "camera/head_mounted_view.h"
#include "parts/disassemble.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"
#include "platform/scene/sequence.h"

namespace tf {

class Camera;
class PointerInputModule;
class SpringJoint;

class VRMouseOrbit : public Behaviour, public HeadMountedView {
public:
    Ref<SceneObject> target;  // the selected object
    float realTime = 0;
    float realDeltaTime = 0;
    Touch mainTouch{};
    float spring = 50;
    float damper = 5;
    float drag = 10;
    float angularDrag = 5;
    float dragDistance = 0.01f;
    bool isDragging = false;
    bool isProgressDrag = false;
    float distanceMax = 1000;            // metres from the origin keyboard moves may not leave
    float raycastDistance = 1000;        // reach of the gaze's selection ray
    float weaponRaycastDistance = 20;    // reach of placement
    float interPupilDistance = 0.0635f;  // metres between the eyes
    float cameraPivotDistance = 50;      // metres ahead where both eyes look
    float leftRightSeparation = 0;       // degrees between the eyes, worked out at start
    float walkingSpeed = 2.5f;           // metres a second while the press is held
    float freeFallTime = 0;
    Ref<Camera> secondaryCamera;  // the left eye, handed over on entry
    // Shown where the player looks while the mode is on; one is made when the level has
    // none.
    Ref<SceneObject> reticle;
    Ref<SpringJoint> springJoint;
    float bombGroundOffset = 0;
    std::vector<Ref<SceneObject>> listeners;  // told of placements while the mode is on
    Ref<SceneObject> weaponClone;             // this camera's own preview

    // Metres ahead of the eyes the reticle floats when the gaze meets nothing.
    static constexpr float kReticleRest = 3;

    void EnterHeadMounted(Camera* secondary, std::vector<Ref<SceneObject>> list) override;
    void LeaveHeadMounted() override;
    void VREnable();
    void VRDisable();
    void SetSecondaryCamera(Camera* camera);
    void SetBombPrefabClone(SceneObject* clone) { weaponClone = clone; }
    void SetListeners(std::vector<Ref<SceneObject>> list) { listeners = std::move(list); }

    void OnSetBombPrefab(SceneObject* weaponTemplate);
    void OnSetBombOffset(float offset) { bombGroundOffset = offset; }
    void OnSetBombCameraOffset(Vec3 offset);

    // The gaze: from the camera along its forward direction.
    Ray GazeRay() const;
    void PlaceBomb(const Ray& ray, const RaycastHit& hit);
    // The placed weapons' scale: the capsule mover's full height / 1.7; 1 without one.
    float WeaponScale() const;
    void Drag();
    Sequence DragObject(Ref<Disassemble> part, float distance);
    bool ContinueDrag() const;
    SceneObject* FindHitTargetTransform(SceneObject* hitObject, const RaycastHit& hitIn,
                                        RaycastHit& hitOut);
    void StraightEye3D();
    void StrafeCamera();

    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void Destroyed() override;
    static void Reflect(TypeBuilder& t);

private:
    Input& In() const;
    bool HandEquipped() const;
    bool Pressing() const;  // a touch, the stylus or the controller is down
    void Tap();
    void Walk();
    void UpdateReticle();
    SceneObject& Reticle();
    SceneObject& Dragger();
    std::unique_ptr<PointerInputModule> savedModule_;
    std::function<std::optional<Ray>(Vec2)> savedScreenRay_;
    bool modeOn_ = false;
};

}  // namespace tf
