/*
 * Turns a camera's settings and its object's position and rotation into matrices, pixel rectangles
 * and rays, and picks which cameras draw. TargetSize feeds PixelRect, which feeds Aspect unless an
 * override is set; Aspect then shapes both the projection matrix and the point conversions. Screen
 * conversions only shift and scale by PixelRect and leave the geometry to their viewport
 * counterparts.
 */
#include "platform/render/camera.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/display/display.h"
#include "platform/scene/log.h"

namespace tf {

void Camera::Reflect(TypeBuilder& t) {
    t.Field<&Camera::fieldOfView>("fieldOfView");
    t.Field<&Camera::nearClipPlane>("nearClipPlane");
    t.Field<&Camera::farClipPlane>("farClipPlane");
    t.Field<&Camera::rect>("rect");
    t.Field<&Camera::depth>("depth");
    t.Field<&Camera::clearFlags>("clearFlags");
    t.Field<&Camera::backgroundColor>("backgroundColor");
    t.Field<&Camera::orthographic>("orthographic");
    t.Field<&Camera::orthographicSize>("orthographicSize");
    t.Field<&Camera::cullingMask>("cullingMask");
}
TF_BEHAVIOUR(Camera);

namespace {

// The view space of the game: camera at the origin looking along +z, y up.
struct ViewFrame {
    Vec3 position;
    Quat rotation;
};

// Leaves the transform's scale out, so a scaled camera object does not stretch the view.
ViewFrame FrameOf(const Camera& c) {
    const Transform& t = c.GetTransform();
    return {t.Position(), t.Rotation()};
}

}  // namespace

float Camera::Aspect() const {
    if (aspect_ > 0) return aspect_;
    // Without an override, the left half of a 1920 by 1080 target gives 960 / 1080, about 0.89; a
    // rectangle without height gives 1 instead of dividing by zero.
    Vec4 r = PixelRect();
    return r.w > 0 ? r.z / r.w : 1.0f;
}

void Camera::SetAspect(float aspect) {
    // The negated test also refuses NaN, which fails every comparison; the earlier aspect then
    // stays.
    if (!(aspect > 0) || !std::isfinite(aspect)) {
        Log::Error("Camera: aspect must be a positive number");
        return;
    }
    aspect_ = aspect;
}

void Camera::ResetAspect() {
    aspect_ = 0;
}

Vec2 Camera::TargetSize() const {
    if (targetTexture) {
        return Vec2(std::max(targetTexture->width, 1), std::max(targetTexture->height, 1));
    }
    const Display& d = GetScene().Service<Display>();
    return Vec2(std::max(d.width, 1), std::max(d.height, 1));
}

Vec4 Camera::PixelRect() const {
    Vec2 size = TargetSize();
    float x0 = Clamp01(rect.x), y0 = Clamp01(rect.y);
    // Corners are clamped, not the width: x -0.25 with width 0.5 keeps 0 to 0.25, the part on the
    // target.
    float x1 = Clamp01(rect.x + rect.z), y1 = Clamp01(rect.y + rect.w);
    return Vec4(x0 * size.x, y0 * size.y, std::max(0.0f, x1 - x0) * size.x,
                std::max(0.0f, y1 - y0) * size.y);
}

bool Camera::PixelRectContains(Vec2 p) const {
    Vec4 r = PixelRect();
    // Right and top edges are excluded, so a point on the border of two adjoining cameras belongs
    // to one.
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.z && p.y < r.y + r.w;
}

Mat4 Camera::WorldToCameraMatrix() const {
    ViewFrame f = FrameOf(*this);
    Mat4 cameraToWorld = glm::translate(Mat4(1), f.position) * glm::mat4_cast(f.rotation);
    // Game view space looks along +z; the graphics card's looks along -z.
    return glm::scale(Mat4(1), Vec3(1, 1, -1)) * glm::inverse(cameraToWorld);
}

Mat4 Camera::ProjectionMatrix() const {
    // Forces 0 < near < far, since equal planes would divide by zero: near 0.3 with far 0.1 uses a
    // far plane of 0.3003.
    float n = std::max(nearClipPlane, 1e-4f);
    float f = std::max(farClipPlane, n * 1.001f);
    float a = Aspect();
    if (orthographic) {
        float h = orthographicSize;
        return glm::ortho(-h * a, h * a, -h, h, n, f);
    }
    float fov = Clamp(fieldOfView, 0.01f, 179.0f) * kDegToRad;
    return glm::perspective(fov, a, n, f);
}

Vec3 Camera::ViewportToWorldPoint(Vec3 p) const {
    ViewFrame f = FrameOf(*this);
    float nx = p.x * 2 - 1, ny = p.y * 2 - 1;
    float a = Aspect();
    Vec3 local;
    if (orthographic) {
        local = Vec3(nx * orthographicSize * a, ny * orthographicSize, p.z);
    } else {
        // Half the view height at one metre: 60 degrees gives about 0.577, so the top edge 10
        // metres ahead is 5.77 metres above the axis.
        float t = std::tan(Clamp(fieldOfView, 0.01f, 179.0f) * kDegToRad * 0.5f);
        local = Vec3(nx * t * a * p.z, ny * t * p.z, p.z);
    }
    return f.position + f.rotation * local;
}

Vec3 Camera::ScreenToWorldPoint(Vec3 p) const {
    Vec4 r = PixelRect();
    Vec2 v((p.x - r.x) / std::max(r.z, 1e-6f), (p.y - r.y) / std::max(r.w, 1e-6f));
    return ViewportToWorldPoint(Vec3(v, p.z));
}

Ray Camera::ViewportPointToRay(Vec2 v) const {
    float n = std::max(nearClipPlane, 1e-4f);
    Vec3 origin = ViewportToWorldPoint(Vec3(v, n));
    // Orthographic rays run parallel to the camera's axis; perspective rays fan out from its
    // position, so a second point one metre ahead gives the direction.
    Vec3 direction = orthographic
                         ? GetTransform().Forward()
                         : Normalized(ViewportToWorldPoint(Vec3(v, 1)) - GetTransform().Position());
    return Ray{origin, direction};
}

Ray Camera::ScreenPointToRay(Vec2 p) const {
    Vec4 r = PixelRect();
    return ViewportPointToRay(
        Vec2((p.x - r.x) / std::max(r.z, 1e-6f), (p.y - r.y) / std::max(r.w, 1e-6f)));
}

Vec3 Camera::WorldToViewportPoint(Vec3 world) const {
    ViewFrame f = FrameOf(*this);
    Vec3 local = glm::inverse(f.rotation) * (world - f.position);
    float a = Aspect();
    float x, y;
    if (orthographic) {
        x = local.x / (orthographicSize * a);
        y = local.y / orthographicSize;
    } else {
        float t = std::tan(Clamp(fieldOfView, 0.01f, 179.0f) * kDegToRad * 0.5f);
        // A point in the camera's plane has no projection; keep it finite and far out.
        float z = std::abs(local.z) > 1e-6f ? local.z : 1e-6f;
        // Behind the camera z is negative, which mirrors x and y; such a point can still land
        // between 0 and 1, and only the returned z tells it apart.
        x = local.x / (z * t * a);
        y = local.y / (z * t);
    }
    return Vec3(x * 0.5f + 0.5f, y * 0.5f + 0.5f, local.z);
}

Vec3 Camera::WorldToScreenPoint(Vec3 world) const {
    Vec3 v = WorldToViewportPoint(world);
    Vec4 r = PixelRect();
    return Vec3(r.x + v.x * r.z, r.y + v.y * r.w, v.z);
}

std::vector<Camera*> Camera::AllCameras(const Scene& scene) {
    std::vector<Camera*> all;
    for (Camera* c : scene.Tracked<Camera>()) {
        if (c->IsActiveAndEnabled()) all.push_back(c);
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
    return all;
}

Camera* Camera::Main(const Scene& scene) {
    Camera* first = nullptr;
    for (Camera* c : scene.Tracked<Camera>()) {
        if (!c->IsActiveAndEnabled()) continue;
        if (c->Owner().Tag() == "MainCamera") return c;
        // Only a fallback: the search goes on because a tagged camera may come later. Depth plays
        // no part.
        if (!first) first = c;
    }
    return first;
}

}  // namespace tf
