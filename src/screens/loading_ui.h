// The loading screen, a template: pushed over the main menu with the name of a level, it
// loads that scene when it starts and fills its bar to 0.9 with the load's progress (the
// weapon bar's own loading screen fills the rest with useOwnProgress).
#pragma once

#include <string>

#include "screens/base_ui.h"

namespace tf {

class Image;

class LoadingUI : public BaseUI {
public:
    Ref<Image> progressBar;  // fill amount 0 to 1; none: loads without showing progress
    bool useOwnProgress = false;
    float progress = 0;

    void Start() override;
    void Update() override;
    void SetLoadingLevel(const std::string& levelName) { loadingLevel = levelName; }
    void SetProgress(float value) { progress = value; }
    // What the bar shows: progress, or 0.9 of the scene load's (0 before it has begun).
    float BarFill() const;
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf
