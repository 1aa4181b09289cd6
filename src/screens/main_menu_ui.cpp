/*
 * Publishes its own object as the main menu for other screens to find, and answers back key and
 * back button alike with PopActiveGUI.
 */
#include "screens/main_menu_ui.h"

namespace tf {

TF_BEHAVIOUR(MainMenuUI);

void MainMenuUI::Reflect(TypeBuilder& t) {
    BaseUI::Reflect(t);
    t.Handler<&MainMenuUI::OnBackButton>("OnBackButton");
}

void MainMenuUI::Start() {
    Instance = &Owner();
    KeepAcrossLoadsWithTemplates();
}

void MainMenuUI::Update() {
    if (BackKeyReleased()) PopActiveGUI();
}

void MainMenuUI::OnBackButton() {
    PopActiveGUI();
}

}  // namespace tf
