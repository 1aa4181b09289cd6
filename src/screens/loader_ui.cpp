/*
 * Two path strings carry the loader's state: while either is empty Update only shows the matching
 * status, and once both are set it counts down to the title. Start supplies the levels folder as
 * the expansion path, and CheckOBB copies it to the main path. LoadMainTitle ends the sequence by
 * switching on title and music and destroying the loader's own object.
 */
#include "screens/loader_ui.h"

#include "platform/scene/log.h"
#include "platform/scenes/scene_loader.h"
#include "platform/ui/ui_graphics.h"
#include "screens/scene_loads.h"

namespace tf {

TF_BEHAVIOUR(LoaderUI);

void LoaderUI::Reflect(TypeBuilder& t) {
    BaseUI::Reflect(t);
    t.Field<&LoaderUI::musicPlayer>("musicPlayer");
    t.Field<&LoaderUI::statusText>("statusText");
    t.Field<&LoaderUI::statusSeconds>("statusSeconds");
    t.Handler<&LoaderUI::CheckOBB>("CheckOBB");
    t.Handler<&LoaderUI::LoadMainTitle>("LoadMainTitle");
}

std::string LoaderUI::Status(const std::string& mainPath, const std::string& expansionPath) {
    if (mainPath.empty()) return "Downloading data files, please wait...";
    if (expansionPath.empty()) return "Error: External storage not available!";
    return "";
}

void LoaderUI::Start() {
    // No download service on the desktop: the data files are the levels folder.
    expOBBPath = LevelsFolder().string();
    CheckOBB();
}

void LoaderUI::CheckOBB() {
    // With no folder mainOBBPath stays as it was, so while that is empty Update keeps showing the
    // download status.
    if (expOBBPath.empty()) return;
    mainOBBPath = expOBBPath;
    CancelInvoke();
}

void LoaderUI::Update() {
    // Once the title is active the countdown stops here, and Update does not call LoadMainTitle
    // again.
    if (SceneObject* title = titleScreen.Get(); title && title->ActiveSelf()) return;
    std::string status = Status(mainOBBPath, expOBBPath);
    if (!status.empty()) {
        if (Text* text = statusText.Get()) text->text = status;
        return;
    }
    double now = GetScene().GetTime().realTime;
    // The clock starts on the first frame with both paths set, not in Start. With statusSeconds at
    // 0.5 and a first such frame at 10.0, the title comes on the first frame at 10.5 or later.
    if (shownSince_ < 0) {
        shownSince_ = now;
        if (Text* text = statusText.Get()) text->text = "Data files ready";
    }
    if (now - shownSince_ < statusSeconds) return;
    Log::Trace("OBB available, starting main title");
    LoadMainTitle();
}

void LoaderUI::LoadMainTitle() {
    SceneObject* title = titleScreen.Get();
    if (title) title->SetActive(true);
    // Back from a level started on its own: straight on to the main menu, the title under it.
    SceneLoads& loads = GetScene().Service<SceneLoads>();
    if (loads.openMainMenu && title) {
        // Cleared before the menu opens, so one request opens it once; without a title object the
        // request stays set.
        loads.openMainMenu = false;
        if (BaseUI* ui = title->GetBehaviour<BaseUI>()) ui->OnMainMenuButton();
    }
    if (SceneObject* music = musicPlayer.Get()) music->SetActive(true);
    CancelInvoke();
    GetScene().Destroy(Owner());
}

}  // namespace tf
