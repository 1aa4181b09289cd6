/*
 * Turns touches, stylus, mouse and keys into camera movement, selection of parts and the pulling
 * of parts by a spring. Update refreshes the real-time clock that the rest reads; LateUpdate then
 * gathers the touches, decides whether the press may look, lets Route assign it to interface, pad,
 * tap or look, moves the camera and finally tries to start a drag. A drag lives on as a sequence
 * that moves the dragger each frame until the pointer lifts, and its flags keep the look off
 * meanwhile. Whatever turns the camera by other means must call ResetTargetDirection, or the next
 * look starts from the old direction.
 */
#include "camera/mouse_orbit.h"

#include <cmath>
#include <string>

#include "camera/touch_anim.h"
#include "camera/touch_tracker.h"
#include "core/game_manager.h"
#include "messaging/messages.h"
#include "parts/concave_rehit.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/display/display.h"
#include "platform/physics/capsule_mover.h"
#include "platform/physics/collider.h"
#include "platform/physics/joint.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/ui/ui_events.h"
#include "weapons/weapon.h"

namespace tf {

TF_BEHAVIOUR(MouseOrbit);

namespace {

// Zero counts as positive. That does no harm in the speed curve of StrafeCamera, where the squared
// factor is zero as well.
float Sign(float v) {
    return v >= 0 ? 1.0f : -1.0f;
}

bool Began(const Touch& t) {
    return t.phase == TouchPhase::Began;
}
bool Moved(const Touch& t) {
    return t.phase == TouchPhase::Moved;
}

// Seconds a space release waits for a second one, and a jump lasts.
constexpr float kDoublePressTime = 0.5f;
constexpr float kJumpTime = 0.1f;

}  // namespace

// The left and top edges belong to the rectangle, the right and bottom ones do not, so zones laid
// side by side share no point. With x 10 and width 20, 10 is inside and 30 is outside.
bool ScreenRect::Contains(Vec2 p) const {
    return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height;
}

void MouseOrbit::Reflect(TypeBuilder& t) {
    t.Field<&MouseOrbit::target>("target");
    t.Field<&MouseOrbit::distanceMax>("distanceMax");
    t.Field<&MouseOrbit::strafeSpeed>("strafeSpeed");
    t.Field<&MouseOrbit::clampInDegrees>("clampInDegrees");
    t.Field<&MouseOrbit::smoothing>("smoothing");
    t.Field<&MouseOrbit::reticle>("reticle");
    t.Field<&MouseOrbit::mouseLookSpeed>("mouseLookSpeed");
    t.Field<&MouseOrbit::touchLookSpeed>("touchLookSpeed");
    t.Field<&MouseOrbit::lookStartPixels>("lookStartPixels");
    t.Field<&MouseOrbit::lookHoldSeconds>("lookHoldSeconds");
    t.Field<&MouseOrbit::frameSeconds>("frameSeconds");
    t.Field<&MouseOrbit::moveReferenceSize>("moveReferenceSize");
    t.Field<&MouseOrbit::widenOnTallScreens>("widenOnTallScreens");
    t.Field<&MouseOrbit::spring>("spring");
    t.Field<&MouseOrbit::damper>("damper");
    t.Field<&MouseOrbit::drag>("drag");
    t.Field<&MouseOrbit::angularDrag>("angularDrag");
    t.Field<&MouseOrbit::dragDistance>("dragDistance");
    t.Field<&MouseOrbit::attachToCenterOfMass>("attachToCenterOfMass");
    t.Field<&MouseOrbit::heldSpeed>("heldSpeed");
    t.Field<&MouseOrbit::releaseSpeed>("releaseSpeed");
    t.Field<&MouseOrbit::minPullPixels>("minPullPixels");
    t.Field<&MouseOrbit::raycastDistance>("raycastDistance");
    t.Field<&MouseOrbit::weaponRaycastDistance>("weaponRaycastDistance");
    t.Field<&MouseOrbit::weaponClone>("weaponClone");
    t.Field<&MouseOrbit::cameraLookFly>("cameraLookFly");
    ReflectWeapons(t);
    ReflectStereo(t);
}

Input& MouseOrbit::In() const {
    return GetScene().Service<Input>();
}

float MouseOrbit::ScreenHeight() const {
    return static_cast<float>(GetScene().Service<Display>().height);
}

// Until a weapon bar hands over a tool, the hand is in use: a level without one can still
// be taken apart.
bool MouseOrbit::HandEquipped() const {
    return !weaponClone || WeaponTag(*weaponClone) == kHandTag;
}

// ---- zones --------------------------------------------------------------------------

void MouseOrbit::SetDeadZones(std::span<const ScreenRect> zones) {
    // Adds to the list instead of replacing it, so several callers can contribute in one frame.
    // LateUpdate empties the list at its end, so zones count only if they are handed over again
    // before the next one.
    for (const ScreenRect& z : zones) {
        if (std::find(deadZones.begin(), deadZones.end(), z) == deadZones.end())
            deadZones.push_back(z);
    }
}

// The dead zone is the middle ninth of the pad: a pad at (30, 60) of size 90 by 90 has its dead
// zone at (60, 90), 30 by 30.
ScreenRect MouseOrbit::GetCameraLookDeadZone() const {
    const ScreenRect& z = cameraLookZone;
    return {z.x + z.width / 3, z.y + z.height / 3, z.width / 3, z.height / 3};
}

bool MouseOrbit::ProcessHitDeadZone(Vec2 screenPoint) const {
    const Vec2 q = TopLeft(screenPoint);
    for (const ScreenRect& z : deadZones) {
        if (z.Contains(q)) return true;
    }
    return false;
}

bool MouseOrbit::ProcessHitCameraLook(Vec2 screenPoint) const {
    return cameraLookZone.Contains(TopLeft(screenPoint));
}

bool MouseOrbit::ProcessHitCameraLookDeadZone(Vec2 screenPoint) const {
    return GetCameraLookDeadZone().Contains(TopLeft(screenPoint));
}

bool MouseOrbit::ProcessHitGUI(Vec3 screenPoint) const {
    // Without an event system there is no interface to hit.
    EventSystem* events = GetScene().FindService<EventSystem>();
    return events && !events->RaycastAll(TopLeft(Vec2(screenPoint))).empty();
}

// With two fingers this is the pad finger while Route and StrafeCamera run, and the main finger
// once LateWork has copied mainTouch over strafeTouch for Drag. With one finger both are the same
// touch.
Vec2 MouseOrbit::GetInputMousePosition() const {
    const Input& in = In();
    return in.TouchCount() >= 1 ? strafeTouch.position : in.MousePosition();
}

Ray MouseOrbit::FindCameraScreenPointToRay(Vec3 screenPoint) const {
    const Camera* cam = CameraAt(Vec2(screenPoint));
    // A point that no camera covers still gives a usable ray, straight ahead from this object.
    if (cam) return cam->ScreenPointToRay(Vec2(screenPoint));
    const Transform& tr = GetTransform();
    return {tr.Position(), tr.Forward()};
}

// ---- camera target --------------------------------------------------------------------

void MouseOrbit::SetCameraTarget() {
    if (!target || !cameraTarget) return;
    Transform& to = cameraTarget->GetTransform();
    const Transform& from = target->GetTransform();
    const Collider* col = target->GetBehaviour<Collider>();
    to.SetPose(col ? col->Bounds().center : from.Position(), from.Rotation());
}

// DoMouseLook builds the view from targetDirection plus the turn summed in _mouseAbsolute. Taking
// the present angles as the new base and clearing the sum makes the next look go on from the
// current view. Roll is dropped, and the clamp ranges are centred on the new base.
void MouseOrbit::ResetTargetDirection() {
    const Vec3 e = GetTransform().LocalEulerAngles();
    targetDirection = {e.x, e.y};
    _mouseAbsolute = {0, 0};
}

// ---- life -----------------------------------------------------------------------------

void MouseOrbit::Start() {
    realTime = static_cast<float>(GetScene().GetTime().realTime);
    cameraTarget = &GetScene().CreateObject("CameraTarget");
    // The target set in the level serves only to place the camera target. It is cleared right
    // after, so the game starts with nothing selected.
    SetCameraTarget();
    target = {};
    // Contacts must not turn the camera's body; its rotation belongs to the look code.
    if (Rigidbody* body = GetBehaviour<Rigidbody>()) body->SetFreezeRotation(true, true, true);
    const Vec3 e = GetTransform().LocalEulerAngles();
    targetDirection = {e.x, e.y};
    MakeSecondaryCamera();
}

void MouseOrbit::Destroyed() {
    if (springJoint) GetScene().Destroy(springJoint->Owner());
    if (secondaryCamera) GetScene().Destroy(secondaryCamera->Owner());
}

void MouseOrbit::Update() {
    const Time& time = GetScene().GetTime();
    // The cap keeps one long frame from becoming a leap in look and movement, which are scaled by
    // this time.
    realDeltaTime = std::min(time.unscaledDeltaTime, kMaxRealDeltaTime);
    realTime = static_cast<float>(time.realTime);

    const Input& in = In();
    // Zero means that no first release is pending. Releases at 12.0 s and 12.4 s toggle flying;
    // with the second at 12.6 s the first has expired, and the limit below clears it.
    if (in.GetKeyUp(Key::Space)) {
        if (timeSpacePressed == 0) {
            timeSpacePressed = realTime;
        } else if (realTime - timeSpacePressed < kDoublePressTime) {
            timeSpacePressed = 0;
            cameraLookFly = !cameraLookFly;
            if (cameraLookFly) doJumpTime = 0;
        }
    }
    if (realTime - timeSpacePressed > kDoublePressTime) timeSpacePressed = 0;
    // doJumpTime holds the start of the jump, and zero means none. A jump starts only on the
    // ground mode and not while another runs; StrafeCamera clears it after kJumpTime.
    if (in.GetKeyDown(Key::Space) && !cameraLookFly && doJumpTime == 0) doJumpTime = realTime;

    if (reticle && reticle->ActiveSelf() && realTime > 5) reticle->SetActive(false);
    UpdateWeaponPreview();
}

void MouseOrbit::LateUpdate() {
    // LateWork is a method of its own because it returns early when Route claims the input;
    // stereo, the guide and the clearing of dead zones must still run on such a frame.
    LateWork();
    RunStereo();
    // The guide shows the way out of the part in hand, else of the selected part that can
    // be worked now.
    const Disassemble* shown = dragged_.Get();
    if (!shown && target) {
        const Disassemble* d = target->GetBehaviour<Disassemble>();
        const TouchAnim* anim = target->GetBehaviour<TouchAnim>();
        if (d && anim && anim->GetSelected() && anim->highlightOnSelect && d->CanDrag()) shown = d;
    }
    const Camera* cam = Camera::Main(GetScene());
    guide_.Update(GetScene(), cam ? cam : GetBehaviour<Camera>(), shown, realTime);
    // The HUD hands its dead zones over again every frame, also after a frame that ended
    // early.
    deadZones.clear();
}

void MouseOrbit::LateWork() {
    // Must come before Route, whose tap tests read the count made here.
    TouchTracker::UpdateTapCount(GetScene(), scale);
    const Input& in = In();
    const int n = in.TouchCount();
    if (n == 1) {
        // A single finger plays both roles, so the code below can read either touch.
        mainTouch = strafeTouch = in.GetTouch(0);
    } else if (n >= 2) {
        mainTouch = in.GetTouch(0);
        strafeTouch = in.GetTouch(1);
        // Whichever finger landed first, the one on the pad becomes strafeTouch and the other one
        // looks, taps and drags.
        if (ProcessHitCameraLook(mainTouch.position)) std::swap(mainTouch, strafeTouch);
    }
    // Goes before Route and StrafeCamera, as both ask MayLook, which depends on the press state
    // set here.
    TrackPress();
    FitStartToScreen();
    if (In().GetKeyDown(Key::Home)) FrameModel();
    Glide();
    const Vec2 p = GetInputMousePosition();
    // False means the interface, a dead zone or a finger that slid off the pad has claimed the
    // frame: no movement and no new drag follow.
    if (!Route(p)) return;
    StrafeCamera(p);
    // From here on GetInputMousePosition returns the main finger, so Drag casts its ray there and
    // not through the pad.
    strafeTouch = mainTouch;
    Drag();
}

void MouseOrbit::TrackPress() {
    const Input& in = In();
    const int n = in.TouchCount();
    const bool began = n >= 1 ? Began(mainTouch) : in.GetMouseButtonDown(0);
    const Vec2 at = n >= 1 ? mainTouch.position : in.MousePosition();
    if (began) {
        pressStart_ = at;
        pressLooks_ = false;
        // Decided once, where the press begins: a press that starts on the interface cannot look,
        // even after it slides off.
        pressBlocked_ = ProcessHitGUI(Vec3(at, 0));
        // No turn left over from the last press.
        _smoothMouse = Vec2(0);
    }
    // The flag stays set until the next press, even if the pointer returns to its start. With
    // lookStartPixels at 10, a move of (6, 8) is exactly 10 and still counts as a tap; (7, 8) is
    // about 10.6 and starts the look.
    if (!pressLooks_ && glm::distance(at, pressStart_) > lookStartPixels) pressLooks_ = true;
}

// A drag, a glide and the short hold after a drag each block the look, so that the finger which
// moved a part does not also swing the view.
bool MouseOrbit::MayLook() const {
    return pressLooks_ && !pressBlocked_ && !isDragging && !gliding_ && realTime >= holdUntil_;
}

Bounds MouseOrbit::ModelBounds() const {
    bool any = false;
    Vec3 lo{0}, hi{0};
    // The first pass takes only parts still on the model, so that parts laid aside do not enlarge
    // it. The second pass takes them all and runs only if the first found no renderer.
    for (bool alsoOff : {false, true}) {
        for (const Disassemble* part : GetScene().FindAll<Disassemble>()) {
            if (!alsoOff && part->GetDisassembled()) continue;
            if (!part->Owner().ActiveInHierarchy()) continue;
            for (const MeshRenderer* r : part->Owner().GetBehavioursInChildren<MeshRenderer>()) {
                const Bounds b = r->WorldBounds();
                lo = any ? glm::min(lo, b.Min()) : b.Min();
                hi = any ? glm::max(hi, b.Max()) : b.Max();
                any = true;
            }
        }
        if (any) break;
    }
    if (!any) return {GetTransform().Position() + GetTransform().Forward(), Vec3(1)};
    // The result is a sphere in the form of bounds: all three extents hold half the box diagonal,
    // which is why callers read extents.x as the radius. A box of 6 by 2 by 3 has a diagonal of 7
    // and a radius of 3.5.
    const float radius = std::max(glm::length(hi - lo) * 0.5f, 0.01f);
    return {(lo + hi) * 0.5f, Vec3(radius)};
}

void MouseOrbit::FrameModel() {
    const Bounds model = ModelBounds();
    const float radius = model.extents.x;
    const Camera* cam = GetBehaviour<Camera>();
    const float fov = cam ? cam->fieldOfView : 60;
    const float aspect = cam ? std::min(cam->Aspect(), 1.0f) : 1.0f;
    // The narrower of the two view angles decides the distance that fits the model in.
    const float halfFov = std::atan(std::tan(fov * 0.5f * kDegToRad) * aspect);
    // Sine, not tangent, because the edge of the view must touch the sphere rather than cut its
    // middle; 1.15 leaves a margin. With a 60 degree view and radius 1 a wide screen gives 2.3; at
    // aspect 0.5 the half angle drops to about 16 degrees and the distance grows to about 4.15.
    const float distance = radius * 1.15f / std::sin(std::max(halfFov, 0.05f));
    // From the side the camera is on, a little above the model, never from below or
    // straight above.
    Transform& tr = GetTransform();
    Vec3 from = tr.Position() - model.center;
    Vec3 flat{from.x, 0, from.z};
    // Straight above or below the model there is no side to come from, so the reverse of the
    // heading is used. If the camera also looks straight up or down, that is zero too, and a fixed
    // direction takes over.
    if (glm::length(flat) < 1e-3f) flat = -tr.Forward() * Vec3(1, 0, 1);
    if (glm::length(flat) < 1e-3f) flat = Vec3(0, 0, -1);
    flat = Normalized(flat);
    // A camera 10 above and 1 aside stands at about 84 degrees and is brought to 45; one level
    // with the model or below it is raised to 15.
    const float elevation = Clamp(std::atan2(from.y, glm::length(Vec3(from.x, 0, from.z))),
                                  15 * kDegToRad, 45 * kDegToRad);
    // flat is horizontal and of unit length, so dir has unit length too and the distance computed
    // above holds.
    const Vec3 dir = flat * std::cos(elevation) + Vec3(0, std::sin(elevation), 0);
    // Only records the two ends; Glide moves the camera. A call during a glide starts a new one
    // from wherever the camera is.
    glideFrom_ = tr.Position();
    glideFromRotation_ = tr.Rotation();
    glideTo_ = model.center + dir * distance;
    glideToRotation_ = LookRotation(-dir);
    glideStart_ = realTime;
    gliding_ = true;
}

constexpr float kWidestTallView = 100;  // degrees, top to bottom

void MouseOrbit::FitStartToScreen() {
    // Runs once, on the first late update, so it corrects only the starting view and does not undo
    // the player's own movement.
    if (startFitted_) return;
    startFitted_ = true;
    Camera* cam = GetBehaviour<Camera>();
    if (!cam || cam->Aspect() >= 1) return;
    // The level's camera was placed for a wide screen, where the height is the narrow view
    // angle; here the width is. Back off until the width sees what the height saw.
    const float halfV = cam->fieldOfView * 0.5f * kDegToRad;
    if (widenOnTallScreens) {
        // Or open the view until its width is what the height was, within reason.
        const float wider = 2 * std::atan(std::tan(halfV) / cam->Aspect()) / kDegToRad;
        // At aspect 0.5 a 60 degree view opens to about 98 degrees. At 0.4 it would need about 111
        // and is held at 100.
        cam->fieldOfView = std::min(wider, kWidestTallView);
        return;
    }
    const float halfH = std::atan(std::tan(halfV) * cam->Aspect());
    Transform& tr = GetTransform();
    const float along = glm::dot(ModelBounds().center - tr.Position(), tr.Forward());
    // With the model behind the camera, or an almost closed view, backing off has no meaning and
    // the start stays as placed. The negated test also catches a NaN.
    if (!(along > 0) || halfH <= 0.01f) return;
    // Since tan(halfH) is tan(halfV) times the aspect, this is along divided by the aspect: 4 m at
    // aspect 0.5 becomes 8 m, so the camera backs off by 4 m.
    const float wanted = along * std::tan(halfV) / std::tan(halfH);
    float back = wanted - along;
    // A wall or cabin behind the camera stops it short: the view stays on this side.
    constexpr float margin = 0.05f;  // metres kept clear of the wall
    // The ray reaches beyond the step by the margin, so a wall just behind the final place is
    // noticed too. A wall 3 m back limits the step to 2.95 m, and one nearer than the margin
    // allows none.
    if (const auto wall =
            GetScene().Service<PhysicsWorld>().Raycast(tr.Position(), -tr.Forward(), back + margin))
        back = std::max(0.0f, wall->distance - margin);
    tr.SetPosition(tr.Position() - tr.Forward() * back);
}

void MouseOrbit::Glide() {
    if (!gliding_) return;
    const float t = frameSeconds > 0 ? Clamp01((realTime - glideStart_) / frameSeconds) : 1.0f;
    // Eases in and out: a quarter of the time covers about 0.16 of the way, half the time exactly
    // half. A frameSeconds of zero ends the glide in one step.
    const float eased = t * t * (3 - 2 * t);
    Transform& tr = GetTransform();
    tr.SetPosition(glm::mix(glideFrom_, glideTo_, eased));
    tr.SetRotation(glm::slerp(glideFromRotation_, glideToRotation_, eased));
    if (t < 1) return;
    gliding_ = false;
    // The look code still holds the direction from before the glide and would snap back to it on
    // the next turn.
    ResetTargetDirection();
    _smoothMouse = Vec2(0);
}

// The count must match exactly, so the second tap of a double tap does not pass as a single one. A
// stylus tap counts whichever touch is asked about.
bool MouseOrbit::TapBy(const Touch& touch, int count) const {
    return (In().TouchCount() >= 1 && touch.phase == TouchPhase::Ended &&
            TouchTracker::GetTapCount() == count) ||
           (StylusTracker::Phase() == TouchPhase::Ended && StylusTracker::GetTapCount() == count);
}

// Handles one event per call, in the order tap, lift, press, move. hitCameraLook follows the pad
// finger: 0 is none, 1 pressed on the pad, 2 moved on it. hitCameraLookDeadZone remembers that the
// press began in the pad's middle. Returning false ends the frame's input in LateWork.
bool MouseOrbit::Route(Vec2 p) {
    const Input& in = In();
    const int n = in.TouchCount();
    const bool stylus = StylusTracker::IsValidTouchPhase();
    if (n == 0 && !stylus) {
        hitCameraLook = 0;
        hitCameraLookDeadZone = 0;
        return true;
    }
    const Vec2 touchPoint = n >= 1 ? mainTouch.position : in.MousePosition();
    if (TapBy(mainTouch, 1)) {
        StylusTracker::Reset();
        if (n < 2 &&
            (ProcessHitGUI(Vec3(p, 0)) || ProcessHitDeadZone(p) || ProcessHitCameraLook(p)))
            return false;
        // With two fingers only the main one is checked, because the other may be resting on the
        // pad while this one taps a part.
        if (n == 2 &&
            (ProcessHitGUI(Vec3(mainTouch.position, 0)) || ProcessHitDeadZone(mainTouch.position)))
            return false;
        SelectByTap(touchPoint);
    } else if (n >= 1 && strafeTouch.phase == TouchPhase::Ended) {
        // The pad finger has lifted. A new pad press is accepted only from state 0, so it has to
        // be restored here.
        if (ProcessHitCameraLook(p)) {
            hitCameraLook = 0;
            hitCameraLookDeadZone = 0;
        }
    } else if ((n >= 1 && (Began(mainTouch) || Began(strafeTouch))) ||
               (stylus && StylusTracker::Phase() == TouchPhase::Began)) {
        if (hitCameraLook == 0 && ProcessHitCameraLook(p)) {
            hitCameraLook = 1;
            // A press in the middle jumps in ground mode. In fly mode the remembered flag makes
            // the drag that follows go up and down instead of forward and back.
            if (ProcessHitCameraLookDeadZone(p)) {
                hitCameraLookDeadZone = 1;
                if (!cameraLookFly && doJumpTime == 0)
                    doJumpTime = static_cast<float>(GetScene().GetTime().realTime);
            } else {
                hitCameraLookDeadZone = 0;
            }
        } else if (ProcessHitGUI(Vec3(touchPoint, 0))) {
            return false;
        }
    } else if (!isProgressDrag && ((n >= 1 && (Moved(mainTouch) || Moved(strafeTouch))) ||
                                   (stylus && StylusTracker::Phase() == TouchPhase::Moved))) {
        if (hitCameraLook >= 1 && ProcessHitCameraLook(p)) {
            hitCameraLook = 2;
        } else {
            if (ProcessHitDeadZone(p)) return false;
            // The pad finger has slid off the pad: nothing moves until all fingers lift.
            if (hitCameraLook == 2) return false;
        }
        if (n == 2 && ProcessHitDeadZone(mainTouch.position)) return false;
        // Only a finger looks; the mouse looks in StrafeCamera. A lone pad finger never looks.
        if (n >= 1 && !(n == 1 && hitCameraLook == 2)) {
            // The finger's travel was gathered over its own time step and is rescaled to this
            // frame's: 6 pixels in 0.01 s count as 12 in a frame of 0.02 s. A step of zero would
            // divide by zero, so the travel is then taken as it is.
            const float f = mainTouch.deltaTime == 0 ? 1 : realDeltaTime / mainTouch.deltaTime;
            const Vec2 d = mainTouch.deltaPosition;
            if (MayLook())
                DoMouseLook(f * d.x * touchLookSpeed / scale, f * d.y * touchLookSpeed / scale);
        }
        // One finger moves on the pad while the other one moves too, so the help for that is no
        // longer needed.
        if (n == 2 && hitCameraLook == 2 && Moved(mainTouch))
            GameManager::GetInstance().SetShowCameraLookHelp(false);
    }

    // A double tap on empty space brings the model back into view.
    if (TapBy(mainTouch, 2) && !ProcessHitCameraLook(p) && !ProcessHitDeadZone(p) &&
        !ProcessHitGUI(Vec3(p, 0))) {
        const Ray ray = FindCameraScreenPointToRay(Vec3(touchPoint, 0));
        // Uses the same mask and distance as SelectByTap, so space counts as empty exactly where
        // that ray would find nothing.
        if (!GetScene().Service<PhysicsWorld>().Raycast(ray.origin, ray.direction, raycastDistance,
                                                        TapMask()))
            FrameModel();
    }
    if (TapBy(strafeTouch, 2) && ProcessHitCameraLookDeadZone(p)) {
        cameraLookFly = !cameraLookFly;
        if (cameraLookFly) {
            Log::Trace("cameralook fly mode");
            doJumpTime = 0;
        } else {
            Log::Trace("cameralook ground mode");
        }
        // Both tap counts are used up, so the same double tap cannot switch the mode back.
        StylusTracker::Reset();
        TouchTracker::Reset();
    }
    return true;
}

// ---- look and move --------------------------------------------------------------------

void MouseOrbit::DoMouseLook(float deltax, float deltay) {
    Transform& tr = GetTransform();
    const Quat r = Euler(targetDirection.x, targetDirection.y, 0);
    // Each step goes 1/smoothing of the way to the new input: with smoothing 4 and a steady input
    // of 8 the turn is 2, then 3.5, then closer to 8. A smoothing of 1 follows at once.
    _smoothMouse.x = Lerp(_smoothMouse.x, deltax, 1 / smoothing.x);
    _smoothMouse.y = Lerp(_smoothMouse.y, deltay, 1 / smoothing.y);
    _mouseAbsolute += _smoothMouse;
    // The clamp is the full range, half to each side: 180 allows 90 degrees either way. From 360
    // on there is no limit.
    if (clampInDegrees.x < 360)
        _mouseAbsolute.x = Clamp(_mouseAbsolute.x, -clampInDegrees.x / 2, clampInDegrees.x / 2);
    Quat local = AngleAxis(-_mouseAbsolute.y, r * kRight);
    // The pitch limit takes effect from the next step.
    if (clampInDegrees.y < 360)
        _mouseAbsolute.y = Clamp(_mouseAbsolute.y, -clampInDegrees.y / 2, clampInDegrees.y / 2);
    local = local * r;
    // The pitch has to be applied to the transform first, because the next line asks it for the
    // world's up in the camera's own axes. Turning about that axis keeps the horizon level at any
    // pitch.
    tr.SetLocalRotation(local);
    const Vec3 up = tr.InverseTransformDirection(kUp);
    tr.SetLocalRotation(local * AngleAxis(_mouseAbsolute.x, up));
}

void MouseOrbit::StrafeCamera(Vec2 touchPosition) {
    const Input& in = In();
    const int n = in.TouchCount();
    Transform& tr = GetTransform();
    Vec2 pad{0};
    Vec2 vert{0};
    if ((n >= 1 || StylusTracker::IsValidTouchPhase()) && ProcessHitCameraLook(touchPosition) &&
        !ProcessHitCameraLookDeadZone(touchPosition)) {
        const ScreenRect& z = cameraLookZone;
        const Vec2 d = TopLeft(touchPosition) - Vec2(z.x + z.width / 2, z.y + z.height / 2);
        const ScreenRect dead = GetCameraLookDeadZone();
        // Only the larger offset counts, measured from the edge of the dead zone. With a dead zone
        // 30 wide, a finger 40 right of the centre and 10 below it gives 25 to the right and
        // nothing down.
        if (std::abs(d.x) > std::abs(d.y))
            pad = vert = {d.x - Sign(d.x) * dead.width / 2, 0};
        else
            pad = vert = {0, d.y - Sign(d.y) * dead.height / 2};
    }

    if (n == 0 && in.GetMouseButton(0) && !isProgressDrag &&
        !ProcessHitCameraLook(in.MousePosition()) && MayLook()) {
        const Vec2 d = in.MouseDelta();
        DoMouseLook(mouseLookSpeed * d.x / scale, mouseLookSpeed * d.y / scale);
    }

    const ScreenRect& z = cameraLookZone;
    const bool forward = in.GetKey(Key::W) || in.GetKey(Key::Up);
    const bool back = in.GetKey(Key::S) || in.GetKey(Key::Down);
    const bool upKey = in.GetKey(Key::E) || in.GetKey(Key::Space);
    const bool downKey = in.GetKey(Key::Q) || in.GetKey(Key::LeftShift);
    // Keys act like a finger a fifth of the pad's size beyond the dead zone, so they go through
    // the same speed curve. Downward is positive here as on the pad, and opposite keys cancel out.
    if (forward) pad.y -= z.height / 5;
    if (in.GetKey(Key::A) || in.GetKey(Key::Left)) pad.x -= z.width / 5;
    if (back) pad.y += z.height / 5;
    if (in.GetKey(Key::D) || in.GetKey(Key::Right)) pad.x += z.width / 5;
    if (upKey) vert.y -= z.height / 5;
    if (downKey) vert.y += z.height / 5;
    pad *= strafeSpeed;
    vert *= strafeSpeed;

    // Speed grows with the square of the offset, for fine control near the middle: with
    // cameraLookScale 1, an offset of 20 gives 8 a second and 40 gives 32, before strafe speed and
    // model size are counted. The square loses the sign, so it is put back.
    auto response = [this](float v) {
        const float s = 0.25f * v / cameraLookScale;
        return realDeltaTime * Sign(v) * 0.32f * s * s;
    };
    float side = response(pad.x);
    float fwd = -response(pad.y);
    float up = -response(vert.y);

    // A small model is crossed slowly, a large one quickly.
    if (moveReferenceSize > 0) {
        // Measured once and kept, so that the speed does not change as parts come off. A radius of
        // 0.5 against a reference of 2 moves at a quarter of the speed.
        if (moveScale_ == 0) moveScale_ = std::max(ModelBounds().extents.x, 0.01f);
        const float k = moveScale_ / moveReferenceSize;
        side *= k;
        fwd *= k;
        up *= k;
    }
    // Flattened and brought back to full length, so that looking down does not slow the walk. The
    // direction already carries the sign of fwd, hence only its size is used for the length.
    Vec3 h = tr.Forward() * fwd;
    h.y = 0;
    h = Normalized(h) * std::abs(fwd);
    Vec3 m = tr.Right() * side + h;
    if (cameraLookFly) {
        // A pad finger feeds both pad and vert with the same offset, so flying has to choose: a
        // drag begun in the pad's middle goes up and down, another one forward and back. The
        // forward and back keys work alongside the vertical ones.
        const bool vertical =
            (hitCameraLook == 2 && hitCameraLookDeadZone == 1) || upKey || downKey;
        m = tr.Right() * side;
        if (forward || back || !vertical) m += h;
        if (vertical) m += Vec3(0, up, 0);
    }

    const Vec3 next = tr.Position() + m;
    const float reach = glm::length(next);
    // The limit is a sphere about the world origin. A step that would end outside is replaced by
    // one toward the origin as long as the overshoot: with a limit of 10 and an end at 10.5, it is
    // 0.5 inward.
    if (reach > distanceMax) m = Normalized(next) * (distanceMax - reach);

    // A switched-off capsule only measures the player for weapons: the camera flies free.
    CapsuleMover* mover = GetBehaviour<CapsuleMover>();
    if (!mover || !mover->Enabled()) {
        tr.Translate(m, Space::World);
    } else if (cameraLookFly) {
        mover->Move(m);
        freeFallTime = 0;
    } else {
        // Walking goes at a quarter of the flying speed, and height is left to the jump and the
        // fall below.
        m = {0.25f * m.x, 0, 0.25f * m.z};
        if (doJumpTime > 0) {
            freeFallTime = 0;
            // Rising 15 a second for 0.1 s lifts the player by about 1.5.
            m.y += realDeltaTime * 15;
            if (realTime - doJumpTime > kJumpTime) doJumpTime = 0;
        }
        // Falling starts only once the jump no longer lifts. freeFallTime marks its beginning,
        // with zero for not falling, and the downward step grows with the time since then.
        if (!mover->IsGrounded() && m.y <= 0) {
            if (freeFallTime == 0) freeFallTime = realTime;
            m.y += -2.5f * (realTime - freeFallTime);
        } else {
            freeFallTime = 0;
        }
        mover->Move(m);
    }
}

// ---- picking --------------------------------------------------------------------------

std::uint32_t MouseOrbit::DragMask() const {
    std::uint32_t mask = 0;
    for (const char* name : {"ConcaveRehit", "Weapon", "Fracturer"}) {
        const int layer = GetScene().LayerIndex(name);
        // A level may lack some of these layers; their index is then negative and cannot be used
        // as a shift.
        if (layer >= 0) mask |= std::uint32_t{1} << layer;
    }
    return mask;
}

std::uint32_t MouseOrbit::TapMask() const {
    // Taps also reach layer 2, which the ray of a drag passes through.
    return DragMask() | (std::uint32_t{1} << 2);
}

void MouseOrbit::HighlightSelected(bool hilite) {
    if (target) Send(target, hilite ? msg::OnSelected : msg::OnDeselected);
}

SceneObject* MouseOrbit::SelectableFor(SceneObject* hitObject) {
    SceneObject* c = hitObject;
    if (!c) return nullptr;
    // A stand-in collision object picks the object it stands for.
    if (const ConcaveRehit* rehit = c->GetBehaviour<ConcaveRehit>(); rehit && rehit->parentObject)
        c = rehit->parentObject.Get();
    // Climbs to the nearest object with a TouchAnim. Without one the climb ends at the topmost
    // parent, which is returned as it is, so callers that need a TouchAnim have to check for it.
    while (!c->GetBehaviour<TouchAnim>() && c->Parent())
        c = c->Parent();
    return c;
}

SceneObject* MouseOrbit::FindHitTargetTransform(SceneObject* hitObject) {
    RaycastHit none;
    return FindHitTargetTransform(hitObject, none, none);
}

SceneObject* MouseOrbit::FindHitTargetTransform(SceneObject* hitObject, const RaycastHit& hitIn,
                                                RaycastHit& hitOut) {
    SceneObject* c = SelectableFor(hitObject);
    if (!c) return nullptr;
    // Drag passes the same hit as input and output; this works because hitIn is not read again
    // after this line.
    hitOut = hitIn;
    TouchAnim* anim = c->GetBehaviour<TouchAnim>();
    if (!anim) return c;

    // A weapon placed on a model is picked in preference to the part under it.
    const int weaponLayer = GetScene().LayerIndex("Weapon");
    if (weaponLayer >= 0) {
        const Ray ray = FindCameraScreenPointToRay(Vec3(GetInputMousePosition(), 0));
        for (TouchAnim* candidate : c->GetBehavioursInChildren<TouchAnim>()) {
            if (candidate->Owner().Layer() != weaponLayer) continue;
            const Collider* col = candidate->GetBehaviour<Collider>();
            if (!col) continue;
            // The first weapon the ray meets wins. Its own hit replaces the one on the part, so a
            // drag takes hold at the right point and distance.
            if (auto hit = col->Raycast(ray.origin, ray.direction, weaponRaycastDistance)) {
                anim = candidate;
                c = &candidate->Owner();
                hitOut = *hit;
                break;
            }
        }
    }
    Log::Trace("hit valid " + anim->Owner().Name() + " " + c->Name());
    if (anim->highlightOnSelect) return c;
    // A redirect target that was selected silently: its glow comes back and its silent
    // selection is undone before it is selected normally.
    anim->highlightOnSelect = true;
    anim->OnDeselected();
    // The old selection is dropped here, so even an object that was already the target differs
    // from it afterwards and SelectByTap selects it anew.
    if (target) Send(target, msg::OnDeselected);
    target = {};
    return c;
}

void MouseOrbit::SelectByTap(Vec2 tapPoint) {
    if (!HandEquipped()) {
        PlaceByTap(tapPoint);
        return;
    }
    const Ray ray = FindCameraScreenPointToRay(Vec3(tapPoint, 0));
    const auto hit = GetScene().Service<PhysicsWorld>().Raycast(ray.origin, ray.direction,
                                                                raycastDistance, TapMask());
    if (!hit) return;
    SceneObject* t = FindHitTargetTransform(hit->object);
    if (t != target.Get()) {
        if (target) Send(target, msg::OnDeselected);
        // Resolved again: the first resolution may have restored a redirect target.
        target = FindHitTargetTransform(hit->object);
        Send(target, msg::OnSelected);
    }
    // Sent on every tap that hits, so tapping the selected object again still touches it without
    // selecting it twice.
    Send(target, msg::OnTouch);
}

// ---- dragging -------------------------------------------------------------------------

SceneObject& DraggerOf(Scene& scene, Ref<SpringJoint>& joint, const std::string& name) {
    // Made on first use and then reused. The body is kinematic and without gravity, so only code
    // moves it, and the spring pulls the part after it.
    if (joint) return joint->Owner();
    SceneObject& dragger = scene.CreateObject(name);
    Rigidbody& body = dragger.AddBehaviour<Rigidbody>();
    body.isKinematic = true;
    body.useGravity = false;
    joint = &dragger.AddBehaviour<SpringJoint>();
    return dragger;
}

SceneObject& MouseOrbit::Dragger() {
    return DraggerOf(GetScene(), springJoint, "Dragger");
}

void MouseOrbit::Drag() {
    const Input& in = In();
    const bool began =
        (in.TouchCount() >= 1 && Began(mainTouch)) ||
        (StylusTracker::IsValidTouchPhase() && StylusTracker::Phase() == TouchPhase::Began);
    // Acts only on the frame the press begins, and only with the hand; with another tool a press
    // leaves parts where they are.
    if (!began || !HandEquipped()) return;
    const Ray ray = FindCameraScreenPointToRay(Vec3(GetInputMousePosition(), 0));
    const auto found = GetScene().Service<PhysicsWorld>().Raycast(ray.origin, ray.direction,
                                                                  raycastDistance, DragMask());
    if (!found) return;
    RaycastHit hit = *found;
    SceneObject* t = FindHitTargetTransform(hit.object, hit, hit);
    // Only the selected object drags: the player taps first and drags second.
    if (!t || t != target.Get()) return;
    // A rope's segment without a body of its own is a handle of the rope: the drag works
    // the rope's part.
    if (auto* segment = t->GetBehaviour<TouchAnimSegment>();
        segment && !t->GetBehaviour<Rigidbody>() && !t->GetBehaviour<PrepRigidbody>() &&
        segment->GetSelected())
        t = segment->Rope();
    Log::Trace("hitrigiddrag: " + t->Name());
    // A PrepRigidbody is enough at this point, since the body itself may not exist until
    // StartDrag.
    if (!t->GetBehaviour<Rigidbody>() && !t->GetBehaviour<PrepRigidbody>()) return;
    const TouchAnim* anim = t->GetBehaviour<TouchAnim>();
    if (!anim || !anim->GetSelected()) return;

    Disassemble* d = t->GetBehaviour<Disassemble>();
    Rigidbody* body = nullptr;
    if (d && !d->StartDrag(hit.point)) {
        Disassemble* r = d->redirectDrag.Get();
        if (!r) return;
        // The redirect target is selected silently: counted, without glow.
        TouchAnim* redirectAnim = r->GetBehaviour<TouchAnim>();
        const bool glowed = redirectAnim && redirectAnim->highlightOnSelect;
        if (redirectAnim) redirectAnim->highlightOnSelect = false;
        Send(r->Owner(), msg::OnSelected);
        if (!r->StartDrag(hit.point)) {
            // Take the silent selection back, so that a refused redirect leaves no count.
            Send(r->Owner(), msg::OnDeselected);
            if (redirectAnim) redirectAnim->highlightOnSelect = glowed;
            return;
        }
        d = r;
        body = r->GetBehaviour<Rigidbody>();
    } else {
        // Looked up after StartDrag, which may just have made the body.
        body = dynamic_cast<CapsuleMover*>(hit.collider) && hit.object
                   ? hit.object->GetBehaviour<Rigidbody>()
                   : t->GetBehaviour<Rigidbody>();
    }

    SceneObject& dragger = Dragger();
    SpringJoint& joint = *springJoint;
    dragger.GetTransform().SetPosition(hit.point);
    // The dragger must already be at the touched point, as the anchor is in its local space. Zero
    // pulls at that very point, otherwise the body's centre of mass is used.
    joint.anchor = attachToCenterOfMass && body
                       ? dragger.GetTransform().InverseTransformPoint(body->WorldCenterOfMass())
                       : Vec3(0);
    joint.spring = spring;
    joint.damper = damper;
    joint.maxDistance = dragDistance;
    // A part that still has constraints is moved by its part component, not the spring.
    if ((!d || !d->HasConstraints()) && body) joint.connectedBody = body;
    // A second sequence would share the joint and save the raised damping as if it were the body's
    // own, so a running drag is left to go on.
    if (isDragging) return;
    isDragging = true;
    StartSequence(DragObject(Ref<Disassemble>(d), hit.distance));
}

// Finds the point a constrained part should be pulled to. A pure slide gives a point on its line,
// a pure turn a point in its plane; a part that does both or neither gets the point on the ray at
// the held distance.
Vec3 MouseOrbit::PullPoint(const Disassemble::PullWay& way, Vec2 pointer, float distance) const {
    const Ray ray = FindCameraScreenPointToRay(Vec3(pointer, 0));
    const Vec3 v = Normalized(ray.direction);
    const Vec3 fallback = ray.origin + v * distance;
    if (way.slides && !way.turns) {
        const Vec3 u = way.slideDirection;
        const Camera* cam = Camera::Main(GetScene());
        if (!cam) cam = GetBehaviour<Camera>();
        // The slide's length on screen; a slide pointing at the camera shows short.
        const float length = std::max(way.slideHi - way.slideLo, 1e-3f);
        // Used when the slide covers no more than a pixel on screen, as when it points at the
        // viewer: pulling toward negative screen y then moves it along.
        Vec2 screenDir{0, -1};
        float screenLength = 0;
        if (cam) {
            const Vec3 a = cam->WorldToScreenPoint(way.origin);
            const Vec3 b = cam->WorldToScreenPoint(way.origin + u * length);
            const Vec2 d = Vec2(b) - Vec2(a);
            screenLength = glm::length(d);
            if (screenLength > 1) screenDir = d / screenLength;
            // With minPullPixels at 200 and a slide of 0.5 m, a pull of 100 pixels gives 0.25 m.
            // The result is not limited to the slide's ends here.
            if (screenLength < minPullPixels && a.z > 0) {
                // Stretched: so many pixels along its screen direction take it to its end.
                const float s = glm::dot(pointer - Vec2(a), screenDir) / minPullPixels * length;
                return way.origin + u * s;
            }
        }
        // The point of the slide's line nearest the ray.
        const Vec3 w0 = way.origin - ray.origin;
        const float b = glm::dot(u, v);
        // This is the squared sine of the angle between slide and ray. Below 1e-4, about 0.6
        // degrees, the two are nearly parallel and the nearest point would fly off.
        const float denom = 1 - b * b;
        if (denom < 1e-4f) return fallback;
        const float s = (b * glm::dot(v, w0) - glm::dot(u, w0)) / denom;
        return way.origin + u * s;
    }
    if (way.turns && !way.slides) {
        // Where the ray crosses the plane the touched point turns in.
        const float facing = glm::dot(v, way.turnAxis);
        // A ray meeting the plane at less than about 14.5 degrees crosses it far away, and small
        // pointer moves would throw the point about.
        if (std::abs(facing) < 0.25f) return fallback;
        const float t = glm::dot(way.origin - ray.origin, way.turnAxis) / facing;
        // The crossing lies behind the ray's start.
        if (t <= 0) return fallback;
        return ray.origin + v * t;
    }
    return fallback;
}

bool MouseOrbit::ContinueDrag() const {
    if (!HandEquipped()) return false;
    const int n = In().TouchCount();
    // A lone finger on the pad is steering, so it cannot hold a part; with a second finger down
    // the drag goes on.
    if (n == 1 && ProcessHitCameraLook(mainTouch.position)) return false;
    if (n >= 1) return true;
    return StylusTracker::IsValidTouchPhase();
}

Sequence MouseOrbit::DragObject(Ref<Disassemble> part, float distance) {
    // References, not pointers: joint, part and body may be destroyed between frames, and each is
    // checked again after the wait.
    Ref<SpringJoint> joint = springJoint;
    Ref<Rigidbody> held;
    float heldDrag = 0;
    float heldAngularDrag = 0;
    // A body on the spring gets the dragger's damping; its own comes back at the end.
    auto hang = [&](Rigidbody* body) {
        held = body;
        heldDrag = body->drag;
        heldAngularDrag = body->angularDrag;
        body->drag = drag;
        body->angularDrag = angularDrag;
    };
    // A part that still has constraints is not on the spring yet, so its damping stays untouched
    // until it comes free in the loop.
    if (joint && joint->connectedBody) hang(joint->connectedBody.Get());
    dragged_ = part;

    // A body on the spring moves at a pace a hand can follow, and is let go slowly.
    auto limit = [](Rigidbody* body, float speed) {
        if (!body || body->isKinematic) return;
        // A part let go inside the model it came out of is eased out, not shot out, and a
        // fast one does not pass through a thin table or floor.
        body->maxDepenetrationVelocity = std::min(body->maxDepenetrationVelocity.Get(), speed);
        body->collisionDetection = CollisionDetection::Continuous;
        // Only the size of a velocity is cut, its direction stays. Spin is held to one full turn a
        // second.
        const Vec3 v = body->Velocity();
        if (glm::length(v) > speed) body->SetVelocity(Normalized(v) * speed);
        const Vec3 w = body->AngularVelocity();
        if (glm::length(w) > 2 * kPi) body->SetAngularVelocity(Normalized(w) * (2 * kPi));
    };

    // The frame the last finger lifts is the drag's last step: a finger that goes down
    // after it starts a press of its own.
    bool lastFingerUp = false;
    while (!lastFingerUp && ContinueDrag()) {
        if (!joint) break;
        if (In().TouchCount() >= 1) {
            // The drag ends only when every finger has ended or been cancelled; one lifted finger
            // of two does not stop it. The flag is read at the top of the loop, so this last
            // position is still applied.
            lastFingerUp = true;
            for (const Touch& t : In().Touches()) {
                if (t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled)
                    lastFingerUp = false;
            }
        }
        const Vec2 pointer = GetInputMousePosition();
        const Ray ray = FindCameraScreenPointToRay(Vec3(pointer, 0));
        Transform& dragger = joint->Owner().GetTransform();
        Vec3 point = ray.GetPoint(distance);
        Disassemble* d = part.Get();
        if (d && d->disassembleState == DisassembleState::InProgress && d->HasConstraints())
            point = PullPoint(d->GetPullWay(), pointer, distance);
        dragger.SetPosition(point);
        if (d) {
            // The state is read after this call, because the step may be the one that frees the
            // part.
            d->DoDrag(point);
            if (d->constrainDirection != Vec3(0) || d->rotationDirection != Vec3(0)) {
                if (d->disassembleState == DisassembleState::Disassembled) {
                    isProgressDrag = false;
                    // The part has just come free: it hangs on the spring from now on, held
                    // at the depth it came off at.
                    if (!joint->connectedBody) {
                        if (Rigidbody* body = d->GetBehaviour<Rigidbody>()) {
                            // The pull point may lie nearer or farther than the spot first
                            // touched. Without measuring the depth again the part would jump back
                            // to the old distance on the next frame.
                            distance = glm::dot(point - ray.origin, Normalized(ray.direction));
                            joint->connectedBody = body;
                            hang(body);
                            limit(body, releaseSpeed);
                        }
                    }
                } else if (d->disassembleState == DisassembleState::InProgress) {
                    // Keeps the move branch of Route and the mouse look in StrafeCamera off while
                    // the part is being worked loose.
                    isProgressDrag = true;
                }
            }
        }
        limit(held.Get(), heldSpeed);
        co_await next_frame();
    }

    isDragging = false;
    isProgressDrag = false;
    dragged_ = {};
    // Starts the hold that MayLook checks, so the rest of the hand's motion does not turn the
    // view.
    holdUntil_ = realTime + lookHoldSeconds;
    if (Disassemble* d = part.Get()) d->StopDrag();
    if (joint && joint->connectedBody) {
        // Only what hang saved is put back, and only if that body still exists. The spring is then
        // emptied, so the reused dragger no longer pulls on the part.
        if (Rigidbody* body = held.Get()) {
            body->drag = heldDrag;
            body->angularDrag = heldAngularDrag;
            limit(body, releaseSpeed);
        }
        joint->connectedBody = {};
    }
    // A part that came free as the drag stopped drops from where it is.
    if (Disassemble* d = part.Get(); d && d->GetDisassembled())
        limit(d->GetBehaviour<Rigidbody>(), releaseSpeed);
}

}  // namespace tf
