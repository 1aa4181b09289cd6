// The immediate-mode interface: callbacks that run once a frame after the after-update
// hooks, once for each mouse event of the frame and then once to draw, with simple drawing
// calls (box, label, button) into one screen draw list. Coordinates are screen pixels, top
// left. Pointer input comes from the event system's input module (the mouse, else the
// first touch).
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/ui.h"

namespace tf {

enum class GuiEventType { MouseDown, MouseUp, MouseDrag, MouseMove, ScrollWheel, Repaint };

struct GuiEvent {
    GuiEventType type = GuiEventType::Repaint;
    Vec2 mousePosition{0};  // screen pixels, top left
    Vec2 delta{0};          // since the last event
    Vec2 scrollDelta{0};    // wheel notches; +y away from the user
    int pointerId = -1;
    bool used = false;
    void Use() { used = true; }  // later callbacks of this event see it used
};

class ImmediateGui : public SceneService {
public:
    using Callback = std::function<void(ImmediateGui&)>;
    explicit ImmediateGui(Scene& scene);

    int sortOrder = 1000;  // over the canvases by default

    // Callbacks run in increasing `order`, then in the order added. The id removes it.
    int Add(Callback onGui, int order = 0);
    // Stops by itself once `owner` is destroyed; skipped while it is switched off.
    int Add(Behaviour& owner, Callback onGui, int order = 0);
    void Remove(int id);  // safe inside a callback

    // The event being handled; Repaint while drawing.
    GuiEvent& Current() { return current_; }

    // Drawing; ignored outside Repaint.
    void Box(const UiBox& r, Color color);
    void DrawTexture(const UiBox& r, std::shared_ptr<const Texture> texture,
                     Color color = {1, 1, 1, 1});
    void Label(const UiBox& r, std::string_view text, float fontSize = 14,
               Color color = {1, 1, 1, 1}, TextAnchor alignment = TextAnchor::UpperLeft);
    // Drawn as a box with a centred label; true for the mouse-up inside it that ends a
    // press that began inside it (the event is then used).
    bool Button(const UiBox& r, std::string_view text, float fontSize = 14);

    const UiDrawList& DrawList() const { return list_; }
    // Runs the pass now (the frame does it after the after-update hooks).
    void Run();

private:
    struct Entry {
        int id;
        int order;
        Callback fn;
        bool owned;
        Ref<Behaviour> owner;
    };
    void Emit(const std::shared_ptr<const Texture>& texture, std::uint32_t first);
    void Dispatch();

    Scene& scene_;
    std::vector<Entry> entries_;
    int nextId_ = 1;
    GuiEvent current_;
    Vec2 lastPosition_{0};
    bool haveLast_ = false;
    bool wasHeld_ = false;
    std::uint64_t pressedButton_ = 0;  // the button a press began on (a hash), 0 for none
    UiDrawList list_;
};

}  // namespace tf
