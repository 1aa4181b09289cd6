// The self-player from the start-up scene on: it goes through the screens as a person
// would (the title's Play button, the first level of the first item pack in the main menu,
// the loading screen), hands the level to the level self-player, waits for the completion
// panel and goes back to the main menu with its button. Buttons are pressed with mouse
// clicks through the input service. It notes the screens it passes, in order. Used by
// --autoplay without --level and by the title screen's attract mode. With `smash` the
// level is smashed with the weapon bar instead of taken apart.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "camera/autoplay.h"
#include "camera/smash_play.h"
#include "platform/input/input_script.h"
#include "platform/scene/scene.h"

namespace tf {

class Button;

class MenuAutoplay {
public:
    // With `feedInput` false the owner calls Feed once a frame.
    explicit MenuAutoplay(Scene& scene, bool feedInput = true, bool smash = false);
    ~MenuAutoplay();
    MenuAutoplay(const MenuAutoplay&) = delete;
    MenuAutoplay& operator=(const MenuAutoplay&) = delete;

    bool Feed(InputRecord& record);

    // Back at the main menu after the level (or the level could not be finished).
    bool Finished() const { return finished_; }
    bool Completed() const { return completed_; }
    // "title", "menu", "loading", "hud", "completion", in the order they were shown.
    const std::vector<std::string>& Screens() const { return screens_; }
    // The level self-player's account of the level, and the scene name of the level played.
    const std::string& Summary() const { return summary_; }
    const std::string& LevelPlayed() const { return levelPlayed_; }
    bool Smashes() const { return smash_; }

private:
    std::string CurrentScreen() const;
    void Click(InputRecord& record, Button& button);

    Scene& scene_;
    bool feeds_ = true;
    std::vector<std::string> screens_;
    bool smash_ = false;
    std::unique_ptr<Autoplay> level_;
    std::unique_ptr<SmashPlay> smasher_;
    std::string summary_;
    std::string levelPlayed_;
    bool finished_ = false;
    bool completed_ = false;
    bool mouseDown_ = false;
    int wait_ = 0;  // frames to let a screen settle before the next press
};

}  // namespace tf
