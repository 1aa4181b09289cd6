// A menu panel that floats in the world in head-mounted mode: it comes into view ahead of
// the player when they look down, and goes when they look up again, with a band between
// in which it stays where it appeared. Switched on and off with the mode.
#pragma once

#include <string>

#include "camera/head_mounted_view.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class VRUIEnabler : public Behaviour, public FloatingPanel {
public:
    Ref<SceneObject> ui;                  // the panel's object, which carries a canvas
    float angleOnThreshold = 30;          // degrees from straight down below which it shows
    float angleOffThreshold = 60;         // degrees from straight down above which it hides
    float uiOffset = 2;                   // metres below the point ahead
    float uiDistance = 5;                 // metres ahead of the camera
    std::string uiShader = "UI/Overlay";  // how it is drawn while it floats
    Vec3 uiScaleFactor{1};                // multiplies the panel's own scale while it floats

    Vec3 oriScale{1};       // the panel's own scale
    std::string oriShader;  // the interface drawing before the mode
    bool Shown() const { return shown_; }

    SceneObject* Panel() const override { return ui.Get(); }
    bool Floating() const override { return IsActiveAndEnabled(); }

    void Created() override;
    void LateUpdate() override;
    static void Reflect(TypeBuilder& t);

protected:
    void ActiveChanged() override;

private:
    void SwitchedOn();
    void SwitchedOff();
    void SetShader(const std::string& shader);
    bool on_ = false;
    bool shown_ = false;
    bool prepared_ = false;
    Ref<SceneObject> oriParent_;
};

}  // namespace tf
