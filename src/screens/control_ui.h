// An on-screen hold button (the vehicles' arrows). Every frame it tells its listeners how
// long it has been held: "On" + buttonName with the held seconds of game time, 0 on the
// first frame of a press and every frame while it is not held. A keyboard key may stand
// in for it; holding both counts as one press.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ui_events.h"
#include "screens/base_ui.h"

namespace tf {

class ControlUI : public BaseUI, public UiEventHandler {
public:
    std::string buttonName;     // the message is "On" + this ("ForwardArrow")
    std::string buttonKeyCode;  // a key name ("up", "w"); empty for none
    float buttonTime = 0;       // game time the press began; 0 while not held
    std::vector<Ref<SceneObject>> listeners;

    void Update() override;
    UiEventMask HandledUiEvents() const override;
    void OnPointerDown(PointerEventData&) override { pressed_ = true; }
    void OnPointerUp(PointerEventData&) override { pressed_ = false; }
    void OnPointerExit(PointerEventData&) override { pressed_ = false; }
    bool IsPressed() const { return pressed_; }
    static void Reflect(TypeBuilder& t);

private:
    bool pressed_ = false;  // by a pointer, from down until up or exit
};

}  // namespace tf
