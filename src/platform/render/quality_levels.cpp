/*
 * Holds a table of renderer presets, filled by the constructor, and an index into it. The
 * constructor selects nothing and leaves the renderer untouched; SetQualityLevel moves the index
 * and, if allowed, copies the chosen entry into the scene's Renderer.
 */
#include "platform/render/quality_levels.h"

namespace tf {

QualityLevels::QualityLevels(Scene& scene) : scene_(scene) {
    RenderQuality simple = RenderQuality::Level(1);
    simple.shadows = false;
    simple.lensFlares = false;
    RenderQuality beautiful = RenderQuality::Level(2);
    beautiful.ambientOcclusion = false;
    levels = {{"Simple", simple, 1024},
              {"Good", RenderQuality::Level(1), 2048},
              {"Beautiful", beautiful, 2048},
              {"Fantastic", RenderQuality::Level(2), 4096}};
}

std::vector<std::string> QualityLevels::Names() const {
    std::vector<std::string> out;
    for (const QualityLevel& l : levels)
        out.push_back(l.name);
    return out;
}

std::string QualityLevels::CurrentName() const {
    // `levels` is public and may have shrunk since the index was set, so both ends are checked.
    return current_ >= 0 && current_ < static_cast<int>(levels.size()) ? levels[current_].name
                                                                       : std::string();
}

bool QualityLevels::SetQualityLevel(int index, bool applyExpensiveChanges) {
    if (index < 0 || index >= static_cast<int>(levels.size())) return false;
    current_ = index;
    // The index has already moved by now, so Current reports the new level even when the renderer
    // keeps its old look.
    if (applyExpensiveChanges && !locked) {
        Renderer& renderer = scene_.Service<Renderer>();
        renderer.quality = levels[index].render;
        renderer.shadowMapSize = levels[index].shadowMapSize;
    }
    return true;
}

}  // namespace tf
