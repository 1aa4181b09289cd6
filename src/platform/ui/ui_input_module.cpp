// The standard pointer source of the event system: the mouse and the touches of Input.
// Input counts pixels from the bottom left; the interface from the top left.
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/ui/ui_events.h"

namespace tf {

namespace {

class StandardInputModule : public PointerInputModule {
public:
    explicit StandardInputModule(Scene& scene) : scene_(scene) {}

    void ReadPointers(std::vector<PointerState>& out) override {
        out.clear();
        const Input& input = scene_.Service<Input>();
        const float height = static_cast<float>(scene_.Service<Display>().height);
        auto fromTop = [height](Vec2 p) { return Vec2(p.x, height - p.y); };

        PointerState mouse;
        mouse.id = -1;
        mouse.position = fromTop(input.MousePosition());
        mouse.scrollDelta = input.MouseScrollDelta();
        // When the mouse also acts as a finger, its button is reported by the touch.
        if (!input.simulateTouchesWithMouse) {
            mouse.held = input.GetMouseButton(0);
            mouse.pressed = input.GetMouseButtonDown(0);
            mouse.released = input.GetMouseButtonUp(0);
        }
        out.push_back(mouse);

        for (const Touch& t : input.Touches()) {
            PointerState p;
            p.id = t.fingerId;
            p.position = fromTop(t.position);
            p.isTouch = true;
            bool ended = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
            p.pressed = t.phase == TouchPhase::Began;
            p.released = ended;
            p.held = !ended;
            out.push_back(p);
        }
    }

private:
    Scene& scene_;
};

}  // namespace

std::unique_ptr<PointerInputModule> MakeStandardInputModule(Scene& scene) {
    return std::make_unique<StandardInputModule>(scene);
}

}  // namespace tf
