// At start-up: measures the display, logs the graphics card, applies the graphics quality
// saved in the settings (with its frame-rate target) and sets the sound output to the
// speaker layout the driver offers.
#pragma once

#include <string>

#include "platform/scene/scene.h"

namespace tf {

class HardwareDetect : public Behaviour {
public:
    // Positions of the levels named "Simple", "Good", "Beautiful" and "Fantastic" in the
    // list of quality levels; 0 until detected (and for a name the list lacks).
    static inline int SimpleIndex = 0;
    static inline int GoodIndex = 0;
    static inline int BeautifulIndex = 0;
    static inline int FantasticIndex = 0;
    // The display's diagonal in inches; 0 when the display reports no pixel density.
    static inline float PhysicalSize = 0;

    static float DiagonalInches(int width, int height, float dpi);
    static bool IsLargeScreen() { return PhysicalSize >= 7; }
    // Finds the four levels in the list (a name found twice keeps the later position).
    static void DetectIndices(Scene& scene);
    // Makes quality level `q` current with its frame-rate target (30 for Simple, 60 for the
    // others) and multisampling off. Nothing at all when `q` is current already.
    static void SetGraphicsQuality(Scene& scene, int q);
    // The saved setting 0 to 3 as a level; any other value changes nothing.
    static void ApplySavedQuality(Scene& scene, int saved);

    void Start() override;
    // (Re-)enters full screen: out first for two frames when already in.
    void SetFullscreen();
};

}  // namespace tf
