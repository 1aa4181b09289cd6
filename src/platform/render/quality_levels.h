// The named quality levels that the settings choose from, in the order the settings list
// them, and what each does to the renderer: shading, shadows and screen effects. Setting a
// level is remembered even when the renderer is locked (the command line chose its shading).
#pragma once

#include <string>
#include <vector>

#include "platform/render/renderer.h"
#include "platform/scene/scene.h"

namespace tf {

struct QualityLevel {
    std::string name;
    RenderQuality render;
    int shadowMapSize = 2048;
};

class QualityLevels : public SceneService {
public:
    explicit QualityLevels(Scene& scene);

    // "Simple", "Good", "Beautiful", "Fantastic".
    std::vector<QualityLevel> levels;
    // The command line fixed the renderer's shading: levels are recorded, not applied.
    bool locked = false;

    std::vector<std::string> Names() const;
    // The level set last; -1 before any.
    int Current() const { return current_; }
    std::string CurrentName() const;
    // Makes level `index` current; with `applyExpensiveChanges` (and not locked) the renderer
    // takes its shading and shadow size. An index outside the list is refused (false).
    bool SetQualityLevel(int index, bool applyExpensiveChanges = true);

private:
    Scene& scene_;
    int current_ = -1;
};

}  // namespace tf
