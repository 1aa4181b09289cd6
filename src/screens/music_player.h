// The background music of the menus, on the root object "MusicPlayer". It follows the
// sound setting of the game state and is kept across scene loads, so it goes on playing
// from the title screen to the main menu and is paused while a level plays.
#pragma once

#include "platform/audio/audio.h"
#include "platform/scene/scene.h"

namespace tf {

class MusicPlayer : public Behaviour {
public:
    Ref<AudioSource> audioSrc;  // the source on this object; clip, loop and volume are its own
    bool canOn = true;          // the sound setting as last read

    void Start() override;
    // Reads the sound setting, then starts or pauses the music to match it.
    void RefreshState();
    // Starts the music when the sound setting allows it; after a pause it resumes where
    // it stopped.
    void Play();
    void Pause();
    bool IsPlaying() const;
    static void Reflect(TypeBuilder& t);

private:
    AudioSource* Source();
    bool paused_ = false;  // paused by Pause, so Play resumes instead of restarting
};

}  // namespace tf
