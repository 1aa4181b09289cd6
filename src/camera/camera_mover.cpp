/*
 * Makes the camera a child of a moving zone while it is inside, and separately glides it to a
 * chosen spot. In each late update the zone mover tests the camera's position: inside, it takes
 * the camera, its look target and its floating panels; once outside, it starts one release
 * sequence that hands them back. That sequence may wait, so it checks again who holds the camera
 * before letting go. The gliding mover changes positions only, easing camera and look target each
 * frame until the camera arrives.
 */
#include "camera/camera_mover.h"

#include <algorithm>
#include <string>

#include "camera/head_mounted_view.h"
#include "camera/mouse_orbit.h"
#include "platform/render/camera.h"

namespace tf {

TF_BEHAVIOUR(CameraMover);
TF_BEHAVIOUR(CameraAdvancedMover);

namespace {

// Tests the collider's bounds, not its exact shape. A zone without a collider contains nothing, so
// such a mover does not take the camera.
bool ZoneContains(const SceneObject& zone, Vec3 point) {
    const Collider* col = zone.GetBehaviour<Collider>();
    return col && col->Bounds().Contains(point);
}

}  // namespace

void CameraMover::Reflect(TypeBuilder& t) {
    t.Field<&CameraMover::cameraObj>("cameraObj");
    t.Field<&CameraMover::maxBounds>("maxBounds");
    t.Field<&CameraMover::disableOnDisassemble>("disableOnDisassemble");
}

void CameraMover::Start() {
    dis = Owner().GetBehaviourInParent<Disassemble>();
    if (cameraObj) mouseOrbit = cameraObj->GetBehaviour<MouseOrbit>();
}

// Panels floating in head-mounted mode ride with the camera too.
void CameraMover::CarryPanels(SceneObject* parent) {
    if (!cameraObj) return;
    for (Behaviour* b : cameraObj->GetBehavioursInChildren<Behaviour>()) {
        const auto* panel = dynamic_cast<const FloatingPanel*>(b);
        // A null parent means release, and then a panel that has stopped floating is let go as
        // well; only taking a panel along asks whether it floats.
        if (!panel || (parent && !panel->Floating())) continue;
        if (SceneObject* ui = panel->Panel(); ui && ui->Parent() != parent)
            ui->SetParent(parent, true);
    }
}

void CameraMover::LateUpdate() {
    SceneObject* cam = cameraObj.Get();
    if (!cam) return;
    if (const Disassemble* d = dis.Get(); d && d->disassembleState != DisassembleState::Assembled)
        isDisassembled = true;
    const Vec3 at = cam->GetTransform().Position();
    bool inside = !isDisassembled && ZoneContains(Owner(), at);
    if (inside && maxBounds) inside = maxBounds->Bounds().Contains(at);
    containsCamera = inside;

    if (inside) {
        releasing_ = false;
        if (cam->Parent() != &Owner()) {
            cam->SetParent(&Owner(), true);
            if (MouseOrbit* orbit = mouseOrbit.Get()) {
                if (SceneObject* t = orbit->GetCameraTarget().Get()) t->SetParent(&Owner(), true);
                // The look direction is kept in local angles, which count from the parent, so it
                // is read again after each change of parent.
                orbit->ResetTargetDirection();
            }
        }
        // Runs on every frame inside, not just on entry, so that a panel switched on during the
        // ride is picked up too.
        CarryPanels(&Owner());
    } else if (cam->Parent() == &Owner() && !releasing_) {
        releasing_ = true;
        StartSequence(Release());
    }
}

Sequence CameraMover::Release() {
    if (isDisassembled) {
        if (disableOnDisassemble) {
            SetEnabled(false);
        } else {
            // releasing_ stays true through the wait, so LateUpdate starts no second release: a
            // part that comes off at 20 s lets the camera go at 30 s.
            co_await seconds(kReleaseDelay);
            SetEnabled(false);
        }
    }
    releasing_ = false;
    SceneObject* cam = cameraObj.Get();
    // The camera may have come back into the zone, or been taken by another mover, while
    // the release waited: then it stays where it is.
    if (!cam || cam->Parent() != &Owner() || (containsCamera && !isDisassembled)) co_return;
    cam->SetParent(nullptr, true);
    if (MouseOrbit* orbit = mouseOrbit.Get()) {
        if (SceneObject* t = orbit->GetCameraTarget().Get(); t && t->Parent() == &Owner())
            t->SetParent(nullptr, true);
        orbit->ResetTargetDirection();
    }
    CarryPanels(nullptr);
}

void CameraAdvancedMover::Reflect(TypeBuilder& t) {
    t.Field<&CameraAdvancedMover::mouseOrbit>("mouseOrbit");
    t.Field<&CameraAdvancedMover::nextMove>("nextMove");
    t.Field<&CameraAdvancedMover::smoothTime>("smoothTime");
}

void CameraAdvancedMover::Start() {
    lookAtTarget = &Owner();
}

void CameraAdvancedMover::LateUpdate() {
    const Camera* main = Camera::Main(GetScene());
    SceneObject* camObj = mouseOrbit ? &mouseOrbit->Owner() : (main ? &main->Owner() : nullptr);
    if (!camObj) return;
    Transform& cam = camObj->GetTransform();
    containsCamera = ZoneContains(Owner(), cam.Position());
    const CameraAdvancedMover* next = nextMove.Get();
    if (!next) return;
    // The glide is part of looking around: real time, not slowed by slow motion.
    const float dt = std::min(static_cast<float>(GetScene().GetTime().unscaledDeltaTime), 0.1f);
    const float time = std::max(smoothTime, 1e-4f);
    cam.SetPosition(
        SmoothDamp(cam.Position(), next->GetTransform().Position(), cameraVelocity, time, dt));
    if (mouseOrbit && lookAtTarget) {
        if (SceneObject* t = mouseOrbit->GetCameraTarget().Get()) {
            Transform& tt = t->GetTransform();
            tt.SetPosition(SmoothDamp(tt.Position(), lookAtTarget->GetTransform().Position(),
                                      targetVelocity, time, dt));
        }
    }
    // Only the camera's arrival ends the glide; the look target stops wherever it is by then. The
    // cleared velocities let the next glide start from rest.
    if (glm::distance(cam.Position(), next->GetTransform().Position()) < kArrived) {
        nextMove = {};
        cameraVelocity = targetVelocity = Vec3(0);
    }
}

}  // namespace tf
