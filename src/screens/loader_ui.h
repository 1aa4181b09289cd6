// The first screen of the start-up scene. On a phone it waits for the app's expansion data
// file; the desktop game carries its data in its levels folder, so the loader says so for a
// moment, then activates the title screen and the music player and removes itself.
#pragma once

#include <string>

#include "screens/base_ui.h"

namespace tf {

class Text;

class LoaderUI : public BaseUI {
public:
    std::string mainOBBPath;       // the main expansion file once found; the levels folder here
    std::string expOBBPath;        // the folder of expansion files
    Ref<SceneObject> musicPlayer;  // the switched-off "MusicPlayer" object
    Ref<Text> statusText;
    float statusSeconds = 0.5f;  // real seconds the status shows before the title comes

    void Start() override;
    void Update() override;
    // The status for the paths as they are: empty once the data is there.
    static std::string Status(const std::string& mainPath, const std::string& expansionPath);
    void CheckOBB();
    void LoadMainTitle();
    static void Reflect(TypeBuilder& t);

private:
    double shownSince_ = -1;  // real time the "ready" status first showed
};

}  // namespace tf
