// The title screen: a splash picture chosen to fit the screen's aspect, re-chosen when the
// screen size changes. The back key quits the game. Kept across scene loads. Left alone in
// a window, it starts the attract mode (see attract_mode.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/render/texture.h"
#include "screens/base_ui.h"

namespace tf {

class ImmediateGui;

class TitleUI : public BaseUI {
public:
    // One splash picture size, pixels; its picture is named Filename().
    struct SplashImageInfo {
        int Width = 0;
        int Height = 0;
        SplashImageInfo(int width, int height) : Width(width), Height(height) {}
        float Aspect() const { return static_cast<float>(Width) / static_cast<float>(Height); }
        std::string Filename() const;  // "Title2560x1440"
        SplashImageInfo Invert() const { return {Height, Width}; }
        bool operator==(const SplashImageInfo&) const = default;
    };

    Ref<SceneObject> splash;                     // the child "Splash" that shows the picture
    std::shared_ptr<const Texture> splashImage;  // the picture chosen last; null when missing
    int screenWidth = 0;                         // pixels the picture was chosen for
    std::vector<SplashImageInfo> splashImageInfos;
    // The attract mode runs in a window by itself; this switches it on without one.
    bool attractMode = false;
    float attractSeconds = 30;  // real seconds on the title without device input

    // The five sizes, each followed by its portrait form.
    static std::vector<SplashImageInfo> DefaultSplashImages();
    // The size for a screen of width x height pixels: an exact match first, else the
    // nearest aspect (on a tie the later entry). A screen without area gets 2560x1440.
    static SplashImageInfo ChooseSplash(const std::vector<SplashImageInfo>& infos, int width,
                                        int height);

    void Start() override;
    void Update() override;
    // Chooses and loads the picture for the current screen size.
    void LoadSplash();
    void OnExit();  // quits
    static void Reflect(TypeBuilder& t);

private:
    void OnGui(ImmediateGui& gui);
    int screenHeight_ = 0;  // with screenWidth: a change of either refits the picture
};

}  // namespace tf
