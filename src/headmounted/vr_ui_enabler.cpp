/*
 * Shows a menu panel in the world while the player looks down and hides it when they look up, for
 * as long as the behaviour is enabled. Switching on saves the panel's scale and parent and the
 * world shader of the scene's drawing queue. LateUpdate then shows or hides the panel by the
 * camera's angle, and switching off puts the saved values back, so the saving has to come before
 * the first showing.
 */
#include "headmounted/vr_ui_enabler.h"

#include "platform/render/camera.h"
#include "platform/render/ui_draw.h"
#include "platform/scene/log.h"
#include "platform/ui/ui.h"

namespace tf {

TF_BEHAVIOUR(VRUIEnabler);

namespace {

void SetWorld(SceneObject& panel, bool world) {
    if (Canvas* c = panel.GetBehaviour<Canvas>())
        c->renderMode = world ? CanvasRenderMode::WorldSpace : CanvasRenderMode::ScreenOverlay;
}

}  // namespace

void VRUIEnabler::Reflect(TypeBuilder& t) {
    t.Field<&VRUIEnabler::ui>("ui");
    t.Field<&VRUIEnabler::angleOnThreshold>("angleOnThreshold");
    t.Field<&VRUIEnabler::angleOffThreshold>("angleOffThreshold");
    t.Field<&VRUIEnabler::uiOffset>("uiOffset");
    t.Field<&VRUIEnabler::uiDistance>("uiDistance");
    t.Field<&VRUIEnabler::uiShader>("uiShader");
    t.Field<&VRUIEnabler::uiScaleFactor>("uiScaleFactor");
}

void VRUIEnabler::Created() {
    WatchOwner();
    if (IsActiveAndEnabled()) SwitchedOn();
}

// on_ tells a real change from a repeated call. A second SwitchedOn while the panel floats would
// save the floating shader and scale as if they were the originals.
void VRUIEnabler::ActiveChanged() {
    if (IsActiveAndEnabled() && !on_) SwitchedOn();
    if (!IsActiveAndEnabled() && on_) SwitchedOff();
}

void VRUIEnabler::SetShader(const std::string& shader) {
    GetScene().Service<UiDrawQueue>().worldShader = shader;
}

void VRUIEnabler::SwitchedOn() {
    on_ = true;
    shown_ = false;
    oriShader = GetScene().Service<UiDrawQueue>().worldShader;
    SceneObject* panel = ui.Get();
    if (!panel) return;
    // A panel that holds its own switch would switch itself off with it.
    if (Owner().IsChildOf(*panel)) {
        Log::Error("VRUIEnabler on " + Owner().Path() + " sits inside its own panel; ignored");
        ui = {};
        return;
    }
    oriScale = panel->GetTransform().LocalScale();
    oriParent_ = panel->Parent();
    prepared_ = true;
    SetWorld(*panel, true);
    panel->SetActive(false);
}

// Also when the mode ends while the panel floats: the interface is drawn as before.
void VRUIEnabler::SwitchedOff() {
    on_ = false;
    if (shown_) SetShader(oriShader);
    shown_ = false;
    SceneObject* panel = ui.Get();
    // Only a panel that was taken into the world is given back.
    if (!panel || !prepared_) return;
    prepared_ = false;
    // The parent comes before the scale: LateUpdate leaves the panel without a parent, and the
    // saved scale is local to the old one.
    if (panel->Parent() != oriParent_.Get()) panel->SetParent(oriParent_.Get(), false);
    panel->GetTransform().SetLocalScale(oriScale);
    SetWorld(*panel, false);
    panel->SetActive(true);
}

void VRUIEnabler::LateUpdate() {
    SceneObject* panel = ui.Get();
    if (!panel) return;
    const Camera* cam = Owner().GetBehaviourInParent<Camera>();
    if (!cam) cam = Camera::Main(GetScene());
    if (!cam) return;
    const Transform& eye = cam->GetTransform();
    // Measured from straight down. With thresholds 30 and 60, an angle of 20 shows the panel, 45
    // changes nothing either way and 70 hides it, so small head movements do not make it flicker.
    const float a = Angle(eye.Forward(), -kUp);
    if (a < angleOnThreshold && !shown_) {
        SetShader(uiShader);
        // The panel stays where it appears while the player looks around it.
        panel->SetParent(nullptr, true);
        Transform& tr = panel->GetTransform();
        tr.SetPose(eye.Position() + eye.Forward() * uiDistance, eye.Rotation());
        tr.SetPosition(tr.Position() - tr.Up() * uiOffset);
        // Worked out from the saved scale, so repeated showings do not add up: scale 2 with factor
        // 1.5 gives 3 each time.
        tr.SetLocalScale(oriScale * uiScaleFactor);
        SetWorld(*panel, true);
        panel->SetActive(true);
        shown_ = true;
    } else if (a > angleOffThreshold && shown_) {
        SetShader(oriShader);
        panel->SetActive(false);
        shown_ = false;
    }
}

}  // namespace tf
