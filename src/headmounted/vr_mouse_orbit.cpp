/*
 * Runs the camera in head-mounted mode: the head's pose aims a gaze ray, and a press from touch,
 * stylus or controller becomes a tap, a walk or a drag along it. VREnable swaps in the gaze input
 * module, the screen ray and the HUD's controller buttons, and VRDisable undoes that. In each
 * frame Update takes the head's rotation and ages the controller phase, then LateUpdate acts on
 * it. Drag hands a held part to the DragObject sequence, with isDragging keeping Walk and a second
 * drag out meanwhile. What weaponClone holds decides whether a tap selects or places.
 */
#include "headmounted/vr_mouse_orbit.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "camera/mouse_orbit.h"
#include "camera/touch_anim.h"
#include "camera/touch_tracker.h"
#include "core/game_manager.h"
#include "headmounted/vr_controller_tracker.h"
#include "headmounted/vr_input_module.h"
#include "headmounted/vr_ui_enabler.h"
#include "messaging/messages.h"
#include "parts/prep_rigidbody.h"
#include "platform/display/display.h"
#include "platform/physics/capsule_mover.h"
#include "platform/physics/collider.h"
#include "platform/physics/joint.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_events.h"
#include "screens/level_ui.h"
#include "weapons/weapon.h"

namespace tf {

TF_BEHAVIOUR(VRMouseOrbit);

namespace {

// Capsule height at which WeaponScale gives 1.
constexpr float kEyeHeight = 1.7f;
constexpr float kLookAhead = 1000;
constexpr float kRadToDegrees = 57.29578f;
constexpr float kKeyStep = 0.25f;  // metres a frame for a held key

bool IsTool(std::string_view tag) {
    return tag == Weapon::kHandTag || tag == Weapon::kEyeTag;
}

void SetColliders(SceneObject& o, bool on) {
    for (Collider* c : o.GetBehavioursInChildren<Collider>(true))
        c->SetEnabled(on);
}

// Layers 8 and 10 give 256 + 1024 = 1280. A negative index is skipped, since shifting by it would
// be undefined.
std::uint32_t LayerBits(const Scene& scene, std::initializer_list<const char*> names) {
    std::uint32_t mask = 0;
    for (const char* name : names) {
        const int layer = scene.LayerIndex(name);
        if (layer >= 0) mask |= std::uint32_t{1} << layer;
    }
    return mask;
}

std::uint32_t DragMask(const Scene& scene) {
    return LayerBits(scene, {"ConcaveRehit", "Weapon", "Fracturer"});
}

std::uint32_t TapMask(const Scene& scene) {
    return DragMask(scene) | (std::uint32_t{1} << 2);
}

bool Began(const Touch& t) {
    return t.phase == TouchPhase::Began;
}

}  // namespace

void VRMouseOrbit::Reflect(TypeBuilder& t) {
    t.Field<&VRMouseOrbit::spring>("spring");
    t.Field<&VRMouseOrbit::damper>("damper");
    t.Field<&VRMouseOrbit::drag>("drag");
    t.Field<&VRMouseOrbit::angularDrag>("angularDrag");
    t.Field<&VRMouseOrbit::dragDistance>("dragDistance");
    t.Field<&VRMouseOrbit::distanceMax>("distanceMax");
    t.Field<&VRMouseOrbit::raycastDistance>("raycastDistance");
    t.Field<&VRMouseOrbit::weaponRaycastDistance>("weaponRaycastDistance");
    t.Field<&VRMouseOrbit::interPupilDistance>("interPupilDistance");
    t.Field<&VRMouseOrbit::reticle>("reticle");
    t.Field<&VRMouseOrbit::bombGroundOffset>("bombGroundOffset");
    t.Handler<&VRMouseOrbit::OnSetBombPrefab>(msg::OnSetBombPrefab);
    t.Handler<&VRMouseOrbit::OnSetBombOffset>(msg::OnSetBombOffset);
    t.Handler<&VRMouseOrbit::OnSetBombCameraOffset>(msg::OnSetBombCameraOffset);
}

Input& VRMouseOrbit::In() const {
    return GetScene().Service<Input>();
}

// An empty weaponClone counts as the hand, so selecting and dragging work before a weapon has been
// chosen.
bool VRMouseOrbit::HandEquipped() const {
    return !weaponClone || WeaponTag(*weaponClone) == Weapon::kHandTag;
}

// True through the Ended frame too, since the controller's phase is invalid just when Canceled;
// LateUpdate relies on this to see a tap.
bool VRMouseOrbit::Pressing() const {
    return In().TouchCount() > 0 || StylusTracker::IsValidTouchPhase() ||
           VRControllerTracker::IsValidTouchPhase();
}

Ray VRMouseOrbit::GazeRay() const {
    const Transform& tr = GetTransform();
    return {tr.Position(), tr.Forward()};
}

// ---- the mode ---------------------------------------------------------------------------

void VRMouseOrbit::Start() {
    realTime = static_cast<float>(GetScene().GetTime().realTime);
    // Separation over pivot distance is a small angle in radians: 0.064 over 2 gives 0.032, about
    // 1.83 degrees. cameraPivotDistance must not be zero.
    leftRightSeparation = interPupilDistance / cameraPivotDistance * kRadToDegrees;
    // Level data may carry it switched on: it waits for the mode all the same.
    if (!modeOn_) SetEnabled(false);
}

void VRMouseOrbit::Destroyed() {
    if (springJoint) GetScene().Destroy(springJoint->Owner());
    if (modeOn_) VRDisable();
}

void VRMouseOrbit::EnterHeadMounted(Camera* secondary, std::vector<Ref<SceneObject>> list) {
    SetSecondaryCamera(secondary);
    if (Camera* eye = secondaryCamera.Get()) eye->SetEnabled(true);
    SetListeners(std::move(list));
    VREnable();
}

void VRMouseOrbit::LeaveHeadMounted() {
    SetListeners({});
    VRDisable();
}

void VRMouseOrbit::SetSecondaryCamera(Camera* camera) {
    secondaryCamera = camera;
}

// Pair each call with VRDisable. A second call in between would save the mode's own module and
// screen ray over the ones to be restored.
void VRMouseOrbit::VREnable() {
    Scene& scene = GetScene();
    modeOn_ = true;
    leftRightSeparation = interPupilDistance / cameraPivotDistance * kRadToDegrees;
    realTime = static_cast<float>(scene.GetTime().realTime);
    In().HeadPose().SetTracking(true);
    Reticle().SetActive(true);
    EventSystem& events = scene.Service<EventSystem>();
    savedModule_ = events.SwapInputModule(std::make_unique<VRInputModule>(scene));
    // World panels take the gaze through the right eye.
    UiSystem& ui = scene.Service<UiSystem>();
    savedScreenRay_ = ui.screenRay;
    // The camera is looked up at each call, so a changed main camera is followed. Y is flipped
    // because the interface counts from the top and the camera ray from the bottom: at height 900,
    // y 100 becomes 800.
    ui.screenRay = [&scene](Vec2 topLeft) -> std::optional<Ray> {
        const Camera* cam = Camera::Main(scene);
        if (!cam) return std::nullopt;
        const float h = static_cast<float>(scene.Service<Display>().height);
        return cam->ScreenPointToRay(Vec2(topLeft.x, h - topLeft.y));
    };
    for (VRUIEnabler* e : Owner().GetBehavioursInChildren<VRUIEnabler>(true))
        e->SetEnabled(true);
    // The HUD's bomb phase hears the controller: the top trigger sets the weapons off and
    // ramps the slow motion, the weapon buttons move the time slider.
    if (LevelUI* hud = scene.FindFirst<LevelUI>()) {
        hud->controllerButtons = [&scene] {
            ControllerButtons b;
            b.triggerDown = VRControllerTracker::GetTopTriggerDown(scene);
            b.triggerUp = VRControllerTracker::GetTopTriggerUp(scene);
            b.leftDown = VRControllerTracker::GetWeaponLeftDown(scene);
            b.leftUp = VRControllerTracker::GetWeaponLeftUp(scene);
            b.rightDown = VRControllerTracker::GetWeaponRightDown(scene);
            b.rightUp = VRControllerTracker::GetWeaponRightUp(scene);
            return b;
        };
    }
    VRControllerTracker::Reset();
    SetEnabled(true);
    Log::Trace("head-mounted mode on");
}

// Takes back what VREnable set up and drops the held weapon and the selection. It also runs from
// Destroyed, so the event system and the interface are looked up in a way that allows them to be
// absent.
void VRMouseOrbit::VRDisable() {
    Scene& scene = GetScene();
    modeOn_ = false;
    scene.Service<Display>().cursorLocked = false;
    In().HeadPose().SetTracking(false);
    if (SceneObject* r = reticle.Get()) r->SetActive(false);
    if (EventSystem* events = scene.FindService<EventSystem>()) {
        events->SwapInputModule(std::move(savedModule_));
        events->SetSelected(nullptr);
    }
    if (UiSystem* ui = scene.FindService<UiSystem>()) ui->screenRay = savedScreenRay_;
    savedScreenRay_ = {};
    for (VRUIEnabler* e : Owner().GetBehavioursInChildren<VRUIEnabler>(true))
        e->SetEnabled(false);
    for (LevelUI* hud : scene.FindAll<LevelUI>(true))
        hud->controllerButtons = {};
    // A weapon held in the mode is put down: the plain camera holds its own tool.
    if (SceneObject* clone = weaponClone.Get()) scene.Destroy(*clone);
    weaponClone = {};
    if (target) Send(target, msg::OnDeselected);
    target = {};
    SetEnabled(false);
    Log::Trace("head-mounted mode off");
}

SceneObject& VRMouseOrbit::Reticle() {
    if (SceneObject* r = reticle.Get()) return *r;
    // A small bright dot, drawn by both eyes; it has no collider, so the gaze passes it.
    SceneObject& r = GetScene().CreateObject("Reticle");
    r.SetLayer(2);
    r.SetSharedMesh(std::make_shared<const Mesh>(MakeSphere()));
    MeshRenderer& look = r.AddBehaviour<MeshRenderer>();
    look.color = Color{1, 1, 1, 1};
    look.emission = Color{0.9f, 0.95f, 1, 1};
    look.castShadows = false;
    look.receiveShadows = false;
    reticle = &r;
    return r;
}

// ---- every frame ------------------------------------------------------------------------

void VRMouseOrbit::Update() {
    if (!modeOn_) return;
    VRControllerTracker::UpdateTapCount(GetScene());
    const Time& time = GetScene().GetTime();
    // Unscaled, so walking keeps its pace in slow motion; the cap keeps a long stall from turning
    // into one big step.
    realDeltaTime = std::min(time.unscaledDeltaTime, MouseOrbit::kMaxRealDeltaTime);
    realTime = static_cast<float>(time.realTime);
    if (std::optional<Quat> head = In().HeadPose().Rotation()) GetTransform().SetRotation(*head);
    if (SceneObject* clone = weaponClone.Get()) {
        Transform& tr = clone->GetTransform();
        tr.LookAt(GetTransform().Position() + GetTransform().Forward() * kLookAhead);
        // LookAt tilts the weapon with the gaze; the shortest turn from its up to the world's up
        // then levels it, leaving just the heading.
        tr.SetRotation(FromToRotation(tr.Up(), kUp) * tr.Rotation());
    }
    if (In().GetKeyUp(Key::Escape)) {
        if (MouseOrbit* orbit = GetBehaviour<MouseOrbit>())
            orbit->TurnOn3D(false);
        else
            VRDisable();
    }
}

// A press off the interface is a tap or, while nothing is dragged, a walking step. Drag comes
// after, so the frame that starts a drag may still walk one step. The reticle goes last, once the
// frame's moves have been made.
void VRMouseOrbit::LateUpdate() {
    if (!modeOn_) return;  // left in this frame's update
    const Input& in = In();
    TouchTracker::UpdateTapCount(GetScene(), 1);
    if (in.TouchCount() == 1) mainTouch = in.GetTouch(0);
    EventSystem* events = GetScene().FindService<EventSystem>();
    const bool overUi = events && events->IsPointerOverUi(VRInputModule::kGazePointer);
    if (!overUi && Pressing()) {
        // A long trigger press also reaches Ended, but with a tap count of 0, so it does not
        // select or place.
        const bool tap =
            (in.TouchCount() >= 1 && mainTouch.phase == TouchPhase::Ended &&
             TouchTracker::GetTapCount() == 1) ||
            (StylusTracker::Phase() == TouchPhase::Ended && StylusTracker::GetTapCount() == 1) ||
            (VRControllerTracker::Phase() == TouchPhase::Ended &&
             VRControllerTracker::GetTapCount() == 1);
        if (tap) {
            StylusTracker::Reset();
            Tap();
        } else if (!isDragging) {
            Walk();
        }
    }
    Drag();
    StraightEye3D();
    StrafeCamera();
    UpdateReticle();
}

// With a weapon held, the tap places it; with the hand, it selects what the gaze hits. OnSelected
// goes out when the target changes, OnTouch on each tap that hits.
void VRMouseOrbit::Tap() {
    const Ray gaze = GazeRay();
    PhysicsWorld& physics = GetScene().Service<PhysicsWorld>();
    if (!HandEquipped()) {
        SceneObject* clone = weaponClone.Get();
        if (!clone || IsTool(WeaponTag(*clone))) return;
        if (auto hit = physics.Raycast(gaze.origin, gaze.direction, weaponRaycastDistance,
                                       TapMask(GetScene())))
            PlaceBomb(gaze, *hit);
        return;
    }
    const auto hit =
        physics.Raycast(gaze.origin, gaze.direction, raycastDistance, TapMask(GetScene()));
    if (!hit) return;
    RaycastHit unused;
    SceneObject* t = FindHitTargetTransform(hit->object, *hit, unused);
    if (t != target.Get()) {
        if (target) Send(target, msg::OnDeselected);
        target = FindHitTargetTransform(hit->object, *hit, unused);
        Send(target, msg::OnSelected);
    }
    Send(target, msg::OnTouch);
}

// Looking 60 degrees down leaves a flat part of 0.5, so the walk goes at half speed. With
// cameraLookFly the height stays in and the walk follows the gaze.
void VRMouseOrbit::Walk() {
    Vec3 d = GetTransform().Forward();
    const MouseOrbit* orbit = GetBehaviour<MouseOrbit>();
    // Walking on the ground: looking up or down slows the walk.
    if (orbit && !orbit->cameraLookFly) d.y = 0;
    const Vec3 m = d * (walkingSpeed * realDeltaTime);
    if (CapsuleMover* mover = GetBehaviour<CapsuleMover>())
        mover->Move(m);
    else
        GetTransform().Translate(m, Space::World);
}

// Asks MouseOrbit for the selectable object behind the hit, then prefers a child on the Weapon
// layer that the gaze also meets, so a weapon fixed to a part can be picked ahead of the part.
// Returns null, with hitOut untouched, if nothing is selectable. It is not a pure lookup: it may
// clear the current target.
SceneObject* VRMouseOrbit::FindHitTargetTransform(SceneObject* hitObject, const RaycastHit& hitIn,
                                                  RaycastHit& hitOut) {
    SceneObject* c = MouseOrbit::SelectableFor(hitObject);
    if (!c) return nullptr;
    // Drag passes the same object as hitIn and hitOut, so hitIn must not be read after this line.
    hitOut = hitIn;
    TouchAnim* anim = c->GetBehaviour<TouchAnim>();
    if (!anim) return c;
    const int weaponLayer = GetScene().LayerIndex("Weapon");
    if (weaponLayer >= 0) {
        const Ray gaze = GazeRay();
        for (TouchAnim* candidate : c->GetBehavioursInChildren<TouchAnim>()) {
            if (candidate->Owner().Layer() != weaponLayer) continue;
            const Collider* col = candidate->GetBehaviour<Collider>();
            if (!col) continue;
            if (auto hit = col->Raycast(gaze.origin, gaze.direction, weaponRaycastDistance)) {
                anim = candidate;
                c = &candidate->Owner();
                hitOut = *hit;
                break;
            }
        }
    }
    Log::Trace("hit valid " + anim->Owner().Name());
    // An object whose highlight was still off has it switched on here, is told it is deselected,
    // and the target is emptied. Tap then sees a change and selects it, while Drag sees an object
    // that is not the target.
    if (anim->highlightOnSelect) return c;
    anim->highlightOnSelect = true;
    anim->OnDeselected();
    if (target) Send(target, msg::OnDeselected);
    target = {};
    return c;
}

// ---- dragging ---------------------------------------------------------------------------

SceneObject& VRMouseOrbit::Dragger() {
    return DraggerOf(GetScene(), springJoint, "VR Dragger");
}

// A drag begins just in the frame a press begins, and on an object that is already selected: one
// press selects, a later one drags. Each test that fails leaves before the joint or isDragging is
// touched.
void VRMouseOrbit::Drag() {
    const Input& in = In();
    const bool began =
        (in.TouchCount() >= 1 && Began(mainTouch)) ||
        (StylusTracker::IsValidTouchPhase() && StylusTracker::Phase() == TouchPhase::Began) ||
        (VRControllerTracker::IsValidTouchPhase() &&
         VRControllerTracker::Phase() == TouchPhase::Began);
    if (!began || !HandEquipped() || isDragging) return;
    const Ray gaze = GazeRay();
    const auto found = GetScene().Service<PhysicsWorld>().Raycast(
        gaze.origin, gaze.direction, raycastDistance, DragMask(GetScene()));
    if (!found) return;
    RaycastHit hit = *found;
    SceneObject* t = FindHitTargetTransform(hit.object, hit, hit);
    if (!t) return;
    auto* segment = t->GetBehaviour<TouchAnimSegment>();
    // A rope's segment drags without being selected first.
    if (t != target.Get() && !segment) return;
    const TouchAnim* anim = t->GetBehaviour<TouchAnim>();
    const bool selected = (anim && anim->GetSelected()) || (segment && segment->GetSelected());
    if (!selected) return;
    if (segment && !t->GetBehaviour<Rigidbody>() && !t->GetBehaviour<PrepRigidbody>()) {
        if (SceneObject* rope = segment->Rope()) t = rope;
    }
    Log::Trace("hitrigiddrag: " + t->Name());
    if (!t->GetBehaviour<Rigidbody>() && !t->GetBehaviour<PrepRigidbody>()) return;

    Disassemble* d = t->GetBehaviour<Disassemble>();
    // A part that refuses may name another to be dragged in its place; from here on d and its body
    // stand for that one.
    if (d && !d->StartDrag(hit.point)) {
        Disassemble* r = d->redirectDrag.Get();
        if (!r || !r->StartDrag(hit.point)) return;
        d = r;
    }
    Rigidbody* body = d ? d->GetBehaviour<Rigidbody>() : t->GetBehaviour<Rigidbody>();
    SceneObject& dragger = Dragger();
    SpringJoint& joint = *springJoint;
    dragger.GetTransform().SetPosition(hit.point);
    joint.anchor = Vec3(0);
    joint.spring = spring;
    joint.damper = damper;
    joint.maxDistance = dragDistance;
    // A part still held by constraints is left off the spring. DoDrag moves it, and DragObject
    // connects it once it has come free.
    if ((!d || !d->HasConstraints()) && body) joint.connectedBody = body;
    isDragging = true;
    StartSequence(DragObject(Ref<Disassemble>(d), hit.distance));
}

// Equipping a weapon other than the hand ends the drag just as letting go does.
bool VRMouseOrbit::ContinueDrag() const {
    return HandEquipped() && Pressing();
}

// Runs once a frame until the press ends or the joint is gone. The held point stays at the
// distance of the first hit, so a part caught 3 metres away swings round the head at 3 metres.
// Refs are held, not pointers, because the objects can be destroyed between frames.
Sequence VRMouseOrbit::DragObject(Ref<Disassemble> part, float distance) {
    Ref<SpringJoint> joint = springJoint;
    Ref<Rigidbody> held = joint ? joint->connectedBody : Ref<Rigidbody>();
    float heldDrag = 0, heldAngularDrag = 0;
    if (Rigidbody* b = held.Get()) {
        heldDrag = b->drag;
        heldAngularDrag = b->angularDrag;
        b->drag = drag;
        b->angularDrag = angularDrag;
    }
    while (ContinueDrag() && joint) {
        const Ray gaze = GazeRay();
        const Vec3 point = gaze.GetPoint(distance);
        joint->Owner().GetTransform().SetPosition(point);
        if (Disassemble* d = part.Get()) {
            d->DoDrag(point);
            if (d->disassembleState == DisassembleState::Disassembled) {
                isProgressDrag = false;
                // The part has come free without being on the spring: its body joins now, and its
                // drag values are saved before they are overwritten, so the code at the end
                // restores this body.
                if (!joint->connectedBody) {
                    if (Rigidbody* b = d->GetBehaviour<Rigidbody>()) {
                        joint->connectedBody = b;
                        held = b;
                        heldDrag = b->drag;
                        heldAngularDrag = b->angularDrag;
                        b->drag = drag;
                        b->angularDrag = angularDrag;
                    }
                }
            } else if (d->disassembleState == DisassembleState::InProgress) {
                isProgressDrag = true;
            }
        }
        co_await next_frame();
    }
    // Letting go, changing weapon and losing the joint all end here. The joint itself stays for
    // the next drag, with just its body let go.
    isDragging = false;
    isProgressDrag = false;
    if (Disassemble* d = part.Get()) d->StopDrag();
    if (joint) joint->connectedBody = {};
    if (Rigidbody* b = held.Get()) {
        b->drag = heldDrag;
        b->angularDrag = heldAngularDrag;
    }
}

// ---- eyes, keys and the reticle -----------------------------------------------------------

void VRMouseOrbit::StraightEye3D() {
    if (Camera* main = GetBehaviour<Camera>()) main->rect = Vec4(0.5f, 0, 0.5f, 1);
    Camera* eye = secondaryCamera.Get();
    if (!eye) return;  // a level without a left eye shows the right one alone
    MouseOrbit::PlaceEye(eye->GetTransform(), GetTransform(), leftRightSeparation,
                         cameraPivotDistance);
    eye->rect = Vec4(0, 0, 0.5f, 1);
    eye->SetEnabled(true);
}

void VRMouseOrbit::StrafeCamera() {
    const Input& in = In();
    Transform& tr = GetTransform();
    Display& display = GetScene().Service<Display>();
    if (in.TouchCount() == 0 && in.GetMouseButton(1)) {
        // The frame the button goes down carries the move that brought the pointer there:
        // it does not turn the head.
        if (!in.GetMouseButtonDown(1)) {
            // Turning about the world's up and tilting about the camera's own right keeps the
            // horizon level.
            tr.Rotate(kUp, 10 * in.GetAxis("Mouse X"), Space::World);
            tr.Rotate(kRight, -10 * in.GetAxis("Mouse Y"), Space::Self);
        }
        display.cursorLocked = true;
    } else {
        display.cursorLocked = false;
    }
    // Axes and keys add up without being normalised: with the axes at 0, W alone moves 0.25 metres
    // a frame and W with D about 0.35.
    Vec3 v(in.GetAxis("Horizontal"), 0, in.GetAxis("Vertical"));
    if (in.GetKey(Key::W)) v += Vec3(0, 0, 1);
    if (in.GetKey(Key::A)) v += Vec3(-1, 0, 0);
    if (in.GetKey(Key::S)) v += Vec3(0, 0, -1);
    if (in.GetKey(Key::D)) v += Vec3(1, 0, 0);
    if (in.GetKey(Key::Q)) v += Vec3(0, -1, 0);
    if (in.GetKey(Key::E)) v += Vec3(0, 1, 0);
    Vec3 m = tr.Rotation() * (kKeyStep * v);
    const Vec3 next = tr.Position() + m;
    const float reach = glm::length(next);
    // Distance is measured from the world's origin. If the step would reach 100.2 with a limit of
    // 100, it is replaced by one of 0.2 towards the origin.
    if (reach > distanceMax) m = Normalized(next) * (distanceMax - reach);
    const MouseOrbit* orbit = GetBehaviour<MouseOrbit>();
    if (orbit && !orbit->cameraLookFly) m.y = 0;
    CapsuleMover* mover = GetBehaviour<CapsuleMover>();
    if (!mover) {
        if (m != Vec3(0)) tr.Translate(m, Space::World);
        return;
    }
    if (!mover->IsGrounded() && m.y <= 0) {
        // Zero means not falling. The first frame in the air adds nothing; 0.2 seconds later the
        // drop is 0.5 metres a frame. Standing on the ground or moving up starts the count afresh.
        if (freeFallTime == 0) freeFallTime = realTime;
        m.y += -2.5f * (realTime - freeFallTime);
    } else {
        freeFallTime = 0;
    }
    mover->Move(m);
}

void VRMouseOrbit::UpdateReticle() {
    SceneObject* r = reticle.Get();
    if (!r) return;
    const Ray gaze = GazeRay();
    const std::uint32_t everyLayerBut2 = ~(std::uint32_t{1} << 2);
    const auto hit = GetScene().Service<PhysicsWorld>().Raycast(gaze.origin, gaze.direction, 1000,
                                                                everyLayerBut2);
    // On the surface looked at, a little towards the eyes; else resting ahead. It keeps
    // the same size to the eye at any distance.
    const float distance = hit ? std::max(hit->distance * 0.98f, 0.05f) : kReticleRest;
    Transform& tr = r->GetTransform();
    // A hit 5 metres away puts the dot at 4.9 with a scale of 0.0735. The 0.05 floor keeps the dot
    // ahead of the eye and its scale above zero.
    tr.SetPose(gaze.origin + gaze.direction * distance, GetTransform().Rotation());
    tr.SetLocalScale(Vec3(0.015f * distance));
}

// ---- weapons ------------------------------------------------------------------------------

void VRMouseOrbit::OnSetBombPrefab(SceneObject* weaponTemplate) {
    // While this behaviour is disabled, just tools and null get through; any other weapon is
    // ignored and the held one stays.
    if (!Enabled() && weaponTemplate && !IsTool(WeaponTag(*weaponTemplate))) return;
    if (SceneObject* old = weaponClone.Get()) GetScene().Destroy(*old);
    weaponClone = {};
    if (!weaponTemplate) return;
    Log::Trace("setbombprefab: " + weaponTemplate->Name());
    SceneObject& clone =
        GetScene().Instantiate(*weaponTemplate, GetTransform().Position(), Identity(), &Owner());
    clone.SetActive(true);
    // Held before the eyes, its colliders could stop the gaze rays; PlaceBomb turns them on again.
    SetColliders(clone, false);
    weaponClone = &clone;
    if (WeaponTag(clone) != Weapon::kHandTag && target) {
        Send(target, msg::OnDeselected);
        target = {};
    }
}

void VRMouseOrbit::OnSetBombCameraOffset(Vec3 offset) {
    if (SceneObject* clone = weaponClone.Get())
        clone->GetTransform().Translate(GetTransform().Rotation() * offset, Space::World);
}

// Without a capsule mover, or with one of no height, there is no height to scale by: weapons
// keep their size.
float VRMouseOrbit::WeaponScale() const {
    const CapsuleMover* capsule = GetBehaviour<CapsuleMover>();
    const float k = capsule ? capsule->height / kEyeHeight : 1.0f;
    return std::isfinite(k) && k > 0 ? k : 1;
}

void VRMouseOrbit::PlaceBomb(const Ray&, const RaycastHit& hit) {
    SceneObject* clone = weaponClone.Get();
    SceneObject* host = hit.object;
    if (!clone || !host || !CanHoldWeapon(*host)) return;
    const float k = WeaponScale();
    Transform& tr = clone->GetTransform();
    // Detached from the camera first, so that the local scale set below is also the world scale;
    // it joins the host once its pose is final.
    clone->SetParent(nullptr, true);
    tr.SetPosition(hit.point + hit.normal * bombGroundOffset);
    tr.SetLocalScale(Vec3(k));
    tr.LookAt(GetTransform().Position() + GetTransform().Forward() * kLookAhead);
    // Aimed along the gaze first, then turned the shortest way so that its up follows the surface
    // normal.
    tr.SetRotation(FromToRotation(tr.Up(), hit.normal) * tr.Rotation());
    clone->SetParent(host, true);
    SetColliders(*clone, true);
    // Emptied before the messages go out: a handler that sets a new prefab would otherwise make
    // OnSetBombPrefab destroy the weapon just placed.
    weaponClone = {};
    const Ref<SceneObject> placed(clone);
    SendToListeners(listeners, msg::OnBombPlaced, MessageValue(placed));
    if (placed) Send(placed, msg::OnBombPlaced, MessageValue(placed));
    GameManager::GetInstance().EnableTimer(true);
}

}  // namespace tf
