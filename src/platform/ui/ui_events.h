// The interface event system: pointers (mouse, touches, or whatever an input module
// reports) are cast against the widgets under them, topmost first, and the widgets hear
// enter, exit, down, up, click, drag and drop, scroll and selection.
//
// A behaviour takes events by also deriving from UiEventHandler (C++ hooks) or by listing
// handlers for the message names below (level data); either counts as handling the event
// when the system looks for the nearest object, upwards from the one under the pointer,
// that handles a kind.
//
// Standard pass for each pointer, every frame: enter and exit as the object under it
// changes; on a press the nearest down handler hears down (if none, the nearest click
// handler becomes the pressed object), the nearest drag handler becomes the drag object
// and hears initialise-potential-drag, and the selection is cleared unless the press
// lands under the selected object; a drag begins once the pointer has moved
// `dragThreshold` pixels from the press (at once for handlers that switch the threshold
// off); once a drag has begun the press can no longer click, and a pressed object other
// than the drag object hears up; on release the pressed object hears up, and clicks when
// it is also the nearest click handler under the pointer; a drag ends with drop (nearest
// drop handler under the pointer) and end-drag. Touches exit when they lift. Wheel deltas
// go to the nearest scroll handler.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/ui/ui.h"

namespace tf {

class EventSystem;

enum class UiEventKind : std::uint8_t {
    PointerEnter,
    PointerExit,
    PointerDown,
    PointerUp,
    PointerClick,
    InitializePotentialDrag,
    BeginDrag,
    Drag,
    EndDrag,
    Drop,
    Scroll,
    Select,
    Deselect,
    UpdateSelected,
    Count
};
using UiEventMask = std::uint32_t;
constexpr UiEventMask UiEventBit(UiEventKind k) {
    return UiEventMask{1} << static_cast<int>(k);
}
// The message name an event is also sent under ("OnPointerClick", ...); initialise-
// potential-drag and update-selected have none (empty).
MessageName UiEventMessage(UiEventKind kind);

// What one pointer is doing this frame, as an input module reports it.
struct PointerState {
    int id = -1;            // -1 for the mouse (its primary button); touches count from 0
    Vec2 position{0};       // screen pixels, top left
    bool held = false;      // down now
    bool pressed = false;   // went down this frame
    bool released = false;  // went up this frame (pressed and released may both be set)
    Vec2 scrollDelta{0};    // wheel notches this frame; +y is away from the user
    bool isTouch = false;   // touches exist only while down, and exit when they lift
};

// The first widget under a pointer.
struct UiRaycastHit {
    Ref<SceneObject> object;
    Ref<UiGraphic> graphic;
    Ref<Canvas> canvas;
    Vec2 screenPosition{0};
    float distance = 0;  // along the ray for world canvases, 0 for screen canvases
};

// One pointer's event state, kept by the event system across frames.
struct PointerEventData {
    int pointerId = -1;
    Vec2 position{0};       // screen pixels, top left
    Vec2 delta{0};          // since last frame
    Vec2 pressPosition{0};  // where the press began
    Vec2 scrollDelta{0};
    bool isTouch = false;
    Ref<SceneObject> pointerEnter;     // the object under the pointer
    Ref<SceneObject> pointerPress;     // what heard the press (or would click)
    Ref<SceneObject> rawPointerPress;  // the object under the pointer at the press
    Ref<SceneObject> pointerDrag;      // the drag handler of this press
    Ref<SceneObject> lastPress;
    std::vector<Ref<SceneObject>> hovered;  // objects that heard enter and not yet exit
    UiRaycastHit currentRaycast;
    UiRaycastHit pressRaycast;
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;  // drag handlers may switch it off on potential drag
    int clickCount = 0;
    double clickTime = 0;  // real seconds of the last press
};

// C++ hooks for interface events. HandledUiEvents says which kinds count as handled.
class UiEventHandler {
public:
    virtual ~UiEventHandler() = default;
    virtual UiEventMask HandledUiEvents() const = 0;
    virtual void OnPointerEnter(PointerEventData&) {}
    virtual void OnPointerExit(PointerEventData&) {}
    virtual void OnPointerDown(PointerEventData&) {}
    virtual void OnPointerUp(PointerEventData&) {}
    virtual void OnPointerClick(PointerEventData&) {}
    virtual void OnInitializePotentialDrag(PointerEventData&) {}
    virtual void OnBeginDrag(PointerEventData&) {}
    virtual void OnDrag(PointerEventData&) {}
    virtual void OnEndDrag(PointerEventData&) {}
    virtual void OnDrop(PointerEventData&) {}
    virtual void OnScroll(PointerEventData&) {}
    virtual void OnSelect(PointerEventData&) {}
    virtual void OnDeselect(PointerEventData&) {}
    virtual void OnUpdateSelected(PointerEventData&) {}
};

// Where pointers come from. The event system owns one; swap it for scripted tests, for a
// gaze pointer or for any other source.
class PointerInputModule {
public:
    virtual ~PointerInputModule() = default;
    // This frame's pointers.
    virtual void ReadPointers(std::vector<PointerState>& out) = 0;
    // One event pass; the standard pass over ReadPointers unless a module brings its own.
    virtual void Process(EventSystem& events);
    // Whether the pointer is over an interface element now; by default a ray cast at its
    // position this frame (false for a pointer that is not there).
    virtual bool IsPointerOverUi(EventSystem& events, int pointerId);
};

// Pointers on widgets, and the selected widget. Made with scene.Service<EventSystem>().
class EventSystem : public SceneService {
public:
    explicit EventSystem(Scene& scene);
    ~EventSystem() override;

    int dragThreshold = 10;        // pixels a press moves before it drags
    float doubleClickTime = 0.3f;  // real seconds between presses that count up clickCount

    // Without a module set, the standard one (mouse and touches of Input) is made on first
    // use.
    void SetInputModule(std::unique_ptr<PointerInputModule> module);
    // Sets a module and hands back the one in use (null when the standard one was not made
    // yet), so that a mode can put it back when it ends; putting back null makes the
    // standard module on first use.
    std::unique_ptr<PointerInputModule> SwapInputModule(std::unique_ptr<PointerInputModule> module);
    PointerInputModule* InputModule();

    bool IsPointerOverUi(int pointerId = -1);

    SceneObject* Selected() const { return selected_.Get(); }
    // Deselect goes to the old object, select to the new one.
    void SetSelected(SceneObject* object);

    // ---- building blocks of a pass (the standard pass uses them; other modules may)
    // Every widget under a screen point, topmost first.
    std::vector<UiRaycastHit> RaycastAll(Vec2 screen) const;
    // The record of a pointer, made on first use.
    PointerEventData& PointerData(int pointerId);
    // The standard handling of one pointer for this frame.
    void ProcessPointer(const PointerState& state);
    // Exit and enter as the pointer's object becomes `target` (null: it leaves everything).
    void HandleEnterExit(PointerEventData& data, SceneObject* target);
    // Whether the object itself handles the kind.
    static bool Handles(const SceneObject& object, UiEventKind kind);
    // The object or its nearest ancestor that handles the kind, or null.
    static SceneObject* FindHandler(SceneObject* start, UiEventKind kind);
    // Gives the event to the object's own handlers; false when it has none.
    static bool Execute(SceneObject* target, UiEventKind kind, PointerEventData& data);
    // Gives the event to the nearest handler upwards and returns it (null: none).
    static SceneObject* ExecuteHierarchy(SceneObject* start, UiEventKind kind,
                                         PointerEventData& data);
    // Runs one pass now (the frame pass calls it before the interface is laid out).
    void Process();

private:
    void ProcessPress(PointerEventData& data, SceneObject* current);
    void ProcessRelease(PointerEventData& data, SceneObject* current, bool touch);
    void ProcessDrag(PointerEventData& data);

    Scene& scene_;
    std::unique_ptr<PointerInputModule> module_;
    bool triedStandard_ = false;
    std::deque<PointerEventData> pointers_;  // stable: hooks may add pointers
    std::vector<PointerState> scratch_;
    Ref<SceneObject> selected_;
};

// The standard module: the mouse (pointer -1, its left button and wheel) and every touch
// of the Input service (made on first use).
std::unique_ptr<PointerInputModule> MakeStandardInputModule(Scene& scene);

}  // namespace tf
