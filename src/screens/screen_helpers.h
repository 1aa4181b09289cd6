// Small pieces screens are built from: a scrollbar that takes itself out of its scroll
// views, the safe-area inset of bars that must keep clear of a screen cut-out, and
// conversions between interface points and real screen pixels.
#pragma once

#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class UiRect;

// Removes itself from the scroll views among its siblings when it starts, then switches
// its object off; the scroll views keep scrolling by dragging.
class ScrollbarUI : public Behaviour {
public:
    void Start() override;
    static void Reflect(TypeBuilder&) {}
};

// Values only, in interface units: how far a bar shifts (inset) and narrows (sizeDelta) in
// landscape to keep clear of a cut-out. The weapon bar reads the x components.
class iPhoneXInset : public Behaviour {
public:
    Vec2 inset{25, 25};
    Vec2 sizeDelta{50, 50};
    static void Reflect(TypeBuilder& t);
};

// `canvasRect` is the canvas's rect (its anchored position is used), `canvasScale` the
// canvas scale per axis; screen heights in pixels.
struct ScreenPointUtility {
    // A world point of a screen canvas (x, y as pixels, origin bottom left) to real screen
    // pixels with the origin at the top left.
    static Vec2 WorldToRealScreenPoint(const UiRect& canvasRect, Vec2 canvasScale, Vec3 world,
                                       float screenHeight);
    // A mouse point (origin bottom left) to canvas units, origin top left.
    static Vec2 MouseToRealMousePoint(const UiRect& canvasRect, Vec2 canvasScale, Vec2 mouse,
                                      float screenHeight);
};

}  // namespace tf
