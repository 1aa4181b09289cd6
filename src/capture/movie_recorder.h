// A keyboard tool for making videos: R records the camera's flight (its pose, the time
// scale and the weapon keys of every frame), K saves it as "MovieRecorder.txt" in the cache
// folder, L loads the recording named by `playback`, P (or Scroll Lock) plays it back frame
// by frame onto the camera, the time scale and the weapon bar; Return places the current
// bomb. Recording and playback exclude each other.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "capture/movie_recording.h"
#include "platform/scene/scene.h"

namespace tf {

class LevelUI;
class MouseOrbit;
class WeaponUI;

class MovieRecorder : public Behaviour {
public:
    static constexpr const char* kFileName = "MovieRecorder.txt";

    bool isRecording = false;
    bool isPlayback = false;
    // The recording L loads: a bare file name in the level's folder. Empty: the last one
    // saved with K (in the cache folder).
    std::string playback;

    Ref<WeaponUI> weaponGui;
    Ref<LevelUI> levelGui;
    Ref<MouseOrbit> mouseOrbit;
    float startRecordTime = 0;
    std::vector<MovieRecorderData> data;
    int playbackIdx = 0;

    static void Reflect(TypeBuilder& t);
    void Start() override;
    void Update() override;

    // Writes the samples; they are cleared only when the file was written.
    bool Save();
    void Load();
    // The file K writes.
    std::filesystem::path SavedFile() const;

private:
    void TogglePlayback();
    void PlayOneSample();
};

// Settings for capturing a movie as a series of screenshots; it has no operations of its own.
class ScreenShotMovie : public Behaviour {
public:
    std::string folder = "ScreenshotFolder";
    int frameRate = 25;
    int screenShotScale = 2;
    std::string realFolder;

    static void Reflect(TypeBuilder& t);
};

}  // namespace tf
