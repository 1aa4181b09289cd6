#include "messaging/linked_material.h"

#include <string>

#include "camera/touch_anim.h"
#include "messaging/messages.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(LinkedMaterial);

void LinkedMaterial::Reflect(TypeBuilder& t) {
    t.Field<&LinkedMaterial::materialIndex>("materialIndex");
    t.Field<&LinkedMaterial::setMaterial>("setMaterial");
    t.Handler<&LinkedMaterial::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void LinkedMaterial::OnLinkedDisassemble() {
    TouchAnim* anim = GetBehaviour<TouchAnim>();
    TouchAnimLinked* linked = GetBehaviour<TouchAnimLinked>();
    if (anim || linked) {
        // The highlight owns the look of a selectable object; it is told and changes nothing.
        if (anim)
            anim->RefreshMaterials(static_cast<std::size_t>(materialIndex), setMaterial.data.get());
        if (linked)
            linked->RefreshMaterials(static_cast<std::size_t>(materialIndex),
                                     setMaterial.data.get());
        return;
    }
    MeshRenderer* renderer = GetBehaviour<MeshRenderer>();
    if (!renderer) {
        Log::Error("LinkedMaterial on " + Owner().Path() + ": no MeshRenderer");
        return;
    }
    if (materialIndex < 0 || static_cast<std::size_t>(materialIndex) >= renderer->MaterialCount()) {
        Log::Error("LinkedMaterial on " + Owner().Path() + ": material index " +
                   std::to_string(materialIndex) + " is outside the renderer's " +
                   std::to_string(renderer->MaterialCount()) + " slots");
        return;
    }
    // An empty setMaterial empties the slot: that piece of the mesh is no longer drawn.
    renderer->SetSharedMaterial(setMaterial.data, static_cast<std::size_t>(materialIndex));
}

}  // namespace tf
