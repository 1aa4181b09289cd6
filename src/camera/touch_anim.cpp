/*
 * Shows which objects are selected by glowing or tinting their renderers and pulsing the colour. A
 * selection raises a count, registers the renderers with the glow service or a local tint, sets
 * the start colour and then passes it to linked children; deselection gives one registration back.
 * While selected, each frame's Update moves the colour and rewrites the tint, and with no
 * selection left that hook goes idle until the next one wakes it. Ropes poll their segments every
 * frame and turn what they find into a single selection of their own.
 */
#include "camera/touch_anim.h"

#include "core/game_manager.h"
#include "parts/disassemble.h"
#include "platform/render/renderer.h"

namespace tf {

namespace {

constexpr float kPulseLow = 0.25f;
constexpr float kPulseHigh = 0.8f;
constexpr float kPulsePerSecond = 0.7f;

}  // namespace

TF_BEHAVIOUR(TouchAnim);
TF_BEHAVIOUR(TouchAnimLinked);
TF_BEHAVIOUR(TouchAnimRope);
TF_BEHAVIOUR(TouchAnimSegment);

// ---- TouchHighlight -------------------------------------------------------------------

void TouchHighlight::Reflect(TypeBuilder& t) {
    t.Field<&TouchHighlight::selectedReferenceCount>("selectedReferenceCount");
    t.Field<&TouchHighlight::selectedColor>("selectedColor");
    t.Field<&TouchHighlight::matColor>("matColor");
    t.Field<&TouchHighlight::dir>("dir");
}

// A count above 0 needs a registration behind it and a new object has none, so whatever value the
// field arrives with is dropped.
void TouchHighlight::Created() {
    selectedReferenceCount = 0;
}

// Empty because ApplyTint compares the material in every slot each time it runs and so notices a
// swap by itself.
void TouchHighlight::RefreshMaterials(std::size_t, const Material*) {}

// The channel is tested before it moves, so it may pass a limit by up to one step and turns on the
// next call. With steps of 0.1 s (0.07 each), a start at 1 falls to 0.23, then dir flips and the
// next value is 0.30. Between the limits dir keeps its value.
void TouchHighlight::Pulse(float seconds) {
    float& channel = selectedColor == kCanDragColor ? matColor.g : matColor.r;
    if (channel < kPulseLow) {
        dir = 1;
    } else if (channel > kPulseHigh) {
        dir = -1;
    }
    channel += seconds * static_cast<float>(dir) * kPulsePerSecond;
}

void TouchHighlight::StartColor(Color color) {
    selectedColor = color;
    matColor = color;
    dir = -1;
}

// Walks the subtree with a stack. Only children are tested for a highlight, since the owner
// carries one itself and would end the walk at once.
std::vector<MeshRenderer*> TouchHighlight::OwnRenderers() const {
    std::vector<MeshRenderer*> out;
    std::vector<SceneObject*> open{&Owner()};
    while (!open.empty()) {
        SceneObject* o = open.back();
        open.pop_back();
        if (auto* r = o->GetBehaviour<MeshRenderer>()) out.push_back(r);
        for (SceneObject* child : o->Children()) {
            // A piece that glows or comes off by itself shows its own selection.
            if (child->GetBehaviour<TouchHighlight>() || child->GetBehaviour<Disassemble>())
                continue;
            open.push_back(child);
        }
    }
    return out;
}

void TouchHighlight::RegisterRenderer() {
    const std::vector<MeshRenderer*> renderers = OwnRenderers();
    SelectionGlowHook* glow = GetScene().FindService<SelectionGlowHook>();
    if (glow && glow->Installed()) {
        glowing_.clear();
        for (MeshRenderer* r : renderers) {
            glow->registerObject(*r, *this);
            glowing_.emplace_back(r);
        }
        return;
    }
    if (renderers.empty()) return;
    // Only the first registration gathers renderers. A second one just raises the count from 1 to
    // 2, so the saved originals last until both are released. An empty list starts afresh even if
    // a count was left over.
    if (tintCount_ == 0 || tinted_.empty()) {
        RestoreTint();
        for (MeshRenderer* r : renderers)
            tinted_.push_back({Ref<MeshRenderer>(r), {}});
        tintCount_ = 0;
    }
    ++tintCount_;
}

void TouchHighlight::DeregisterRenderer() {
    // Registrations made while the tint stood in for the glow are undone by the tint.
    if (tintCount_ > 0) {
        if (--tintCount_ == 0) RestoreTint();
        return;
    }
    SelectionGlowHook* glow = GetScene().FindService<SelectionGlowHook>();
    if (!glow || !glow->Installed()) return;
    for (const Ref<MeshRenderer>& r : glowing_) {
        // The Ref is tested because a renderer can be destroyed while it is registered.
        if (r) glow->deregisterObject(*r.Get());
    }
}

void TouchHighlight::ApplyTint() {
    if (tintCount_ <= 0) return;
    for (Tinted& t : tinted_) {
        MeshRenderer* renderer = t.renderer.Get();
        if (!renderer) continue;
        const std::size_t count = renderer->MaterialCount();
        if (t.slots.size() < count) t.slots.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            TintSlot& slot = t.slots[i];
            std::shared_ptr<const Material> current = renderer->SharedMaterial(i);
            // A material swapped in since the last frame is the one to come back to.
            if (!slot.copy || current.get() != slot.copy) slot.original = std::move(current);
            Material* copy = renderer->MutableMaterial(i);
            // The address marks the material as the tint's own on the next pass. Without it, the
            // second pass would save the tinted copy as the original, and RestoreTint would put
            // the pulse colour back for good.
            slot.copy = copy;
            if (copy) copy->SetMainColor(matColor);
        }
    }
}

void TouchHighlight::RestoreTint() {
    for (Tinted& t : tinted_) {
        MeshRenderer* renderer = t.renderer.Get();
        if (!renderer) continue;
        for (std::size_t i = 0; i < t.slots.size() && i < renderer->MaterialCount(); ++i) {
            TintSlot& slot = t.slots[i];
            // A slot that no longer shows the copy was changed from outside since the last tint,
            // and that newer material stays.
            if (slot.copy && renderer->SharedMaterial(i).get() == slot.copy)
                renderer->SetSharedMaterial(slot.original, i);
        }
    }
    tinted_.clear();
}

// ---- TouchAnim ------------------------------------------------------------------------

void TouchAnim::Reflect(TypeBuilder& t) {
    TouchHighlight::Reflect(t);
    t.Field<&TouchAnim::highlightOnSelect>("highlightOnSelect");
    t.Handler<&TouchAnim::OnSelected>("OnSelected");
    t.Handler<&TouchAnim::OnDeselected>("OnDeselected");
}

void TouchAnim::OnSelected() {
    // Counted and woken before the highlightOnSelect test, because a drag depends on GetSelected
    // even when nothing glows.
    ++selectedReferenceCount;
    SetHooksIdle(kHookUpdate, false);
    GameManager::GetInstance().EnableTimer(true);
    if (!highlightOnSelect) return;
    RegisterRenderer();
    Disassemble* part = GetBehaviour<Disassemble>();
    // An object without a Disassemble counts as draggable and turns green.
    StartColor(!part || part->CanDrag() ? kCanDragColor : kCannotDragColor);
    ApplyTint();
    // A snapshot: a child's handler may reparent or destroy children.
    const std::vector<SceneObject*> children = Owner().Children();
    for (SceneObject* child : children) {
        // matColor is still the unpulsed start colour here. The child's Pulse needs that, as it
        // picks its channel by an exact match with kCanDragColor.
        if (auto* linked = child->GetBehaviour<TouchAnimLinked>())
            linked->OnLinkedSelected(matColor);
    }
}

void TouchAnim::OnDeselected() {
    // An unmatched deselection stops here, before it can release a registration it does not own.
    if (selectedReferenceCount <= 0) return;
    --selectedReferenceCount;
    if (!highlightOnSelect) return;
    DeregisterRenderer();
    const std::vector<SceneObject*> children = Owner().Children();
    for (SceneObject* child : children) {
        if (auto* linked = child->GetBehaviour<TouchAnimLinked>()) linked->OnLinkedDeselected();
    }
}

// Pulses only while selected; an unselected highlight leaves the frame's walk until the
// next selection.
void TouchAnim::Update() {
    if (selectedReferenceCount <= 0) {
        SetHooksIdle(kHookUpdate, true);
        return;
    }
    if (!highlightOnSelect) return;
    Pulse(GetScene().GetTime().deltaTime);
    ApplyTint();
}

void TouchAnim::Destroyed() {
    OnDeselected();
    // With two selections counted, the call above releases one and leaves the tint on, so the
    // materials are put back here in any case.
    RestoreTint();
}

// ---- TouchAnimLinked ------------------------------------------------------------------

void TouchAnimLinked::OnLinkedSelected(Color color) {
    ++selectedReferenceCount;
    SetHooksIdle(kHookUpdate, false);
    RegisterRenderer();
    GameManager::GetInstance().EnableTimer(true);
    StartColor(color);
    ApplyTint();
}

void TouchAnimLinked::OnLinkedDeselected() {
    if (selectedReferenceCount <= 0) return;
    --selectedReferenceCount;
    DeregisterRenderer();
}

void TouchAnimLinked::Update() {
    if (selectedReferenceCount <= 0) {
        SetHooksIdle(kHookUpdate, true);
        return;
    }
    Pulse(GetScene().GetTime().deltaTime);
    ApplyTint();
}

void TouchAnimLinked::Destroyed() {
    OnLinkedDeselected();
    RestoreTint();
}

// ---- TouchAnimRope --------------------------------------------------------------------

void TouchAnimRope::Start() {
    myTouch = GetBehaviour<TouchAnim>();
}

void TouchAnimRope::Update() {
    TouchAnim* own = myTouch.Get();
    if (!own) return;
    for (TouchAnimSegment* segment : Owner().GetBehavioursInChildren<TouchAnimSegment>()) {
        const TouchAnim* anim = segment->GetBehaviour<TouchAnim>();
        // The rope's own TouchAnim is skipped, or its selection would keep itself alive.
        if (!anim || anim == own || !anim->GetSelected()) continue;
        // Selects only on the change, since repeating it each frame would pile up counts. With two
        // segments selected and one let go, the loop still finds the other and the rope's count
        // stays 1.
        if (!own->GetSelected()) own->OnSelected();
        return;
    }
    if (own->GetSelected()) own->OnDeselected();
}

// ---- TouchAnimSegment -----------------------------------------------------------------

void TouchAnimSegment::Reflect(TypeBuilder& t) {
    t.Field<&TouchAnimSegment::parentObj>("parentObj");
}

SceneObject* TouchAnimSegment::Rope() {
    if (!parentObj && Owner().Parent()) parentObj = Ref<SceneObject>(Owner().Parent());
    return parentObj.Get();
}

// Reads the rope's TouchAnim, not the segment's own; false when there is no rope or it has no
// TouchAnim.
bool TouchAnimSegment::GetSelected() {
    const SceneObject* rope = Rope();
    const TouchAnim* anim = rope ? rope->GetBehaviour<TouchAnim>() : nullptr;
    return anim && anim->GetSelected();
}

}  // namespace tf
