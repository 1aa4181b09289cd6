// The main camera's behaviour: a free camera turned by dragging over the scene (or the
// mouse with its primary button held), moved by the on-screen pad and the keyboard, flying
// or walking on a capsule mover; it also routes taps to selection and touches that begin
// on the selected object to dragging. All camera motion runs on real time, so slow motion
// does not slow it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "camera/pull_guide.h"
#include "parts/disassemble.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Camera;
class SpringJoint;

// A screen rectangle in pixels with the origin at the top-left corner and y downward.
// Contains a point when x <= p.x < x + width and y <= p.y < y + height.
struct ScreenRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool Contains(Vec2 topLeftPoint) const;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The kinematic body a picked part hangs on by a spring while it is dragged free, made
// under `name` on first use and kept in `joint`.
SceneObject& DraggerOf(Scene& scene, Ref<SpringJoint>& joint, const std::string& name);
// Whether a weapon may be placed on what a tap or a gaze hit: not on another weapon, a camera
// or water. Both camera behaviours place by it.
bool CanHoldWeapon(const SceneObject& hit);

class MouseOrbit : public Behaviour {
public:
    // Tags of the equipped tool that this camera knows: the hand selects and drags, the
    // eye only looks.
    static constexpr std::string_view kHandTag = "WEAPON_HAND";
    static constexpr std::string_view kEyeTag = "WEAPON_EYE";

    // ---- camera settings (level data)
    Ref<SceneObject> target;        // the selected object; an editor value only places cameraTarget
    Ref<SceneObject> cameraTarget;  // an empty helper object made at start
    float distanceMax = 30;         // world units from the origin the camera may not leave
    float strafeSpeed = 1;          // multiplies pad and key offsets
    Vec2 clampInDegrees{360, 180};  // yaw, pitch full range; 360 or more: unlimited
    Vec2 smoothing{3, 3};           // look smoothing divisors
    Ref<SceneObject> reticle;       // head-mounted pointer reticle, hidden after 5 s
    // How fast the view turns, degrees per pixel (divided by the interface scale): a mouse
    // held down and moved, a finger moved over the scene.
    float mouseLookSpeed = 0.15f;
    float touchLookSpeed = 0.25f;
    // A press turns the view only once it has moved this many pixels from where it went
    // down; a click or a tap never does.
    float lookStartPixels = 8;
    // Real seconds the view holds still after a held part is let go (it holds while held).
    float lookHoldSeconds = 0.6f;
    // Real seconds of the glide back to the model (double tap on empty space, Home key).
    float frameSeconds = 0.6f;
    // Model radius in metres at which the pad and the keys move at their plain speed; the
    // speed grows and shrinks with the radius of the model. 0: the same speed for all.
    float moveReferenceSize = 0.3f;
    // On a screen taller than wide the start view widens its view angle instead of stepping
    // back: for a camera that rides inside something (a lift cabin) and must stay there.
    bool widenOnTallScreens = false;

    // ---- picking and dragging settings (level data)
    float spring = 50;           // dragger joint spring, N/m
    float damper = 5;            // dragger joint damping, N s/m
    float drag = 10;             // linear drag of a body on the dragger, 1/s
    float angularDrag = 5;       // angular drag of a body on the dragger
    float dragDistance = 0.01f;  // dragger slack, metres
    bool attachToCenterOfMass = false;
    // Metres a second a part on the dragger may move at most, and at most when it is let
    // go or comes free, so that it drops near where it left the model.
    float heldSpeed = 1.5f;
    float releaseSpeed = 0.5f;
    // A slide that shows shorter than this on screen (pixels; one pointing at the camera)
    // takes this much pointer travel along its screen direction.
    float minPullPixels = 60;
    float raycastDistance = 1000;      // reach of selection and drag rays, world units
    float weaponRaycastDistance = 20;  // reach of the weapon-layer re-pick, world units
    // The equipped tool; its tag says which (kHandTag, kEyeTag). None: taps do nothing.
    Ref<SceneObject> weaponClone;
    float bombGroundOffset = 0;               // metres above the tapped surface, before scaling
    std::vector<Ref<SceneObject>> listeners;  // told of each placement (the HUD, the bar)

    // ---- stereo viewing (stereo.cpp)
    bool turnOn3D = false;            // stereo is switched on
    float leftRightSeparation = 1;    // degrees between the eye views; the wiggle's swing
    float leftRightIncrement = 16;    // wiggle speed, degrees a real second
    float leftRightState = 0;         // wiggle: degrees swung so far
    bool leftRightDirection = false;  // wiggle: swinging the positive way
    Ref<Camera> secondaryCamera;      // the left eye, made at start, off when not in use
    float screenAspect = 0;           // side by side: width / height when aspects were set
    // The viewing modes (the game state's value).
    static constexpr int kWiggle = 0, kCrossEye = 1, kParallel = 2, kSideBySide = 3,
                         kHeadMounted = 4;
    // Degrees and metres of the eye pair: both eyes look at the point this far ahead.
    static constexpr float kEyePivotDistance = 50;

    // Switches stereo on or off; in head-mounted mode this enters or leaves it at once,
    // otherwise the next frame shows the change.
    void TurnOn3D(bool turnOn);
    bool IsTurnOn3D() const { return turnOn3D; }
    // The per-frame operations of the modes, run after the late work.
    void Wiggle();
    void CrossEye3D();
    void StraightEye3D();
    void SBS3D();
    // `eye` takes `from`'s pose turned by `degrees` about its up axis around the point
    // kEyePivotDistance ahead: positive degrees put it to the left, looking at that point.
    static void PlaceEye(Transform& eye, const Transform& from, float degrees,
                         float pivotDistance = kEyePivotDistance);
    // The camera whose rectangle holds the screen point (bottom-left pixels): the left eye
    // while stereo is on and the point lies in its half, else the main camera.
    const Camera* CameraAt(Vec2 screenPoint) const;
    // Whether head-mounted mode was entered and not yet left.
    bool InHeadMountedMode() const { return headMounted_; }

    // ---- run-time state
    Touch mainTouch{};                  // the touch that looks, taps and drags
    Touch strafeTouch{};                // the touch on the pad; equals mainTouch with one touch
    std::vector<ScreenRect> deadZones;  // supplied each frame, emptied after every frame
    ScreenRect cameraLookZone;          // the movement pad
    int hitCameraLook = 0;              // 0 unused, 1 began in the pad, 2 moved in the pad
    int hitCameraLookDeadZone = 0;      // 1: the pad touch began in its dead centre
    float realTime = 0;                 // real seconds at the start of this frame
    float realDeltaTime = 0;            // real seconds since the last frame, at most 0.1
    float scale = 1;                    // interface pixel scale; never 0
    float cameraLookScale = 1;          // HUD canvas scale; never 0
    bool cameraLookFly = true;          // fly mode, else ground mode
    float timeSpacePressed = 0;         // real time of a space release that may double; 0 none
    float doJumpTime = 0;               // real time the jump began; 0 not jumping
    float freeFallTime = 0;             // real time the fall began; 0 not falling
    Vec2 _mouseAbsolute{0};             // degrees: yaw, pitch
    Vec2 _smoothMouse{0};
    Vec2 targetDirection{0};       // Euler x, y from which look angles are measured
    bool isDragging = false;       // the drag sequence runs
    bool isProgressDrag = false;   // the dragged part is in progress: no looking
    Ref<SpringJoint> springJoint;  // the dragger's joint, made on first drag

    // The longest real-time step the camera takes in one frame, seconds.
    static constexpr float kMaxRealDeltaTime = 0.1f;

    // ---- zones and scales, supplied by the HUD every frame
    void SetDeadZones(std::span<const ScreenRect> zones);  // appends those not yet listed
    void SetCameraLookZone(ScreenRect zone) { cameraLookZone = zone; }
    void SetScale(float guiScale) { scale = guiScale == 0 ? 1 : guiScale; }
    void SetCameraLookScale(float camScale) { cameraLookScale = camScale == 0 ? 1 : camScale; }
    bool GetCameraLookFly() const { return cameraLookFly; }
    bool GetHitCameraLookDeadZone() const { return hitCameraLookDeadZone > 0; }
    Ref<SceneObject> GetCameraTarget() const { return cameraTarget; }
    // cameraTarget takes target's rotation and its collider's bounds centre (else position).
    void SetCameraTarget();
    // Looking continues from the camera's current local rotation.
    void ResetTargetDirection();

    // ---- camera motion
    // One look step; positive x turns right, positive y tilts up (degrees before smoothing).
    void DoMouseLook(float deltax, float deltay);
    // One move step from the pad, the mouse look and the keys; `touchPosition` in screen
    // pixels, bottom-left origin.
    void StrafeCamera(Vec2 touchPosition);

    // ---- screen points (bottom-left pixels unless stated)
    Vec2 GetInputMousePosition() const;
    Ray FindCameraScreenPointToRay(Vec3 screenPoint) const;
    bool ProcessHitGUI(Vec3 screenPoint) const;
    bool ProcessHitDeadZone(Vec2 screenPoint) const;
    bool ProcessHitCameraLook(Vec2 screenPoint) const;
    bool ProcessHitCameraLookDeadZone(Vec2 screenPoint) const;
    // The middle cell of a 3 x 3 division of the pad (top-left pixels).
    ScreenRect GetCameraLookDeadZone() const;

    // ---- picking and dragging
    // OnSelected (true) or OnDeselected (false) to target, if any.
    void HighlightSelected(bool hilite);
    // The object a hit on `hitObject` stands for: the object a stand-in follows, then the
    // nearest object up the hierarchy with a selection highlight (else the topmost one).
    // Changes nothing; FindHitTargetTransform starts from it.
    static SceneObject* SelectableFor(SceneObject* hitObject);
    // The object to select for a hit collider's object; `hitOut` becomes `hitIn`, or the
    // weapon-layer re-pick's hit.
    SceneObject* FindHitTargetTransform(SceneObject* hitObject);
    SceneObject* FindHitTargetTransform(SceneObject* hitObject, const RaycastHit& hitIn,
                                        RaycastHit& hitOut);
    // Starts a drag of the selected object in the frame a touch begins on it.
    void Drag();
    // The drag sequence: follows the input at `distance` along the picking ray until
    // ContinueDrag turns false.
    Sequence DragObject(Ref<Disassemble> part, float distance);
    bool ContinueDrag() const;
    // Where a part's way out (Disassemble::GetPullWay) meets the ray through `pointer`
    // (bottom-left pixels): the point on its slide nearest the ray, or the ray's crossing
    // of the plane it turns in, so that the point touched stays under the pointer as far
    // as the constraint allows. The ray at `distance` when the ray meets the way edge-on.
    Vec3 PullPoint(const Disassemble::PullWay& way, Vec2 pointer, float distance) const;

    // Glides the camera back to frame what is left of the model.
    void FrameModel();
    // On a screen taller than wide, once at the start: steps back along the view so that
    // what the level's camera was placed to show across a wide screen fits across this one.
    void FitStartToScreen();
    // The centre and radius of what is left of the model (every part that is not off, or
    // every part when all are).
    Bounds ModelBounds() const;
    // The way out of the selected or dragged part, drawn over the scene this frame.
    const PullGuide& Guide() const { return guide_; }
    // The view turns now: the press has moved far enough, did not start on the interface,
    // and no part is held or has just been let go.
    bool MayLook() const;

    // Layer masks of the tap ray and of the drag ray.
    std::uint32_t TapMask() const;
    std::uint32_t DragMask() const;

    // ---- weapons (mouse_orbit_weapons.cpp)
    // A clone of the chosen template hangs in front of the camera as a preview (none: no
    // tool). While the camera is switched off only the hand and the eye are taken.
    void OnSetBombPrefab(SceneObject* weaponTemplate);
    void OnSetBombOffset(float offset) { bombGroundOffset = offset; }
    // Shifts the preview by `offset` in camera axes.
    void OnSetBombCameraOffset(Vec3 offset);
    // Puts the preview on the surface of `hit`: scaled to the camera's eye height, standing
    // on the normal and a child of the object it sits on. Water, cameras and other weapons
    // take no weapons.
    void PlaceBomb(const Ray& ray, const RaycastHit& hit);
    // Drops the preview onto whatever is below it within weaponRaycastDistance.
    void DoPlaceBomb();
    // The eye-height scale of placed weapons: 1 for a capsule reaching 1.7 m below the
    // camera's origin. A camera without a capsule mover logs an error and gives 1.
    float WeaponScale() const;
    // The same without the error line; 1 also for a capsule that reaches above the camera.
    float PlayerScale() const;

    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void Destroyed() override;  // the dragger goes with the camera
    static void Reflect(TypeBuilder& t);

private:
    // The two pictures side by side, or the whole screen again when 3D is off.
    void SplitEyes(Vec4 mainHalf, Vec4 eyeHalf);
    Input& In() const;
    float ScreenHeight() const;
    Vec2 TopLeft(Vec2 bottomLeft) const { return {bottomLeft.x, ScreenHeight() - bottomLeft.y}; }
    bool HandEquipped() const;
    bool TapBy(const Touch& touch, int count) const;
    // The late work up to the move; false when the frame ends early.
    void LateWork();
    bool Route(Vec2 p);
    void TrackPress();
    void Glide();
    void SelectByTap(Vec2 tapPoint);
    SceneObject& Dragger();

    // The press under way: where it went down, whether it has moved far enough to look,
    // and whether it went down on the interface (it never looks then).
    Vec2 pressStart_{0};
    bool pressLooks_ = false;
    bool pressBlocked_ = false;
    float holdUntil_ = 0;  // real time until which the view holds still
    // The glide back to the model.
    bool gliding_ = false;
    bool startFitted_ = false;
    float glideStart_ = 0;
    Vec3 glideFrom_{0}, glideTo_{0};
    Quat glideFromRotation_ = Identity(), glideToRotation_ = Identity();
    float moveScale_ = 0;       // the model's radius over moveReferenceSize; 0 until measured
    Ref<Disassemble> dragged_;  // the part of the drag under way
    PullGuide guide_;
    static void ReflectWeapons(TypeBuilder& t);
    static void ReflectStereo(TypeBuilder& t);
    void MakeSecondaryCamera();
    void RunStereo();
    void StereoOff(int mode);
    int stereoMode_ = -1;  // the two-camera mode shown last frame; -1 none
    bool headMounted_ = false;
    void UpdateWeaponPreview();
    // A tap with a weapon in hand: placed where the tap ray meets the model.
    void PlaceByTap(Vec2 tapPoint);
};

}  // namespace tf
