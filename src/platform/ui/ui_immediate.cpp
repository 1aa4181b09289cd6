/*
 * Replays the frame's pointer input to registered callbacks and gathers what they draw into one
 * list. Run drops dead entries, turns the chosen pointer's state into events, sends each through
 * Dispatch, then sends a final Repaint and queues the list if it holds commands. Callbacks share
 * current_, so an event marked used by one is seen as used by those after it. Drawing calls append
 * indices to list_ and Emit covers them with commands, while Button keeps its press between passes
 * in pressedButton_.
 */
#include "platform/ui/ui_immediate.h"

#include <algorithm>

#include "platform/render/ui_draw.h"
#include "platform/ui/ui_events.h"

namespace tf {

// The hook holds a plain `this`, so this object must stay at its address for as long as the scene
// runs its stages.
ImmediateGui::ImmediateGui(Scene& scene) : scene_(scene) {
    scene.AddStage(Scene::Stage::AfterUpdate, [this](float) { Run(); });
}

// Ids count up and are not reused, so an old id cannot remove a newer entry. An entry added inside
// a callback first runs in the next Dispatch, which may be in the same frame.
int ImmediateGui::Add(Callback onGui, int order) {
    entries_.push_back(Entry{nextId_, order, std::move(onGui), false, {}});
    return nextId_++;
}

int ImmediateGui::Add(Behaviour& owner, Callback onGui, int order) {
    entries_.push_back(Entry{nextId_, order, std::move(onGui), true, Ref<Behaviour>(&owner)});
    return nextId_++;
}

// Only empties the entry; the next Run erases it. An unknown id does nothing.
void ImmediateGui::Remove(int id) {
    for (Entry& e : entries_)
        if (e.id == id) e.fn = nullptr;
}

void ImmediateGui::Dispatch() {
    // A snapshot in order; entries removed meanwhile are skipped.
    std::vector<Entry*> order;
    for (Entry& e : entries_)
        order.push_back(&e);
    // The stable sort keeps entries of equal order in the order they were added.
    std::stable_sort(order.begin(), order.end(),
                     [](const Entry* a, const Entry* b) { return a->order < b->order; });
    // Ids replace the pointers before any callback runs, because an Add inside one can reallocate
    // entries_ and leave the pointers dangling.
    std::vector<int> ids;
    for (const Entry* e : order)
        ids.push_back(e->id);
    for (int id : ids) {
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [id](const Entry& e) { return e.id == id; });
        if (it == entries_.end() || !it->fn) continue;
        if (it->owned && (!it->owner || !it->owner->IsActiveAndEnabled())) continue;
        Callback fn = it->fn;  // the entry may move while it runs
        fn(*this);
    }
}

void ImmediateGui::Run() {
    std::erase_if(entries_, [](const Entry& e) { return !e.fn || (e.owned && !e.owner); });
    list_.Clear();
    list_.worldSpace = false;
    list_.sortOrder = sortOrder;

    // The pointer: the mouse, else the first touch.
    std::vector<PointerState> pointers;
    if (EventSystem* events = scene_.FindService<EventSystem>()) {
        if (PointerInputModule* m = events->InputModule()) m->ReadPointers(pointers);
    }
    const PointerState* p = nullptr;
    // The mouse, id -1, wins wherever it stands in the list; among touches the lowest id wins, so
    // 3 and 1 give 1.
    for (const PointerState& s : pointers)
        if (s.id == -1 || !p || (p->id != -1 && s.id < p->id)) p = &s;

    std::vector<GuiEvent> events;
    if (p) {
        GuiEvent e;
        e.mousePosition = p->position;
        e.pointerId = p->id;
        // The first reading has nothing to compare with, so it counts as no movement.
        e.delta = haveLast_ ? p->position - lastPosition_ : Vec2(0);
        bool moved = e.delta != Vec2(0);
        if (p->scrollDelta != Vec2(0)) {
            GuiEvent w = e;
            w.type = GuiEventType::ScrollWheel;
            w.scrollDelta = p->scrollDelta;
            events.push_back(w);
        }
        // A press takes the place of a move event in its frame; the movement is in the delta of
        // the MouseDown.
        if (p->pressed) {
            e.type = GuiEventType::MouseDown;
            events.push_back(e);
        } else if (moved) {
            // wasHeld_ keeps the last movement a drag when the button comes up in the same frame.
            // Held at (10, 10), then released at (15, 10), gives a MouseDrag of (5, 0) followed by
            // a MouseUp.
            e.type = (p->held || wasHeld_) ? GuiEventType::MouseDrag : GuiEventType::MouseMove;
            events.push_back(e);
        }
        if (p->released) {
            e.type = GuiEventType::MouseUp;
            // An earlier event of this frame has already carried the movement, so callbacks that
            // add up deltas do not count it twice.
            e.delta = Vec2(0);
            events.push_back(e);
        }
        lastPosition_ = p->position;
        haveLast_ = true;
        wasHeld_ = p->held && !p->released;
    }
    for (const GuiEvent& e : events) {
        current_ = e;
        Dispatch();
    }
    // Starts from a fresh event, so a used mark does not reach the Repaint. Without a pointer the
    // last known position stays in use.
    current_ = GuiEvent{};
    current_.mousePosition = lastPosition_;
    current_.type = GuiEventType::Repaint;
    Dispatch();

    if (!list_.commands.empty()) {
        UiDrawQueue& queue = scene_.Service<UiDrawQueue>();
        const auto& lists = queue.Lists();
        // Run can also be called directly, so the list may already be queued; it is compared by
        // address to keep it from being drawn twice.
        if (std::find(lists.begin(), lists.end(), &list_) == lists.end()) queue.Submit(list_);
    }
}

// `first` must be the index count from before the caller added its quads. Extending only the last
// command keeps the drawing order: two boxes in a row share one command, but a label between them
// makes three.
void ImmediateGui::Emit(const std::shared_ptr<const Texture>& texture, std::uint32_t first) {
    auto count = static_cast<std::uint32_t>(list_.indices.size()) - first;
    if (count == 0) return;
    if (!list_.commands.empty() && list_.commands.back().texture == texture) {
        list_.commands.back().indexCount += count;
        return;
    }
    UiDrawCommand cmd;
    cmd.texture = texture;
    cmd.firstIndex = first;
    cmd.indexCount = count;
    list_.commands.push_back(std::move(cmd));
}

void ImmediateGui::Box(const UiBox& r, Color color) {
    DrawTexture(r, nullptr, color);
}

void ImmediateGui::DrawTexture(const UiBox& r, std::shared_ptr<const Texture> texture,
                               Color color) {
    if (current_.type != GuiEventType::Repaint) return;
    auto first = static_cast<std::uint32_t>(list_.indices.size());
    UiMeshBuilder out(list_, UiMatrix(1));
    out.Quad(r.Min(), r.Max(), Vec2(0), Vec2(1), color);
    Emit(texture, first);
}

void ImmediateGui::Label(const UiBox& r, std::string_view text, float fontSize, Color color,
                         TextAnchor alignment) {
    if (current_.type != GuiEventType::Repaint || text.empty()) return;
    std::shared_ptr<Font> font = Font::Default();
    if (!font) return;
    TextLayoutSettings s;
    s.fontSize = fontSize;
    s.alignment = alignment;
    s.box = r.Size();
    TextLayout layout = font->Layout(text, s);
    auto first = static_cast<std::uint32_t>(list_.indices.size());
    UiMeshBuilder out(list_, UiMatrix(1));
    for (const GlyphQuad& q : layout.quads)
        out.Quad(r.Min() + q.min, r.Min() + q.max, q.uvMin, q.uvMax, color);
    Emit(font->Atlas(), first);
}

bool ImmediateGui::Button(const UiBox& r, std::string_view text, float fontSize) {
    // A button has no id, so its rect and text identify it. If either changes between press and
    // release, the release no longer matches and there is no click.
    UiHash h;
    h.Add(r);
    h.Bytes(text.data(), text.size());
    const std::uint64_t key = h.value | 1;  // never 0
    GuiEvent& e = current_;
    bool inside = r.Contains(e.mousePosition);
    bool clicked = false;
    if (!e.used && e.type == GuiEventType::MouseDown && inside) {
        pressedButton_ = key;
        e.Use();
    } else if (!e.used && e.type == GuiEventType::MouseUp && pressedButton_ == key) {
        pressedButton_ = 0;
        // The press ends wherever the release happens, but only a release inside counts. Pressing
        // one button and letting go over another clicks neither.
        clicked = inside;
        e.Use();
    } else if (e.type == GuiEventType::Repaint) {
        // Checking wasHeld_ as well keeps a button from looking pressed when its key is left over
        // from a release it did not handle.
        bool pressed = pressedButton_ == key && wasHeld_;
        float shade = pressed ? 0.35f : (inside ? 0.3f : 0.2f);
        Box(r, Color{shade, shade, shade, 0.85f});
        Label(r, text, fontSize, Color{1, 1, 1, 1}, TextAnchor::MiddleCenter);
    }
    return clicked;
}

}  // namespace tf
