/*
 * Gathers the renderers that should glow and writes them into the renderer's glow layer each
 * frame. Highlights reach the list through the hook that Created fills; LateUpdate turns the list
 * into draws. List and hook are scene services, so Destroyed clears the hook only when no other
 * live controller remains.
 */
#include "graphics/glow_controller.h"

#include <algorithm>

#include "camera/touch_anim.h"
#include "platform/render/renderer.h"

namespace tf {

TF_BEHAVIOUR(GlowController);
TF_BEHAVIOUR(GlowComposite);

void GlowComposite::Reflect(TypeBuilder& t) {
    t.Field<&GlowComposite::Intensity>("Intensity");
}

void GlowController::RegisterObject(MeshRenderer& renderer, TouchHighlight* highlight) {
    renderer.GetScene().Service<GlowList>().entries.push_back(
        {Ref<MeshRenderer>(&renderer), Ref<TouchHighlight>(highlight)});
}

void GlowController::DeregisterObject(MeshRenderer& renderer) {
    std::vector<GlowList::Entry>& list = renderer.GetScene().Service<GlowList>().entries;
    // A renderer registered twice needs two calls before it leaves the list; an unknown one
    // changes nothing.
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const GlowList::Entry& e) { return e.renderer.Raw() == &renderer; });
    if (it != list.end()) list.erase(it);
}

void GlowController::Created() {
    SelectionGlowHook& hook = GetScene().Service<SelectionGlowHook>();
    // The lambdas capture nothing, so the hook does not depend on the controller that filled it.
    hook.registerObject = [](MeshRenderer& r, TouchHighlight& h) { RegisterObject(r, &h); };
    hook.deregisterObject = [](MeshRenderer& r) { DeregisterObject(r); };
}

void GlowController::LateUpdate() {
    Renderer* renderer = GetScene().FindService<Renderer>();
    if (!renderer) return;
    GlowLayer& glow = renderer->glow;
    const GlowComposite* composite = GetBehaviour<GlowComposite>();
    glow.enabled = composite && composite->IsActiveAndEnabled();
    glow.intensity = composite ? composite->Intensity : 0;
    glow.draws.clear();
    std::vector<GlowList::Entry>& list = GetScene().Service<GlowList>().entries;
    // Dead renderers must go first, because the loop below uses each renderer without a null
    // check.
    std::erase_if(list, [](const GlowList::Entry& e) { return !e.renderer; });
    for (const GlowList::Entry& e : list) {
        MeshRenderer* r = e.renderer.Get();
        const TouchHighlight* h = e.highlight.Get();
        // Without a registered highlight the renderer's own TouchAnimLinked is tried, then its
        // TouchAnim, and last the fixed drag colour.
        if (!h) h = r->GetBehaviour<TouchAnimLinked>();
        if (!h) h = r->GetBehaviour<TouchAnim>();
        glow.draws.push_back({e.renderer, h ? h->CurrentColor() : TouchHighlight::kCanDragColor});
    }
}

void GlowController::Destroyed() {
    // The last controller of the scene takes the hook away; the highlights tint again.
    for (GlowController* other : GetScene().FindAll<GlowController>(true)) {
        if (other != this && other->IsAlive()) return;
    }
    if (SelectionGlowHook* hook = GetScene().FindService<SelectionGlowHook>()) {
        hook->registerObject = nullptr;
        hook->deregisterObject = nullptr;
    }
    // No LateUpdate will rebuild the layer any more, so the last draws are cleared here.
    if (Renderer* renderer = GetScene().FindService<Renderer>()) {
        renderer->glow.enabled = false;
        renderer->glow.draws.clear();
    }
}

}  // namespace tf
