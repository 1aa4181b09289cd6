// Where the renderer's frames go: a desktop window or an offscreen graphics context. Either
// way the renderer draws into pictures of its own; a surface with a screen then gets the
// finished frame copied onto it and shown.
#pragma once

namespace tf {

class RenderSurface {
public:
    virtual ~RenderSurface() = default;
    // Makes the surface's graphics context current on this thread; false when it is gone.
    virtual bool MakeCurrent() = 0;
    // Size of the drawable area in pixels (high-density screens: real pixels).
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual float Dpi() const { return 96; }
    // True when there is a visible screen (framebuffer 0) to copy frames to.
    virtual bool HasScreen() const = 0;
    // Shows the frame copied to the screen; waits for the display when it syncs to it.
    virtual void Present() {}
};

}  // namespace tf
