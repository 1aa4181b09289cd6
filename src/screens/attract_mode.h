// The title screen's attract mode: after a while on the title screen with nobody touching
// a device, the menu self-player shows the game by playing a level through the menus, in
// turn taking it apart and smashing it with the weapon bar; any
// key, button, finger or mouse movement from a device hands the game back at once, on the
// title screen as it was (a level the self-player was in is left, unscored). Only
// where a person can watch: a window, or a title screen whose `attractMode` is set.
//
// A scene service, so that it outlives the scene loads the self-player causes; it ticks in
// the input stage, after the input service has read this frame's devices. Made with
// scene.Service<AttractMode>() (the title screen does so when it starts).
#pragma once

#include <memory>

#include "platform/scene/scene.h"

namespace tf {

class MenuAutoplay;
class TitleUI;

class AttractMode : public SceneService {
public:
    explicit AttractMode(Scene& scene);
    ~AttractMode() override;
    AttractMode(const AttractMode&) = delete;
    AttractMode& operator=(const AttractMode&) = delete;

    // The self-player runs (it feeds the input service while it lives).
    bool Running() const { return player_ != nullptr; }
    // On the way back to the title screen after the player took over.
    bool Returning() const { return returning_ > 0; }
    // Real seconds the title screen has been showing without device input.
    double IdleSeconds() const { return idle_; }
    // The self-player that runs now smashes the level (every second show).
    bool Smashing() const;
    // Shows started so far.
    int Shows() const { return shows_; }
    // Ends the self-player now, letting go of what it held; the idle time starts again
    // from 0.
    void Stop();

private:
    void Tick(float realSeconds);
    // One step back toward the title: out of a level, then off the main menu.
    void StepBack();
    TitleUI* ShowingTitle() const;
    bool WindowOpen() const;

    Scene& scene_;
    std::unique_ptr<MenuAutoplay> player_;
    double idle_ = 0;
    int returning_ = 0;  // frames left to get back to the title; 0 when not on the way
    int shows_ = 0;
};

}  // namespace tf
