#include "screens/loading_ui.h"

#include "platform/ui/ui_graphics.h"

namespace tf {

TF_BEHAVIOUR(LoadingUI);

void LoadingUI::Reflect(TypeBuilder& t) {
    BaseUI::Reflect(t);
    t.Field<&LoadingUI::progressBar>("progressBar");
    t.Field<&LoadingUI::useOwnProgress>("useOwnProgress");
    t.Field<&LoadingUI::progress>("progress");
}

void LoadingUI::Start() {
    // Level data cannot name an image's kind (its "type" key names the behaviour), so the
    // bar is made a filled one here.
    if (Image* bar = progressBar.Get()) bar->type = ImageType::Filled;
    LoadLevel();
}

float LoadingUI::BarFill() const {
    if (useOwnProgress) return progress;
    // The load begins at the end of the frame it was asked in; until then it has no handle.
    return loadProgress ? 0.9f * loadProgress->progress : 0.0f;
}

void LoadingUI::Update() {
    if (Image* bar = progressBar.Get()) bar->fillAmount = BarFill();
    // A scene that could not be found leaves everything standing: back to the menu.
    if (loadProgress && loadProgress->isDone && loadProgress->failed) {
        loadProgress.reset();
        ResumeMusic();
        PopGUI();
    }
}

}  // namespace tf
