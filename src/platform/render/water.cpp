/*
 * Copies a tile's wave settings into the water materials of the mesh renderers on its own object,
 * and finds or switches tiles across an object tree. The copy is made on creation and again at
 * start, so a later change to a field does not reach the material by itself. Showing and hiding
 * act on the renderers, not on the object.
 */
#include "platform/render/water.h"

#include "platform/render/renderer.h"

namespace tf {

TF_BEHAVIOUR(WaterSurface);

void WaterSurface::Reflect(TypeBuilder& t) {
    t.Field<&WaterSurface::waveStrength>("waveStrength");
    t.Field<&WaterSurface::waveLength>("waveLength");
    t.Field<&WaterSurface::waveSpeed>("waveSpeed");
}

void WaterSurface::Created() {
    Apply();
}

void WaterSurface::Start() {
    Apply();
}

void WaterSurface::Apply() {
    for (MeshRenderer* r : Owner().GetBehaviours<MeshRenderer>()) {
        if (r->shader == "Lit" && r->materials.empty()) r->shader = "Water";
        if (r->MaterialCount() == 0) continue;
        std::shared_ptr<const Material> shared = r->SharedMaterial(0);
        // The shared material is looked at first, so that a mutable one is requested only where
        // water is drawn.
        if (!shared || shared->Shader() != "Water") continue;
        if (Material* m = r->MutableMaterial(0)) {
            m->SetFloat("_WaveStrength", waveStrength);
            m->SetFloat("_WaveLength", waveLength);
            m->SetFloat("_WaveSpeed", waveSpeed);
        }
    }
}

void WaterSurface::SetShown(bool shown) {
    for (MeshRenderer* r : Owner().GetBehaviours<MeshRenderer>())
        r->SetEnabled(shown);
}

bool WaterSurface::Shown() const {
    // One enabled renderer is enough; a tile without renderers counts as hidden.
    for (MeshRenderer* r : Owner().GetBehaviours<MeshRenderer>())
        if (r->Enabled()) return true;
    return false;
}

bool IsWater(const SceneObject& object) {
    return object.GetBehaviourInParent<WaterSurface>() != nullptr;
}

std::vector<WaterSurface*> WaterTilesIn(const SceneObject& root) {
    return root.GetBehavioursInChildren<WaterSurface>(true);
}

// The result tells whether tiles were found, not whether their visibility changed.
bool ShowWaterTiles(const SceneObject& root, bool shown) {
    std::vector<WaterSurface*> tiles = WaterTilesIn(root);
    for (WaterSurface* tile : tiles)
        tile->SetShown(shown);
    return !tiles.empty();
}

}  // namespace tf
