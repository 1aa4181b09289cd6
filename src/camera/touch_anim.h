// The highlight of a selected object: it glows green when the part can be dragged off and
// red when it cannot, pulsing, and passes the selection on to its linked children. The
// part component lets a drag start only while its own TouchAnim reports selected.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Material;
class MeshRenderer;
class TouchHighlight;

// Where the highlights hand their renderers to the selection glow: a scene service
// (scene.Service<SelectionGlowHook>()) whose two calls the glow fills in when it exists.
// Each selection registers the renderer once and each deselection deregisters it once;
// the glow draws every registered renderer in the highlight's CurrentColor. While the
// calls are empty, a highlight tints its own renderer's materials (a private copy, never
// the shared material) with CurrentColor instead.
class SelectionGlowHook : public SceneService {
public:
    explicit SelectionGlowHook(Scene&) {}
    std::function<void(MeshRenderer& renderer, TouchHighlight& highlight)> registerObject;
    std::function<void(MeshRenderer& renderer)> deregisterObject;
    bool Installed() const { return registerObject && deregisterObject; }
};

// What TouchAnim and TouchAnimLinked share: the selection count, the pulsing colour and
// the renderer registration.
class TouchHighlight : public Behaviour {
public:
    static constexpr Color kCanDragColor{0, 1, 0, 1};
    static constexpr Color kCannotDragColor{1, 0, 0, 1};

    // Active selections; selected while above 0, never below 0. A highlight starts
    // unselected, clones included.
    int selectedReferenceCount = 0;
    Color selectedColor = kCanDragColor;  // chosen when selected
    Color matColor = kCanDragColor;       // the pulsing colour
    int dir = -1;                         // pulse direction, +1 or -1

    bool GetSelected() const { return selectedReferenceCount > 0; }
    bool IsSelected() const { return GetSelected(); }
    Color CurrentColor() const { return matColor; }
    // Called when a material is swapped in; the highlight needs nothing redone.
    void RefreshMaterials(std::size_t materialIndex, const Material* material);

    static void Reflect(TypeBuilder& t);

    void Created() override;

protected:
    // One pulse step over `seconds` of game time: the green channel when the selected
    // colour is pure green, else the red one, between about 0.25 and 0.8 at 0.7 a second.
    void Pulse(float seconds);
    void StartColor(Color color);
    // The renderers that show this object to the glow (or the tint), once per call: its
    // own and those of the pieces it carries, down to pieces with a highlight or a part
    // component of their own.
    void RegisterRenderer();
    void DeregisterRenderer();
    // Writes CurrentColor into the tinted materials while the tint is on.
    void ApplyTint();
    // Puts the tinted renderers' materials back, whatever the count (the highlight goes).
    void RestoreTint();

private:
    std::vector<MeshRenderer*> OwnRenderers() const;
    // One material slot of a tinted renderer: the material it had before the tint (put
    // back when the tint ends) and the private copy the tint writes.
    struct TintSlot {
        std::shared_ptr<const Material> original;
        const Material* copy = nullptr;
    };
    struct Tinted {
        Ref<MeshRenderer> renderer;
        std::vector<TintSlot> slots;
    };
    std::vector<Tinted> tinted_;
    int tintCount_ = 0;                       // registrations held by the tint
    std::vector<Ref<MeshRenderer>> glowing_;  // handed to the glow by the last registration
};

// The highlight of a selectable object; OnSelected and OnDeselected arrive as named
// messages from the picking cameras.
class TouchAnim : public TouchHighlight {
public:
    // Glow and pulse when selected; the picking camera switches it off while it hands a
    // drag to another part. The count is kept either way.
    bool highlightOnSelect = true;

    // Counts the selection and starts the level timer; with highlightOnSelect, registers
    // the renderer, picks green or red by the part's CanDrag and selects the linked
    // children with that colour.
    void OnSelected();
    // Does nothing when not selected; else counts down and, with highlightOnSelect,
    // deregisters the renderer and deselects the linked children.
    void OnDeselected();

    static void Reflect(TypeBuilder& t);

    void Update() override;
    void Destroyed() override;  // one deselection
};

// A child of a TouchAnim object that glows along with it; called directly by its parent's
// TouchAnim.
class TouchAnimLinked : public TouchHighlight {
public:
    void OnLinkedSelected(Color color);
    void OnLinkedDeselected();

    void Update() override;
    void Destroyed() override;  // one deselection
};

// A rope whose segments are separate pickable objects glows as a whole: while any segment
// in its subtree is selected, the rope's own TouchAnim is selected too (once), and so are
// its linked children. A selection made on the rope's own object lasts one frame at most
// when no segment is selected.
class TouchAnimRope : public Behaviour {
public:
    Ref<TouchAnim> myTouch;  // the TouchAnim on the rope's own object, found when it starts

    void Start() override;
    void Update() override;
};

// One pickable segment of a rope (it carries a TouchAnim of its own). A segment without a
// body of its own is a handle of its rope: dragging it works the rope's part.
class TouchAnimSegment : public Behaviour {
public:
    // The rope; when empty, set at first use to the segment's parent object and kept.
    Ref<SceneObject> parentObj;

    // Whether the rope's TouchAnim is selected.
    bool GetSelected();
    // The rope's object (parentObj, filled in as for GetSelected); null when there is none.
    SceneObject* Rope();

    static void Reflect(TypeBuilder& t);
};

}  // namespace tf
