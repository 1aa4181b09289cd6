// The camera's stereo views: the wiggle rocks the camera itself; cross-eyed, parallel and
// side-by-side split the screen between the camera (one eye) and the secondary camera
// (the left eye); head-mounted mode is handed to the head-mounted camera.
#include <string>

#include "camera/head_mounted_view.h"
#include "camera/mouse_orbit.h"
#include "core/game_manager.h"
#include "platform/display/display.h"
#include "platform/render/camera.h"
#include "platform/scene/log.h"

namespace tf {

namespace {

const Vec4 kLeftHalf{0, 0, 0.5f, 1};
const Vec4 kRightHalf{0.5f, 0, 0.5f, 1};
const Vec4 kWholeScreen{0, 0, 1, 1};

bool TwoCameraMode(int mode) {
    return mode == MouseOrbit::kCrossEye || mode == MouseOrbit::kParallel ||
           mode == MouseOrbit::kSideBySide;
}

HeadMountedView* FindHeadMounted(SceneObject& owner) {
    for (Behaviour* b : owner.GetBehaviours<Behaviour>()) {
        if (auto* view = dynamic_cast<HeadMountedView*>(b)) return view;
    }
    return nullptr;
}

}  // namespace

void MouseOrbit::ReflectStereo(TypeBuilder& t) {
    t.Field<&MouseOrbit::turnOn3D>("turnOn3D");
    t.Field<&MouseOrbit::leftRightSeparation>("leftRightSeparation");
    t.Field<&MouseOrbit::leftRightIncrement>("leftRightIncrement");
    t.Handler<&MouseOrbit::TurnOn3D>("TurnOn3D");
}

// The left eye is a camera of its own, not a copy of the camera object: it carries none
// of the camera's listener, behaviours, body, mover or children, so nothing that may exist
// only once in the scene is doubled and the copy never steers itself.
void MouseOrbit::MakeSecondaryCamera() {
    if (secondaryCamera) return;
    const Camera* main = GetBehaviour<Camera>();
    if (!main) return;
    SceneObject& eye = GetScene().CreateObject("Secondary Camera");
    eye.SetLayer(Owner().Layer());
    eye.GetTransform().SetPose(GetTransform().Position(), GetTransform().Rotation());
    Camera& cam = eye.AddBehaviour<Camera>();
    cam.fieldOfView = main->fieldOfView;
    cam.nearClipPlane = main->nearClipPlane;
    cam.farClipPlane = main->farClipPlane;
    cam.rect = main->rect;
    cam.depth = main->depth;
    cam.clearFlags = main->clearFlags;
    cam.backgroundColor = main->backgroundColor;
    cam.orthographic = main->orthographic;
    cam.orthographicSize = main->orthographicSize;
    cam.cullingMask = main->cullingMask;
    cam.SetEnabled(false);
    secondaryCamera = &cam;
}

void MouseOrbit::PlaceEye(Transform& eye, const Transform& from, float degrees,
                          float pivotDistance) {
    eye.SetPose(from.Position(), from.Rotation());
    eye.RotateAround(from.Position() + from.Forward() * pivotDistance, from.Up(), degrees);
}

const Camera* MouseOrbit::CameraAt(Vec2 screenPoint) const {
    const Camera* main = Camera::Main(GetScene());
    if (!main) main = GetBehaviour<Camera>();
    const Camera* eye = secondaryCamera.Get();
    if ((turnOn3D || headMounted_) && eye && eye->IsActiveAndEnabled() &&
        eye->PixelRectContains(screenPoint) && !(main && main->PixelRectContains(screenPoint)))
        return eye;
    return main;
}

void MouseOrbit::TurnOn3D(bool turnOn) {
    if (turnOn == turnOn3D && turnOn == headMounted_) return;
    turnOn3D = turnOn;
    const int mode = GameManager::GetInstance().GetViewingMode3D();
    if (turnOn && mode == kHeadMounted && !headMounted_) {
        HeadMountedView* view = FindHeadMounted(Owner());
        if (!view) {
            if (const TypeInfo* type = BehaviourRegistry::Get().Find(HeadMountedView::kTypeName)) {
                Behaviour* added = Owner().AddBehaviour(*type);
                if (added) added->SetEnabled(false);
                view = dynamic_cast<HeadMountedView*>(added);
            }
        }
        if (!view) {
            Log::Error("MouseOrbit on " + Owner().Path() + " has no head-mounted camera");
            turnOn3D = false;
            return;
        }
        StereoOff(stereoMode_);
        stereoMode_ = -1;
        headMounted_ = true;
        if (Camera* eye = secondaryCamera.Get()) eye->SetEnabled(true);
        view->EnterHeadMounted(secondaryCamera.Get(), listeners);
        SetEnabled(false);
        return;
    }
    // Leaving follows whether the mode was entered, not the setting now: a mode changed
    // while the head-mounted view is on still gives the plain camera back.
    if (!turnOn && headMounted_) {
        headMounted_ = false;
        if (Camera* eye = secondaryCamera.Get()) eye->SetEnabled(false);
        if (Camera* main = GetBehaviour<Camera>()) {
            main->rect = kWholeScreen;
            main->ResetAspect();
        }
        if (HeadMountedView* view = FindHeadMounted(Owner())) view->LeaveHeadMounted();
        SetEnabled(true);
    }
}

// A mode switched while stereo is on first takes the old mode's views down, so that no
// half viewport, left eye or doubled aspect is left behind.
void MouseOrbit::RunStereo() {
    if (headMounted_) return;
    const int mode = GameManager::GetInstance().GetViewingMode3D();
    if (stereoMode_ >= 0 && (stereoMode_ != mode || !turnOn3D)) StereoOff(stereoMode_);
    stereoMode_ = turnOn3D && TwoCameraMode(mode) ? mode : -1;
    switch (mode) {
        case kWiggle:
            Wiggle();
            break;
        case kCrossEye:
            CrossEye3D();
            break;
        case kParallel:
            StraightEye3D();
            break;
        case kSideBySide:
            SBS3D();
            break;
        default:
            break;
    }
}

void MouseOrbit::StereoOff(int mode) {
    if (!TwoCameraMode(mode)) return;
    const bool on = turnOn3D;
    turnOn3D = false;
    if (mode == kCrossEye) CrossEye3D();
    if (mode == kParallel) StraightEye3D();
    if (mode == kSideBySide) SBS3D();
    turnOn3D = on;
}

void MouseOrbit::Wiggle() {
    if (!turnOn3D) return;
    Transform& tr = GetTransform();
    const float step = realDeltaTime * leftRightIncrement * (leftRightDirection ? 1.0f : -1.0f);
    tr.RotateAround(tr.Position() + tr.Forward() * kEyePivotDistance, tr.Up(), step);
    leftRightState += step;
    if (leftRightDirection && leftRightState > leftRightSeparation) leftRightDirection = false;
    if (!leftRightDirection && leftRightState < 0) leftRightDirection = true;
}

// Cross-eyed: the main camera's picture on the left, the second eye's on the right;
// parallel: the other way round.
void MouseOrbit::CrossEye3D() {
    SplitEyes(kLeftHalf, kRightHalf);
}

void MouseOrbit::StraightEye3D() {
    SplitEyes(kRightHalf, kLeftHalf);
}

void MouseOrbit::SplitEyes(Vec4 mainHalf, Vec4 eyeHalf) {
    Camera* main = GetBehaviour<Camera>();
    Camera* eye = secondaryCamera.Get();
    if (!main) return;
    if (turnOn3D && eye) {
        main->rect = mainHalf;
        PlaceEye(eye->GetTransform(), GetTransform(), leftRightSeparation);
        eye->rect = eyeHalf;
        eye->SetEnabled(true);
        return;
    }
    if (eye) eye->SetEnabled(false);
    main->rect = kWholeScreen;
}

void MouseOrbit::SBS3D() {
    Camera* main = GetBehaviour<Camera>();
    Camera* eye = secondaryCamera.Get();
    if (!main) return;
    if (turnOn3D && eye) {
        main->rect = kRightHalf;
        PlaceEye(eye->GetTransform(), GetTransform(), leftRightSeparation);
        eye->rect = kLeftHalf;
        const Display& d = GetScene().Service<Display>();
        const float aspect =
            static_cast<float>(d.width) / static_cast<float>(std::max(d.height, 1));
        if (!eye->Enabled() || screenAspect != aspect) {
            main->ResetAspect();
            eye->ResetAspect();
            screenAspect = aspect;
            main->SetAspect(2 * main->Aspect());
            eye->SetAspect(main->Aspect());
        }
        eye->SetEnabled(true);
        return;
    }
    if (eye && eye->Enabled()) {
        main->ResetAspect();
        eye->ResetAspect();
    }
    if (eye) eye->SetEnabled(false);
    main->rect = kWholeScreen;
}

}  // namespace tf
