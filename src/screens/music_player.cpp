/*
 * Keeps the music in step with the game's sound setting: RefreshState copies the setting into
 * canOn and then starts or pauses to match, and Play does nothing while canOn is false. A pause is
 * remembered in paused_, so the next Play resumes the music instead of starting it over.
 */
#include "screens/music_player.h"

#include "core/game_manager.h"

namespace tf {

TF_BEHAVIOUR(MusicPlayer);

void MusicPlayer::Reflect(TypeBuilder& t) {
    t.Field<&MusicPlayer::canOn>("canOn");
    t.Handler<&MusicPlayer::RefreshState>("RefreshState");
    t.Handler<&MusicPlayer::Play>("Play");
    t.Handler<&MusicPlayer::Pause>("Pause");
}

void MusicPlayer::Start() {
    audioSrc = GetBehaviour<AudioSource>();
    RefreshState();
    if (!Owner().Parent()) GetScene().KeepAcrossLoads(Owner());
}

AudioSource* MusicPlayer::Source() {
    // Looked up on demand, so Play and Pause also work before Start has set audioSrc.
    if (!audioSrc) audioSrc = GetBehaviour<AudioSource>();
    return audioSrc.Get();
}

bool MusicPlayer::IsPlaying() const {
    const AudioSource* source = audioSrc.Get();
    return source && source->IsPlaying();
}

void MusicPlayer::RefreshState() {
    canOn = GameManager::GetInstance().GetSoundOn();
    if (canOn && !IsPlaying()) {
        Play();
    } else if (!canOn && IsPlaying()) {
        Pause();
    }
}

void MusicPlayer::Play() {
    AudioSource* source = Source();
    if (!canOn || !source || source->IsPlaying()) return;
    if (paused_) {
        source->UnPause();
    } else {
        source->Play();
    }
    paused_ = false;
}

void MusicPlayer::Pause() {
    AudioSource* source = Source();
    // Leaving early keeps paused_ as it is: a second Pause does not lose the first, and a Pause
    // before any playback does not make the next Play an UnPause.
    if (!source || !source->IsPlaying()) return;
    source->Pause();
    paused_ = true;
}

}  // namespace tf
