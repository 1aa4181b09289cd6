// Cameras: what part of the world is drawn where. A camera looks along its object's +z
// with +y up; the conversion to the graphics card's convention lives only in
// WorldToCameraMatrix and ProjectionMatrix.
//
// Screen points are pixels of the camera's target (the display, or its render texture)
// with the origin at the bottom left; viewport points are 0 to 1 over the camera's own
// rectangle. The z of a screen or viewport point is the distance in metres in front of
// the camera along its forward axis.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/render/render_texture.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

// What a camera does to its rectangle before drawing: a sky, a plain colour, only the
// depth (to draw over what earlier cameras drew), or nothing.
enum class CameraClear { Skybox, SolidColor, Depth, Nothing };
template <>
struct EnumNames<CameraClear> {
    static constexpr std::string_view names[] = {"Skybox", "SolidColor", "Depth", "Nothing"};
};

class Camera : public Behaviour {
public:
    float fieldOfView = 60;      // vertical, degrees
    float nearClipPlane = 0.3f;  // metres
    float farClipPlane = 1000;
    // x, y, width, height as fractions of the target, from the bottom left; clipped to it.
    Vec4 rect{0, 0, 1, 1};
    // Cameras draw in increasing depth; a later one draws over an earlier one.
    float depth = 0;
    CameraClear clearFlags = CameraClear::Skybox;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 1};
    bool orthographic = false;
    float orthographicSize = 5;  // half the view height in metres when orthographic
    int cullingMask = -1;        // bit per layer; objects on layers not set are not drawn
    // Null: the display. Not level data.
    std::shared_ptr<RenderTexture> targetTexture;

    static void Reflect(TypeBuilder& t);

    // Width / height of the view: set with SetAspect, else that of the pixel rectangle.
    float Aspect() const;
    void SetAspect(float aspect);  // kept until ResetAspect; not positive: refused
    void ResetAspect();
    bool HasAspectOverride() const { return aspect_ > 0; }

    // Size of the target in pixels: the render texture's, else the display's.
    Vec2 TargetSize() const;
    // The camera's rectangle on its target in pixels: x, y (bottom left), width, height.
    Vec4 PixelRect() const;
    bool PixelRectContains(Vec2 screenPoint) const;

    // World to the view space of the graphics card (right-handed, looking down -z).
    Mat4 WorldToCameraMatrix() const;
    // View space to clip space (depth -1 to 1).
    Mat4 ProjectionMatrix() const;
    Mat4 ViewProjectionMatrix() const { return ProjectionMatrix() * WorldToCameraMatrix(); }

    // A ray from the near plane through the screen point, in world space, unit direction.
    Ray ScreenPointToRay(Vec2 screenPoint) const;
    Ray ViewportPointToRay(Vec2 viewportPoint) const;
    // The world point `point.z` metres in front of the camera under the screen point.
    Vec3 ScreenToWorldPoint(Vec3 point) const;
    Vec3 ViewportToWorldPoint(Vec3 point) const;
    // Pixels (bottom-left origin) and metres in front; z is negative behind the camera.
    Vec3 WorldToScreenPoint(Vec3 world) const;
    Vec3 WorldToViewportPoint(Vec3 world) const;

    // The first switched-on camera tagged "MainCamera", else the first switched-on camera;
    // null when there is none.
    static Camera* Main(const Scene& scene);
    // Every switched-on camera in drawing order (by depth, then scene order).
    static std::vector<Camera*> AllCameras(const Scene& scene);

private:
    float aspect_ = 0;  // 0: follow the pixel rectangle
};

}  // namespace tf
