// The screen shown while a level is played. Each level scene holds one, with the level's
// number and name. For now it starts the level in the game state and shows score, time and
// parts left as a text overlay, and the results once the level is complete; the menus,
// panels and bomb phase come with the full screens.
#pragma once

#include <string>

#include "platform/scene.h"

namespace tf {

class ImmediateGui;

class LevelUI : public Behaviour {
public:
    int level = 0;          // index of the level (0 to 35) in the per-level results
    std::string levelName;  // the level's display name

    void Start() override;
    void Update() override;  // runs the tap counters the camera reads
    void Destroyed() override;
    static void Reflect(TypeBuilder& t);

private:
    void Draw(ImmediateGui& gui);
};

}  // namespace tf
