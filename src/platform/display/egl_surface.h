// An offscreen graphics context for drawing without a display (tests, CI, --headless):
// EGL on Mesa's surfaceless platform, with no window and no pbuffer; the renderer draws into
// pictures of its own.
#pragma once

#include <memory>
#include <string>

#include "platform/display/render_surface.h"

namespace tf {

class HeadlessSurface : public RenderSurface {
public:
    // Null (with the reason in `why`, when given) when EGL or OpenGL 3.3 core is missing.
    static std::unique_ptr<HeadlessSurface> Create(int width, int height,
                                                   std::string* why = nullptr);
    ~HeadlessSurface() override;
    HeadlessSurface(const HeadlessSurface&) = delete;
    HeadlessSurface& operator=(const HeadlessSurface&) = delete;

    bool MakeCurrent() override;
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    bool HasScreen() const override { return false; }
    // The size of the frames drawn from the next frame on.
    void Resize(int width, int height);

private:
    HeadlessSurface() = default;
    void* display_ = nullptr;  // EGLDisplay
    void* context_ = nullptr;  // EGLContext
    int width_ = 0;
    int height_ = 0;
};

}  // namespace tf
