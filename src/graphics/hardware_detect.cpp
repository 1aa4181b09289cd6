/*
 * Fits picture and sound to the machine when the behaviour starts. The level positions and the
 * screen size are static, so the static methods work without an instance. Start has to call
 * DetectIndices before ApplySavedQuality, which picks levels through those positions.
 */
#include "graphics/hardware_detect.h"

#include <cmath>

#include "core/game_manager.h"
#include "platform/audio/audio.h"
#include "platform/display/display.h"
#include "platform/render/quality_levels.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/scene/sequence.h"

namespace tf {

TF_BEHAVIOUR(HardwareDetect);

float HardwareDetect::DiagonalInches(int width, int height, float dpi) {
    // Written as a negation so that NaN is caught along with zero and negative values. For
    // example, 1920x1080 at 96 dpi is 20 by 11.25 inches, a diagonal of about 22.9.
    if (!(dpi > 0)) return 0;
    const float w = static_cast<float>(width) / dpi, h = static_cast<float>(height) / dpi;
    return std::sqrt(w * w + h * h);
}

void HardwareDetect::DetectIndices(Scene& scene) {
    const std::vector<std::string> names = scene.Service<QualityLevels>().Names();
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        if (names[i] == "Simple") SimpleIndex = i;
        if (names[i] == "Good") GoodIndex = i;
        if (names[i] == "Beautiful") BeautifulIndex = i;
        if (names[i] == "Fantastic") FantasticIndex = i;
    }
}

void HardwareDetect::SetGraphicsQuality(Scene& scene, int q) {
    QualityLevels& levels = scene.Service<QualityLevels>();
    if (q == levels.Current()) return;
    // A level that is refused leaves the frame rate and the sampling as they were.
    if (!levels.SetQualityLevel(q, true)) return;
    Display& display = scene.Service<Display>();
    // Indices can coincide, since undetected names stay at 0. The first branch that fits wins, so
    // Simple's 30 goes before the others' 60.
    if (q == SimpleIndex) {
        Log::Trace("set quality simple");
        display.targetFrameRate = 30;
    } else if (q == GoodIndex) {
        Log::Trace("set quality good");
        display.targetFrameRate = 60;
    } else if (q == BeautifulIndex) {
        Log::Trace("set quality beautiful");
        display.targetFrameRate = 60;
    } else if (q == FantasticIndex) {
        Log::Trace("set quality fantastic");
        display.targetFrameRate = 60;
    } else {
        // Any other level has been made current by now, but keeps the existing frame-rate target
        // and sampling.
        return;
    }
    // One sample per pixel; the levels that want smooth edges smooth them over the picture.
    scene.Service<Renderer>().antiAliasing = 1;
}

void HardwareDetect::ApplySavedQuality(Scene& scene, int saved) {
    // The saved number is not a position in the level list. If the list were "Low", "Simple",
    // "Good", "Beautiful", a saved 2 would select position 3.
    switch (saved) {
        case 0:
            SetGraphicsQuality(scene, SimpleIndex);
            break;
        case 1:
            SetGraphicsQuality(scene, GoodIndex);
            break;
        case 2:
            SetGraphicsQuality(scene, BeautifulIndex);
            break;
        case 3:
            SetGraphicsQuality(scene, FantasticIndex);
            break;
        default:
            break;
    }
}

void HardwareDetect::Start() {
    Scene& scene = GetScene();
    const Display& display = scene.Service<Display>();
    PhysicalSize = DiagonalInches(display.width, display.height, display.dpi);
    Log::Trace("Screen " + std::to_string(display.width) + "x" + std::to_string(display.height) +
               " dpi: " + Log::Number(display.dpi));
    const Renderer* renderer = scene.FindService<Renderer>();
    // A scene without a renderer is logged as "none".
    const std::string api = renderer ? renderer->DeviceName() : std::string();
    Log::Trace("Graphics Api: " + (api.empty() ? std::string("none") : api));
    Log::Trace("Display size: " + Log::Number(PhysicalSize) + " inches");
    DetectIndices(scene);
    ApplySavedQuality(scene, GameManager::GetInstance().GetGraphicsQuality());
    AudioSystem& audio = scene.Service<AudioSystem>();
    const std::string mode = audio.DriverSpeakerMode();
    // A refused speaker mode is logged and start-up carries on.
    if (audio.SetSpeakerMode(mode)) {
        Log::Trace("Audio speaker mode set to " + mode);
    } else {
        Log::Error("Audio speaker mode " + mode + " could not be set; the sound runs as before");
    }
}

namespace {

Sequence ReenterFullScreen(Display& display) {
    if (display.fullScreen) {
        display.fullScreen = false;
        // Setting the flag off and on within one frame would leave no frame in which it is off, so
        // the sequence waits between the two.
        co_await next_frame();
        co_await next_frame();
        display.fullScreen = true;
        co_await next_frame();
    } else {
        display.fullScreen = true;
    }
}

}  // namespace

void HardwareDetect::SetFullscreen() {
    StartSequence(ReenterFullScreen(GetScene().Service<Display>()));
}

}  // namespace tf
