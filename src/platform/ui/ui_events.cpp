/*
 * Turns the pointer states an input module reports into interface events and tracks the selected
 * object. Each pass first updates the selection, then handles the pointers one by one: a ray cast
 * finds the object under the pointer, enter and exit are settled, and press, drag, release and
 * scroll follow in that order. Handlers are searched upwards from the object hit, and an event
 * reaches C++ hooks before the named message goes out. What must outlast a frame sits in one
 * PointerEventData per pointer id, shared by these steps. Hooks may destroy objects at any step,
 * so objects are held as Ref and looked up again.
 */
#include "platform/ui/ui_events.h"

#include <algorithm>

#include "platform/ui/ui_graphics.h"

namespace tf {

namespace {

// The table is indexed by the enum's value, so its order must follow UiEventKind:
// InitializePotentialDrag is 5 and lands on the first empty entry.
const MessageName& MessageOf(UiEventKind kind) {
    static const MessageName names[] = {MessageName("OnPointerEnter"), MessageName("OnPointerExit"),
                                        MessageName("OnPointerDown"),  MessageName("OnPointerUp"),
                                        MessageName("OnPointerClick"), MessageName(""),
                                        MessageName("OnBeginDrag"),    MessageName("OnDrag"),
                                        MessageName("OnEndDrag"),      MessageName("OnDrop"),
                                        MessageName("OnScroll"),       MessageName("OnSelect"),
                                        MessageName("OnDeselect"),     MessageName("")};
    // Catches a kind added without a name, but not two entries in the wrong order.
    static_assert(std::size(names) == static_cast<std::size_t>(UiEventKind::Count));
    return names[static_cast<int>(kind)];
}

void Call(UiEventHandler& h, UiEventKind kind, PointerEventData& d) {
    switch (kind) {
        case UiEventKind::PointerEnter:
            return h.OnPointerEnter(d);
        case UiEventKind::PointerExit:
            return h.OnPointerExit(d);
        case UiEventKind::PointerDown:
            return h.OnPointerDown(d);
        case UiEventKind::PointerUp:
            return h.OnPointerUp(d);
        case UiEventKind::PointerClick:
            return h.OnPointerClick(d);
        case UiEventKind::InitializePotentialDrag:
            return h.OnInitializePotentialDrag(d);
        case UiEventKind::BeginDrag:
            return h.OnBeginDrag(d);
        case UiEventKind::Drag:
            return h.OnDrag(d);
        case UiEventKind::EndDrag:
            return h.OnEndDrag(d);
        case UiEventKind::Drop:
            return h.OnDrop(d);
        case UiEventKind::Scroll:
            return h.OnScroll(d);
        case UiEventKind::Select:
            return h.OnSelect(d);
        case UiEventKind::Deselect:
            return h.OnDeselect(d);
        case UiEventKind::UpdateSelected:
            return h.OnUpdateSelected(d);
        case UiEventKind::Count:
            return;
    }
}

// Climbs from `a`, itself included, to the first object that `b` lies under. Null when either is
// null or they share no ancestor; HandleEnterExit then walks all the way to the root.
SceneObject* CommonRoot(SceneObject* a, SceneObject* b) {
    for (SceneObject* x = a; x; x = x->Parent())
        if (b && b->IsChildOf(*x)) return x;
    return nullptr;
}

// No switched-on CanvasGroup between the graphic and its canvas lets pointers through.
bool BlocksRaycasts(const UiGraphic& g) {
    // The walk starts at the graphic's own object, so a CanvasGroup beside the graphic counts too.
    for (const SceneObject* o = &g.Owner(); o; o = o->Parent()) {
        for (const auto& b : o->Behaviours()) {
            auto* group = dynamic_cast<const CanvasGroup*>(b.get());
            if (group && b->IsAlive() && b->Enabled() && !group->blocksRaycasts) return false;
        }
        // Tested after the groups of this object, so a group on the canvas object still counts
        // while those above it do not.
        if (o->GetBehaviour<Canvas>()) break;
    }
    return true;
}

}  // namespace

MessageName UiEventMessage(UiEventKind kind) {
    return MessageOf(kind);
}

// ---- the module's defaults ---------------------------------------------------------------

void PointerInputModule::Process(EventSystem& events) {
    std::vector<PointerState> pointers;
    ReadPointers(pointers);
    for (const PointerState& p : pointers)
        events.ProcessPointer(p);
}

// Reads the pointers afresh instead of using the records of the last pass, so it changes no event
// state.
bool PointerInputModule::IsPointerOverUi(EventSystem& events, int pointerId) {
    std::vector<PointerState> pointers;
    ReadPointers(pointers);
    for (const PointerState& p : pointers)
        if (p.id == pointerId) return !events.RaycastAll(p.position).empty();
    return false;
}

// ---- the event system --------------------------------------------------------------------

EventSystem::EventSystem(Scene& scene) : scene_(scene) {
    scene.Service<UiSystem>();  // its frame pass runs the event pass
}

EventSystem::~EventSystem() = default;

// Setting null here also marks the standard module as tried, so none is made later and no pointers
// are processed; SwapInputModule treats null the other way.
void EventSystem::SetInputModule(std::unique_ptr<PointerInputModule> module) {
    module_ = std::move(module);
    triedStandard_ = true;
}

std::unique_ptr<PointerInputModule> EventSystem::SwapInputModule(
    std::unique_ptr<PointerInputModule> module) {
    std::unique_ptr<PointerInputModule> old = std::move(module_);
    module_ = std::move(module);
    // Putting back "none yet" lets the standard module be made on first use again.
    triedStandard_ = module_ != nullptr;
    return old;
}

PointerInputModule* EventSystem::InputModule() {
    if (!module_ && !triedStandard_) {
        // Set before the attempt, so a maker that returns null is not asked again every frame.
        triedStandard_ = true;
        module_ = MakeStandardInputModule(scene_);
    }
    return module_.get();
}

bool EventSystem::IsPointerOverUi(int pointerId) {
    PointerInputModule* m = InputModule();
    return m && m->IsPointerOverUi(*this, pointerId);
}

// The new selection is stored before either hook runs, so a deselect hook that asks Selected()
// already gets the new object. Both hooks receive a blank event record that belongs to no pointer.
void EventSystem::SetSelected(SceneObject* object) {
    if (selected_.Get() == object) return;
    Ref<SceneObject> old = selected_;
    selected_ = Ref<SceneObject>(object);
    PointerEventData data;
    if (old) Execute(old.Get(), UiEventKind::Deselect, data);
    if (object) Execute(object, UiEventKind::Select, data);
}

// An object counts through an enabled UiEventHandler whose mask has the kind's bit, or through a
// behaviour type that lists the message. The enabled test applies to the C++ hooks only.
bool EventSystem::Handles(const SceneObject& object, UiEventKind kind) {
    if (!object.ActiveInHierarchy()) return false;
    const MessageName& name = MessageOf(kind);
    for (const auto& b : object.Behaviours()) {
        if (!b->IsAlive()) continue;
        if (auto* h = dynamic_cast<UiEventHandler*>(b.get());
            h && b->Enabled() && (h->HandledUiEvents() & UiEventBit(kind)))
            return true;
        if (name.Id() != 0 && b->Type().FindHandler(name)) return true;
    }
    return false;
}

// An inactive object is passed over, not a stop: the search goes on with its parent.
SceneObject* EventSystem::FindHandler(SceneObject* start, UiEventKind kind) {
    for (SceneObject* o = start; o; o = o->Parent())
        if (Handles(*o, kind)) return o;
    return nullptr;
}

bool EventSystem::Execute(SceneObject* target, UiEventKind kind, PointerEventData& data) {
    if (!target || !target->ActiveInHierarchy()) return false;
    Ref<SceneObject> keep(target);
    bool any = false;
    // A snapshot: hooks may add or destroy behaviours.
    std::vector<Ref<Behaviour>> behaviours;
    for (const auto& b : target->Behaviours())
        if (b->IsAlive()) behaviours.emplace_back(b.get());
    for (const Ref<Behaviour>& r : behaviours) {
        Behaviour* b = r.Get();
        if (!b || !keep || !keep->ActiveInHierarchy()) break;
        auto* h = dynamic_cast<UiEventHandler*>(b);
        if (h && b->Enabled() && (h->HandledUiEvents() & UiEventBit(kind))) {
            Call(*h, kind, data);
            any = true;
        }
    }
    const MessageName& name = MessageOf(kind);
    // Send stands left of `||` so that the message goes out even when a hook has already handled
    // the event. It carries the pointer position with z 0.
    if (name.Id() != 0 && keep)
        any = Send(keep.Get(), name, MessageValue(Vec3(data.position, 0))) > 0 || any;
    return any;
}

SceneObject* EventSystem::ExecuteHierarchy(SceneObject* start, UiEventKind kind,
                                           PointerEventData& data) {
    SceneObject* handler = FindHandler(start, kind);
    if (handler) Execute(handler, kind, data);
    return handler;
}

// Builds the list in two parts: screen canvases go straight to the result, world canvases are
// collected and ordered by distance first. Without a UiSystem in the scene it is empty; the
// service is not made here.
std::vector<UiRaycastHit> EventSystem::RaycastAll(Vec2 screen) const {
    std::vector<UiRaycastHit> out;
    auto* system = scene_.FindService<UiSystem>();
    if (!system) return out;
    std::vector<Canvas*> canvases = system->RootCanvases();
    // Screen canvases over world ones; among screen canvases the one drawn last first.
    std::reverse(canvases.begin(), canvases.end());
    // The sort is stable, so the reversal above decides ties. Canvases A, B, C with sortOrder 5,
    // 0, 0 become C, B, A and then A, C, B.
    std::stable_sort(canvases.begin(), canvases.end(), [](const Canvas* a, const Canvas* b) {
        bool wa = a->renderMode == CanvasRenderMode::WorldSpace;
        bool wb = b->renderMode == CanvasRenderMode::WorldSpace;
        if (wa != wb) return wb;
        return !wa && a->sortOrder > b->sortOrder;
    });
    std::vector<UiRaycastHit> worldHits;
    for (Canvas* canvas : canvases) {
        bool world = canvas->renderMode == CanvasRenderMode::WorldSpace;
        Vec2 point = screen;
        float distance = 0;
        if (world) {
            // For a world canvas the point is moved into the canvas plane, the space its hit list
            // uses; a canvas that yields no point there is skipped.
            std::optional<Vec2> p = system->ScreenToPlane(*canvas, screen);
            if (!p) continue;
            point = *p;
            std::optional<Ray> ray = system->screenRay(screen);
            Vec3 hit = Vec3(canvas->PlaneToWorld() * Vec4(point, 0, 1));
            distance = glm::length(hit - ray->origin);
        }
        const auto& hits = canvas->hits_;
        // Read from the back, so that graphics later in the list are reported first.
        for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
            UiGraphic* g = it->graphic.Get();
            if (!g || !g->IsActiveAndEnabled() || !g->raycastTarget || !BlocksRaycasts(*g))
                continue;
            // The clip is compared in list space, before the point is taken into the graphic's own
            // space.
            if (it->clipped && !it->clip.Contains(point)) continue;
            UiRect* r = g->GetBehaviour<UiRect>();
            // A rect squashed flat, such as one scaled to 0 on an axis, has determinant 0 and no
            // inverse to map the point with.
            if (!r || std::abs(glm::determinant(r->LocalToList())) < 1e-12f) continue;
            // Mapping the point back into local space lets a plain rectangle test work for rotated
            // and scaled widgets.
            if (!r->Rect().Contains(Apply(glm::inverse(r->LocalToList()), point))) continue;
            UiRaycastHit hit;
            hit.object = Ref<SceneObject>(&g->Owner());
            hit.graphic = Ref<UiGraphic>(g);
            hit.canvas = Ref<Canvas>(canvas);
            hit.screenPosition = screen;
            hit.distance = distance;
            (world ? worldHits : out).push_back(hit);
        }
    }
    // Stable again, so hits at equal distance keep their front-to-back order.
    std::stable_sort(
        worldHits.begin(), worldHits.end(),
        [](const UiRaycastHit& a, const UiRaycastHit& b) { return a.distance < b.distance; });
    out.insert(out.end(), worldHits.begin(), worldHits.end());
    return out;
}

// Records are not removed when a pointer goes away. A touch id that comes back finds its lastPress
// and clickTime, which is how double taps are counted. The reference stays valid when more
// pointers are added, because a deque does not move its elements on push_back.
PointerEventData& EventSystem::PointerData(int pointerId) {
    for (PointerEventData& d : pointers_)
        if (d.pointerId == pointerId) return d;
    pointers_.push_back(PointerEventData{});
    pointers_.back().pointerId = pointerId;
    return pointers_.back();
}

// Moving from A/B/C to A/B/D sends exit to C and enter to D; the shared parents A and B hear
// nothing. When the old object is gone or there is no target, everything in `hovered` hears exit
// instead, and a new target is then entered right up to the root.
void EventSystem::HandleEnterExit(PointerEventData& data, SceneObject* target) {
    SceneObject* old = data.pointerEnter.Get();
    if (!target || !old) {
        // Works on a copy with the member already cleared, since an exit hook may change the list.
        auto hovered = data.hovered;
        data.hovered.clear();
        for (const Ref<SceneObject>& h : hovered)
            Execute(h.Get(), UiEventKind::PointerExit, data);
        data.pointerEnter.Reset();
        if (!target) return;
        old = nullptr;
    }
    if (old == target) return;
    SceneObject* common = CommonRoot(old, target);
    if (old) {
        for (SceneObject* o = old; o && o != common; o = o->Parent()) {
            Execute(o, UiEventKind::PointerExit, data);
            // Compares raw pointers, because the exit hook may have destroyed the object and Get()
            // would no longer match it.
            std::erase_if(data.hovered, [o](const Ref<SceneObject>& h) { return h.Raw() == o; });
        }
    }
    data.pointerEnter = Ref<SceneObject>(target);
    for (SceneObject* o = target; o && o != common; o = o->Parent()) {
        Ref<SceneObject> keep(o);
        Execute(o, UiEventKind::PointerEnter, data);
        data.hovered.push_back(keep);
        // If the enter hook destroyed the object, its parent can no longer be read, so the climb
        // ends.
        if (!keep) break;
    }
}

// Records what the later steps rely on: pointerPress for up and click, pointerDrag for dragging,
// pressPosition for the threshold. It can clear the selection but selects nothing itself; that is
// left to the handlers.
void EventSystem::ProcessPress(PointerEventData& data, SceneObject* current) {
    data.eligibleForClick = true;
    data.delta = Vec2(0);
    data.dragging = false;
    // Restored on each press, as a handler switches it off for one press only.
    data.useDragThreshold = true;
    data.pressPosition = data.position;
    data.pressRaycast = data.currentRaycast;
    // A press away from the selected object clears the selection.
    if (SceneObject* selectable = FindHandler(current, UiEventKind::Select);
        selectable != selected_.Get())
        SetSelected(nullptr);
    SceneObject* pressed = ExecuteHierarchy(current, UiEventKind::PointerDown, data);
    if (!pressed) pressed = FindHandler(current, UiEventKind::PointerClick);
    double now = scene_.GetTime().realTime;
    // Time is measured from the previous press, not the first. With the default 0.3 seconds,
    // presses on one object at 1.0, 1.2 and 1.4 count 1, 2, 3, and one at 1.9 starts again at 1.
    if (pressed && pressed == data.lastPress.Get() && now - data.clickTime < doubleClickTime)
        ++data.clickCount;
    else
        data.clickCount = 1;
    data.clickTime = now;
    data.pointerPress = Ref<SceneObject>(pressed);
    data.lastPress = data.pointerPress;
    data.rawPointerPress = Ref<SceneObject>(current);
    data.pointerDrag = Ref<SceneObject>(FindHandler(current, UiEventKind::Drag));
    if (data.pointerDrag)
        Execute(data.pointerDrag.Get(), UiEventKind::InitializePotentialDrag, data);
}

void EventSystem::ProcessDrag(PointerEventData& data) {
    SceneObject* drag = data.pointerDrag.Get();
    if (!drag) return;
    bool moving = data.delta != Vec2(0);
    if (!data.dragging && moving) {
        float threshold = static_cast<float>(dragThreshold);
        // Straight distance from the press, not the path travelled: 6 pixels across and 8 down
        // give exactly 10, enough for the default threshold.
        if (!data.useDragThreshold ||
            glm::length(data.position - data.pressPosition) >= threshold) {
            // The hook still sees `dragging` false. The first Drag follows in the same frame,
            // below.
            Execute(drag, UiEventKind::BeginDrag, data);
            data.dragging = true;
        }
    }
    if (!data.dragging) return;
    // Once dragging, the press can no longer click; another pressed object lets go.
    if (data.pointerPress && data.pointerPress.Get() != drag) {
        Execute(data.pointerPress.Get(), UiEventKind::PointerUp, data);
        data.pointerPress.Reset();
        data.rawPointerPress.Reset();
    }
    data.eligibleForClick = false;
    // A pointer held still sends no Drag. pointerDrag is tested again because the hooks above may
    // have destroyed it.
    if (moving && data.pointerDrag) Execute(data.pointerDrag.Get(), UiEventKind::Drag, data);
}

// The order is up, click, drop, end-drag. Drop runs while pointerDrag and `dragging` are still
// set, so the receiver can tell what is being dropped on it.
void EventSystem::ProcessRelease(PointerEventData& data, SceneObject* current, bool touch) {
    if (data.pointerPress) Execute(data.pointerPress.Get(), UiEventKind::PointerUp, data);
    // Looked up under the release point, so letting go over another click handler gives no click.
    SceneObject* clickHandler = FindHandler(current, UiEventKind::PointerClick);
    if (data.pointerPress && data.pointerPress.Get() == clickHandler && data.eligibleForClick)
        Execute(clickHandler, UiEventKind::PointerClick, data);
    if (data.pointerDrag && data.dragging) ExecuteHierarchy(current, UiEventKind::Drop, data);
    data.eligibleForClick = false;
    data.pointerPress.Reset();
    data.rawPointerPress.Reset();
    if (data.pointerDrag && data.dragging)
        Execute(data.pointerDrag.Get(), UiEventKind::EndDrag, data);
    data.dragging = false;
    data.pointerDrag.Reset();
    if (touch) HandleEnterExit(data, nullptr);
}

void EventSystem::ProcessPointer(const PointerState& state) {
    PointerEventData& data = PointerData(state.id);
    // A new touch may reuse the record of an earlier one. If that ended at (100, 100) and this one
    // starts at (400, 300), the difference would be a false move of (300, 200).
    bool fresh = state.isTouch && state.pressed;
    data.delta = fresh ? Vec2(0) : state.position - data.position;
    data.position = state.position;
    data.scrollDelta = state.scrollDelta;
    data.isTouch = state.isTouch;
    std::vector<UiRaycastHit> hits = RaycastAll(state.position);
    data.currentRaycast = hits.empty() ? UiRaycastHit{} : hits.front();
    // Each step looks again: a handler may have destroyed what the pointer was over.
    auto current = [&data]() { return data.currentRaycast.object.Get(); };

    // A touch that is only lifting skips this; ProcessRelease makes it leave everything.
    if (!state.isTouch || state.held || state.pressed) HandleEnterExit(data, current());
    if (state.pressed) ProcessPress(data, current());
    // Runs on the release frame too, so the last movement reaches the drag handler before
    // end-drag. A press and release in one frame still clicks: ProcessPress has zeroed delta, so
    // no drag begins.
    if (state.held || state.released) ProcessDrag(data);
    if (state.released) ProcessRelease(data, current(), state.isTouch);
    if (state.scrollDelta != Vec2(0)) ExecuteHierarchy(current(), UiEventKind::Scroll, data);
}

// The selected object hears its update before the pointers are read, so a press in this pass
// affects it only from the next one.
void EventSystem::Process() {
    if (SceneObject* s = selected_.Get()) {
        PointerEventData data;
        Execute(s, UiEventKind::UpdateSelected, data);
    } else if (selected_.Raw()) {
        // Get() gives null for a destroyed object while Raw() still holds the old pointer; this
        // drops the leftover.
        selected_.Reset();
    }
    if (PointerInputModule* m = InputModule()) m->Process(*this);
}

}  // namespace tf
