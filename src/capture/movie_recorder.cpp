/*
 * Every Update first turns key releases into state changes, then appends one sample while
 * recording or applies one while playing, so a release of R or P already takes effect in its own
 * frame. The samples live in data, which recording, Save and Load all empty or replace. Playback
 * walks it with playbackIdx, one entry a frame, and does not consult the stored times. Start looks
 * up the weapon bar, the HUD and the camera's orbit; where one of these references is empty, its
 * key does nothing.
 */
#include "capture/movie_recorder.h"

#include "camera/mouse_orbit.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/scene/log.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/storage.h"
#include "screens/level_ui.h"
#include "weapons/weapon_ui.h"

namespace tf {

TF_BEHAVIOUR(MovieRecorder);
TF_BEHAVIOUR(ScreenShotMovie);

void ScreenShotMovie::Reflect(TypeBuilder& t) {
    t.Field<&ScreenShotMovie::folder>("folder");
    t.Field<&ScreenShotMovie::frameRate>("frameRate");
    t.Field<&ScreenShotMovie::screenShotScale>("screenShotScale");
    t.Field<&ScreenShotMovie::realFolder>("realFolder");
}

// The references, the samples and the playback position are left out: they are run-time state that
// Start, Update and Load fill in.
void MovieRecorder::Reflect(TypeBuilder& t) {
    t.Field<&MovieRecorder::isRecording>("isRecording");
    t.Field<&MovieRecorder::isPlayback>("isPlayback");
    t.Field<&MovieRecorder::playback>("playback");
}

// The lookups run in order and stop at the first failure: without a weapon bar, the HUD and the
// orbit are not looked up either. Update and PlayOneSample therefore test each reference before
// using it.
void MovieRecorder::Start() {
    Scene& scene = GetScene();
    SceneObject* weapons = scene.Find("/WeaponUI");
    weaponGui = weapons ? weapons->GetBehaviour<WeaponUI>() : nullptr;
    if (!weaponGui) {
        Log::Trace("Warning: WeaponGUI not found");
        return;
    }
    SceneObject* hud = scene.Find("/LevelUI");
    levelGui = hud ? hud->GetBehaviour<LevelUI>() : nullptr;
    if (!levelGui) {
        // The bundled levels call their HUD "HUD".
        levelGui = scene.FindFirst<LevelUI>();
    }
    if (!levelGui) {
        Log::Trace("Warning: LevelUI not found");
        return;
    }
    const Camera* main = Camera::Main(scene);
    mouseOrbit = main ? main->GetBehaviour<MouseOrbit>() : nullptr;
}

std::filesystem::path MovieRecorder::SavedFile() const {
    return GetScene().Service<GameFolders>().folders.cache / kFileName;
}

// The samples stay in memory after a failed write, so K can be pressed again. After a good one
// data is empty, and the next K does not overwrite the file with nothing.
bool MovieRecorder::Save() {
    const std::filesystem::path file = SavedFile();
    if (!EnsureFolder(file.parent_path()) || !SaveMovie(file, data)) return false;
    Log::Trace("saved " + std::to_string(data.size()) + " data points");
    data.clear();
    return true;
}

// The old samples go first, so a file that cannot be found or read leaves data empty, and P then
// has nothing to play.
void MovieRecorder::Load() {
    data.clear();
    std::optional<std::filesystem::path> file;
    if (playback.empty()) {
        file = SavedFile();
    } else {
        file = FileInFolder(LevelsFolder() / CurrentLevelName(GetScene()), playback);
    }
    if (!file) return;
    std::optional<std::string> text = ReadFile(*file);
    if (!text) {
        Log::Error("The recording " + file->string() + " cannot be read");
        return;
    }
    data = ParseMovie(*text, file->filename().string());
}

// With no samples this stays off whatever it was before. playbackIdx is not touched, so stopping
// at sample 40 and starting again goes on from sample 40.
void MovieRecorder::TogglePlayback() {
    isPlayback = !isPlayback && !data.empty();
    Log::Trace(isPlayback ? "playback" : "stop playback");
}

void MovieRecorder::PlayOneSample() {
    if (data.empty()) {
        isPlayback = false;
        return;
    }
    // A recording shorter than where the last playback stopped starts from its beginning.
    if (playbackIdx < 0 || playbackIdx >= static_cast<int>(data.size())) playbackIdx = 0;
    const MovieRecorderData& s = data[static_cast<std::size_t>(playbackIdx)];
    Scene& scene = GetScene();
    if (Camera* main = Camera::Main(scene)) main->GetTransform().SetPose(s.position, s.rotation);
    scene.SetTimeScale(s.timeScale);
    // Alpha1 to Alpha9 are consecutive enumerators, so the difference from Alpha1 is the
    // zero-based weapon slot: Alpha1 selects 0 and Alpha4 selects 3.
    const int key = static_cast<int>(s.keyCode);
    if (s.keyCode >= MovieKey::Alpha1 && s.keyCode <= MovieKey::Alpha9) {
        if (WeaponUI* weapons = weaponGui.Get())
            weapons->SetSelectedWeapon(key - static_cast<int>(MovieKey::Alpha1));
    } else if (s.keyCode == MovieKey::B) {
        if (LevelUI* hud = levelGui.Get()) hud->OnBomb();
    } else if (s.keyCode == MovieKey::Return) {
        if (MouseOrbit* orbit = mouseOrbit.Get()) orbit->DoPlaceBomb();
    }
    if (++playbackIdx >= static_cast<int>(data.size())) {
        playbackIdx = 0;
        isPlayback = false;
    }
}

void MovieRecorder::Update() {
    Scene& scene = GetScene();
    const Input& input = scene.Service<Input>();
    if (input.GetKeyUp(Key::R) && !isPlayback) {
        isRecording = !isRecording;
        // The start time is taken in the same frame as the first sample, which therefore gets time
        // 0. The frame in which R stops the recording adds no sample.
        if (isRecording) {
            startRecordTime = static_cast<float>(scene.GetTime().time);
            data.clear();
            Log::Trace("recording");
        } else {
            Log::Trace("stop recording");
        }
    }
    if (input.GetKeyUp(Key::K) && !data.empty()) {
        Log::Trace("save recording");
        Save();
    }
    if (input.GetKeyUp(Key::L)) {
        Log::Trace("load recording");
        Load();
    }
    if ((input.GetKeyUp(Key::P) || input.GetKeyUp(Key::ScrollLock)) && !isRecording)
        TogglePlayback();
    if (input.GetKeyUp(Key::Return)) {
        if (MouseOrbit* orbit = mouseOrbit.Get()) orbit->DoPlaceBomb();
    }

    if (isRecording) {
        MovieKey key = MovieKey::None;
        // A sample holds one key, so Return wins over B and B over the digits when several are
        // released in one frame.
        if (input.GetKeyUp(Key::Return)) {
            key = MovieKey::Return;
        } else if (input.GetKeyUp(Key::B)) {
            key = MovieKey::B;
        } else {
            // Counting down makes the highest digit win: with 2 and 7 released together, d stops
            // at 7 and Alpha1 + 7 - 1 gives Alpha7.
            for (int d = 9; d >= 1; --d) {
                if (input.GetKeyUp(static_cast<Key>(static_cast<int>(Key::Digit0) + d))) {
                    key = static_cast<MovieKey>(static_cast<int>(MovieKey::Alpha1) + d - 1);
                    break;
                }
            }
        }
        const Camera* main = Camera::Main(scene);
        const Transform* t = main ? &main->GetTransform() : nullptr;
        // A frame without a main camera is still recorded, at the origin with no rotation, so that
        // the samples stay one a frame.
        data.emplace_back(static_cast<float>(scene.GetTime().time) - startRecordTime,
                          scene.GetTime().timeScale, t ? t->Position() : Vec3(0),
                          t ? t->Rotation() : Quat(1, 0, 0, 0), key);
    }
    if (isPlayback) PlayOneSample();
    // Hidden exactly while playing, also once the last sample has played.
    scene.Service<Display>().cursorLocked = isPlayback;
}

}  // namespace tf
