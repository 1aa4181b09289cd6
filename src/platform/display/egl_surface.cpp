/*
 * Builds an OpenGL 3.3 core context that needs no window: Create asks EGL for the surfaceless
 * platform, checks the extensions the context relies on, makes the context and binds it to the
 * calling thread. A step that fails gives null and its reason. The size is just two numbers kept
 * for the renderer, since no EGL surface exists to have one.
 */
#include "platform/display/egl_surface.h"

#include <epoxy/egl.h>

#include <algorithm>
#include <cstring>

namespace tf {

namespace {
// Matches whole names in the space-separated list, so that a name which merely begins a longer one
// does not count: "EGL_KHR_image" is not found in "EGL_KHR_image_base". A null list, as EGL
// returns on an error, holds nothing.
bool HasExtension(const char* list, const char* name) {
    if (!list) return false;
    std::size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)); p += n) {
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    }
    return false;
}
}  // namespace

std::unique_ptr<HeadlessSurface> HeadlessSurface::Create(int width, int height, std::string* why) {
    auto fail = [&](const std::string& reason) -> std::unique_ptr<HeadlessSurface> {
        if (why) *why = reason;
        return nullptr;
    };
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
        return fail("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)");
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay) return fail("EGL lacks eglGetPlatformDisplayEXT");
    EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return fail("EGL surfaceless display does not start");
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    // The first extension allows a current context without surfaces, as in MakeCurrent; the second
    // allows EGL_NO_CONFIG_KHR below.
    if (!HasExtension(extensions, "EGL_KHR_surfaceless_context") ||
        !HasExtension(extensions, "EGL_KHR_no_config_context")) {
        eglTerminate(display);
        return fail("EGL lacks surfaceless or config-less contexts");
    }
    // EGL creates OpenGL ES contexts unless the thread binds desktop OpenGL first.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        eglTerminate(display);
        return fail("EGL has no desktop OpenGL");
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        eglTerminate(display);
        return fail("EGL cannot make an OpenGL 3.3 core context");
    }
    std::unique_ptr<HeadlessSurface> s(new HeadlessSurface());
    s->display_ = display;
    s->context_ = context;
    s->width_ = std::max(width, 1);
    s->height_ = std::max(height, 1);
    // On failure the destructor of `s` destroys the context.
    if (!s->MakeCurrent()) return fail("EGL context cannot be made current");
    return s;
}

HeadlessSurface::~HeadlessSurface() {
    if (!display_) return;
    // A context that is still current would outlive eglDestroyContext, so the thread lets go of it
    // first.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(display_, context_);
    // The display is left initialised: EGL displays are shared per process, and terminating
    // one would pull it away from any other headless surface still alive.
}

bool HeadlessSurface::MakeCurrent() {
    if (eglGetCurrentContext() == context_) return true;
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

void HeadlessSurface::Resize(int width, int height) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
}

}  // namespace tf
