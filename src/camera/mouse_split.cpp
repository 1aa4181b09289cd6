/*
 * Turns a mouse stroke into one cut. Update stores the screen point of the press and, at the
 * release, calls Cut, which casts rays at even steps along the stroke and builds a plane from the
 * first hit. That plane goes to the scheduler's queue or out as a message, and is kept as the last
 * cut.
 */
#include "camera/mouse_split.h"

#include <cstdint>
#include <string>

#include "messaging/messages.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(MouseSplit);

namespace {

std::string Text(Vec3 v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) +
           ")";
}

// Every layer but 2, which picking alone uses.
constexpr std::uint32_t kSplitMask = ~(std::uint32_t{1} << 2);

}  // namespace

void MouseSplit::Reflect(TypeBuilder& t) {
    t.Field<&MouseSplit::scheduler>("scheduler");
    t.Field<&MouseSplit::raycastCount>("raycastCount");
}

void MouseSplit::Update() {
    const Input& in = GetScene().Service<Input>();
    if (in.GetMouseButtonDown(0)) {
        start = in.MousePosition();
        started = true;
    }
    // A release counts only after a press seen here, so a stale start point is not used.
    if (in.GetMouseButtonUp(0) && started) {
        end = in.MousePosition();
        Cut();
        started = false;
    }
}

bool MouseSplit::Cut() {
    const Camera* cam = Camera::Main(GetScene());
    if (!cam) return false;
    // A click without a stroke has no direction to cut along.
    if (start == end) return false;
    const Vec3 w = cam->ScreenToWorldPoint(Vec3(end, cam->nearClipPlane)) -
                   cam->ScreenToWorldPoint(Vec3(start, cam->nearClipPlane));
    PhysicsWorld& physics = GetScene().Service<PhysicsWorld>();
    for (int i = 0; i < raycastCount; ++i) {
        // With raycastCount 5 the fractions are 0, 0.2, 0.4, 0.6 and 0.8; a count of 0 casts
        // nothing and gives false.
        const float f = static_cast<float>(i) / static_cast<float>(raycastCount);
        const Ray ray = cam->ScreenPointToRay(start + (end - start) * f);
        const auto hit = physics.Raycast(ray.origin, ray.direction, kUnlimited, kSplitMask);
        if (!hit) continue;
        const Vec3 normal = Normalized(glm::cross(w, ray.direction));
        if (normal == Vec3(0)) return false;
        // Puts the hit point on the plane: normal (0, 1, 0) and a hit at y = 2 give distance -2.
        const Plane plane{normal, -glm::dot(normal, hit->point)};
        lastCutObject = hit->object;
        lastCutPlane = plane;
        Log::Trace("split " + hit->object->Name() + " normal " + Text(normal) + " point " +
                   Text(hit->point));
        if (SplitScheduler* queue = scheduler.Get()) {
            queue->Queue(*hit->object, {plane});
        } else {
            const Plane planes[] = {plane};
            Send(hit->object, msg::Split, std::span<const Plane>(planes));
        }
        return true;
    }
    return false;
}

}  // namespace tf
