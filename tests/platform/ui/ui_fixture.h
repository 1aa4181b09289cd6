// A screen canvas of 800 x 600 pixels driven by a scripted pointer, and a widget that
// writes the interface events it hears into a journal.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display/display.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_events.h"

namespace tf::testing {

// This frame's pointers, as the test sets them.
class ScriptedPointers : public PointerInputModule {
public:
    std::vector<PointerState> frame;
    // Overwrites the whole output with a copy. The script stays as it was, so running another
    // frame without changing it reports the same flags again.
    void ReadPointers(std::vector<PointerState>& out) override { out = frame; }
};

// Writes "<object>:<event>" for the kinds in `mask`.
class EventJournal : public Behaviour, public UiEventHandler {
public:
    // Not owned. While it is null nothing is written, so the behaviour can also serve as a silent
    // component.
    std::vector<std::string>* journal = nullptr;
    UiEventMask mask = 0;
    // Declares the kinds this listener takes. The class overrides a handler for each kind below,
    // so this mask is what tells one listener from another; with the default of 0 it takes none.
    UiEventMask HandledUiEvents() const override { return mask; }
    void OnPointerEnter(PointerEventData&) override { Write("enter"); }
    void OnPointerExit(PointerEventData&) override { Write("exit"); }
    void OnPointerDown(PointerEventData&) override { Write("down"); }
    void OnPointerUp(PointerEventData&) override { Write("up"); }
    void OnPointerClick(PointerEventData&) override { Write("click"); }
    void OnBeginDrag(PointerEventData&) override { Write("begin-drag"); }
    void OnDrag(PointerEventData&) override { Write("drag"); }
    void OnEndDrag(PointerEventData&) override { Write("end-drag"); }
    void OnDrop(PointerEventData&) override { Write("drop"); }
    void OnSelect(PointerEventData&) override { Write("select"); }
    void OnDeselect(PointerEventData&) override { Write("deselect"); }

private:
    // Does not look at the mask itself; the choice of kinds rests on HandledUiEvents.
    void Write(const char* what) {
        if (journal) journal->push_back(Owner().Name() + ":" + what);
    }
};

// The default for Listen. Drag, drop and selection kinds are left out, and a test that wants them
// passes its own mask.
inline constexpr UiEventMask kPointerEvents =
    UiEventBit(UiEventKind::PointerEnter) | UiEventBit(UiEventKind::PointerExit) |
    UiEventBit(UiEventKind::PointerDown) | UiEventBit(UiEventKind::PointerUp) |
    UiEventBit(UiEventKind::PointerClick);

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The echo setting is shared by the whole process, so TearDown turns it back on for the
        // tests that follow.
        Log::SetEcho(false);
        Log::Clear();
        Display& d = scene.Service<Display>();
        d.width = 800;
        d.height = 600;
        auto module = std::make_unique<ScriptedPointers>();
        // Taken before the move below, which leaves `module` empty. The event system owns the
        // object from then on, and this pointer is just for scripting it.
        pointers = module.get();
        scene.Service<EventSystem>().SetInputModule(std::move(module));
        canvasObject = &scene.CreateObject("Canvas");
        canvas = &canvasObject->AddBehaviour<Canvas>();
    }
    void TearDown() override { Log::SetEcho(true); }

    // An element at `position` (top left, units) of `size` under `parent` (the canvas).
    UiRect& Element(const std::string& name, Vec2 position, Vec2 size,
                    SceneObject* parent = nullptr) {
        SceneObject& o = scene.CreateObject(name, parent ? parent : canvasObject);
        UiRect& r = o.AddBehaviour<UiRect>();
        // Anchors and pivot at the parent's top left make the position a plain offset from there
        // and sizeDelta the full size: (100, 100) with (200, 50) covers x 100 to 300 and y 100 to
        // 150.
        r.anchorMin = r.anchorMax = r.pivot = Vec2(0);
        r.anchoredPosition = position;
        r.sizeDelta = size;
        return r;
    }
    EventJournal& Listen(SceneObject& o, UiEventMask mask = kPointerEvents) {
        // Adds a new journal on each call, so one object can have several with different masks.
        EventJournal& j = o.AddBehaviour<EventJournal>();
        j.journal = &journal;
        j.mask = mask;
        return j;
    }

    // One frame with the mouse at `p`.
    void Mouse(Vec2 p, bool press = false, bool release = false, Vec2 wheel = Vec2(0)) {
        // Remembers the button between calls, so a Move between Press and Release reports it as
        // held.
        if (press) held_ = true;
        PointerState s;
        s.id = -1;
        s.position = p;
        s.pressed = press;
        s.released = release;
        // In the frame of a release the button counts as released and no longer as held.
        s.held = held_ && !release;
        s.scrollDelta = wheel;
        if (release) held_ = false;
        pointers->frame = {s};
        scene.RunFrame(1.0f / 60);
        // Tests that look at the queued lists call RunFrame themselves, since after this call the
        // queue is empty.
        scene.Service<UiDrawQueue>().Clear();  // as the renderer does
    }
    void Move(Vec2 p) { Mouse(p); }
    void Press(Vec2 p) { Mouse(p, true); }
    void Release(Vec2 p) { Mouse(p, false, true); }
    // Repeats the last position without a new press or release; a held button stays held.
    void Idle() { Mouse(last()); }
    Vec2 last() const { return pointers->frame.empty() ? Vec2(-100) : pointers->frame[0].position; }

    Scene scene;
    ScriptedPointers* pointers = nullptr;
    SceneObject* canvasObject = nullptr;
    Canvas* canvas = nullptr;
    std::vector<std::string> journal;
    bool held_ = false;
};

}  // namespace tf::testing
