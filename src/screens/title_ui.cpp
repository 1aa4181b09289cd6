/*
 * Keeps a splash picture on the title screen that suits the current screen size. Update compares
 * the display size with the size last used; on a difference LoadSplash picks a size, loads its
 * picture by name, and the result is handed to the image on the splash object. Start must fill the
 * size list first, as ChooseSplash otherwise has just its built-in 2560x1440 or its portrait form
 * to offer.
 */
#include "screens/title_ui.h"

#include <cmath>

#include "camera/touch_tracker.h"
#include "platform/display/display.h"
#include "platform/scene/log.h"
#include "platform/ui/ui_graphics.h"
#include "platform/ui/ui_immediate.h"
#include "screens/attract_mode.h"
#include "screens/screen_pictures.h"

namespace tf {

TF_BEHAVIOUR(TitleUI);

std::string TitleUI::SplashImageInfo::Filename() const {
    return "Title" + std::to_string(Width) + "x" + std::to_string(Height);
}

void TitleUI::Reflect(TypeBuilder& t) {
    BaseUI::Reflect(t);
    t.Field<&TitleUI::splash>("splash");
    t.Field<&TitleUI::attractMode>("attractMode");
    t.Field<&TitleUI::attractSeconds>("attractSeconds");
    t.Handler<&TitleUI::LoadSplash>("LoadSplash");
    t.Handler<&TitleUI::OnExit>("OnExit");
}

std::vector<TitleUI::SplashImageInfo> TitleUI::DefaultSplashImages() {
    std::vector<SplashImageInfo> infos;
    for (SplashImageInfo info :
         {SplashImageInfo(1920, 1200), SplashImageInfo(1920, 1280), SplashImageInfo(2436, 1125),
          SplashImageInfo(2560, 1440), SplashImageInfo(2732, 2048)}) {
        infos.push_back(info);
        infos.push_back(info.Invert());
    }
    return infos;
}

TitleUI::SplashImageInfo TitleUI::ChooseSplash(const std::vector<SplashImageInfo>& infos, int width,
                                               int height) {
    for (const SplashImageInfo& info : infos) {
        if (info.Width == width && info.Height == height) return info;
    }
    // A screen without area (a minimised window) has no aspect to match.
    if (width <= 0 || height <= 0) return {2560, 1440};
    float aspect = static_cast<float>(width) / static_cast<float>(height);
    Log::Trace("Screen aspect: " + Log::Number(aspect));
    // A starting choice in the right orientation, so that an empty list still gives an answer. The
    // list can override the orientation: a 1000x1000 screen starts from 2560x1440, but ends at
    // 2048x2732, whose aspect of about 0.75 is the nearest to 1.
    SplashImageInfo best = aspect < 1 ? SplashImageInfo(1440, 2560) : SplashImageInfo(2560, 1440);
    float bestError = std::fabs(best.Aspect() - aspect);
    for (const SplashImageInfo& info : infos) {
        if (info.Width <= 0 || info.Height <= 0) continue;
        float error = std::fabs(info.Aspect() - aspect);
        // An equal error also replaces the choice, so a listed size wins over the starting one.
        if (error <= bestError) {
            best = info;
            bestError = error;
        }
    }
    return best;
}

void TitleUI::Start() {
    splashImageInfos = DefaultSplashImages();
    // A splash object that is already set is kept; the child is looked up only as a fallback.
    if (!splash) splash = Owner().FindChild("Splash");
    KeepAcrossLoadsWithTemplates();
    // Asking for the service is enough to have it made, so the result is not used.
    GetScene().Service<AttractMode>();
    GetScene().Service<ImmediateGui>().Add(*this, [this](ImmediateGui& gui) { OnGui(gui); });
}

void TitleUI::OnGui(ImmediateGui& gui) {
    if (Owner().ActiveInHierarchy()) StylusTracker::UpdateTapCount(GetScene(), &gui.Current());
}

void TitleUI::Update() {
    const Display& display = GetScene().Service<Display>();
    // The stored size starts at 0 by 0, so the first update with a real display size loads the
    // first picture.
    if (screenWidth != display.width || screenHeight_ != display.height) {
        LoadSplash();
        if (SceneObject* shown = splash.Get()) {
            if (RawImage* raw = shown->GetBehaviour<RawImage>()) {
                raw->SetTexture(splashImage);
            } else if (Image* image = shown->GetBehaviour<Image>()) {
                image->SetSprite(splashImage);
            }
        }
    }
    if (BackKeyReleased()) OnExit();
}

void TitleUI::LoadSplash() {
    const Display& display = GetScene().Service<Display>();
    // Recorded before loading and whatever its outcome, so a missing picture is not tried again
    // every frame, but only after the next size change.
    screenWidth = display.width;
    screenHeight_ = display.height;
    SplashImageInfo chosen = ChooseSplash(splashImageInfos, display.width, display.height);
    splashImage = LoadScreenPicture(chosen.Filename());
    Log::Trace("Splash image: " + chosen.Filename());
}

void TitleUI::OnExit() {
    Log::Trace("Quit from the title screen");
    GetScene().Service<Display>().Quit();
}

}  // namespace tf
