// Water surfaces: tiles of open water drawn with the animated "Water" shader (waves that
// move the surface's light, more opaque and mirror-like at grazing angles). A tile is a
// mesh renderer whose object carries a WaterSurface; the game recognises water by it (no
// weapon is placed on water) and switches whole surfaces on and off (a cup's liquid, the
// surface seen from above while the camera dives).
#pragma once

#include <vector>

#include "platform/scene/scene.h"

namespace tf {

class MeshRenderer;

class WaterSurface : public Behaviour {
public:
    // Waves: their height as the light sees it (0 flat, 1 choppy), their length in metres
    // and how fast they run, in metres per second.
    float waveStrength = 0.5f;
    float waveLength = 0.6f;
    float waveSpeed = 0.4f;

    // Draws the tile's renderers with the water shader and its waves; a renderer that
    // already asks for another shader keeps it.
    void Created() override;
    void Start() override;
    static void Reflect(TypeBuilder& t);

    // Shows or hides the renderers of this tile.
    void SetShown(bool shown);
    bool Shown() const;

private:
    void Apply();
};

// Whether the object is water: it or an ancestor carries a water surface.
bool IsWater(const SceneObject& object);
// The water tiles at and under `root` (also switched-off ones).
std::vector<WaterSurface*> WaterTilesIn(const SceneObject& root);
// Shows or hides every water tile at and under `root`; false when there is none.
bool ShowWaterTiles(const SceneObject& root, bool shown);

}  // namespace tf
