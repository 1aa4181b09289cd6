#include "camera/pull_guide.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/display/display.h"
#include "platform/physics/collider.h"
#include "platform/render/camera.h"

namespace tf {

namespace {

constexpr Color kGuide{1, 0.85f, 0.25f, 0.95f};
constexpr Color kRim{0.05f, 0.04f, 0.02f, 0.8f};
constexpr float kWidth = 5;       // pixels
constexpr float kRimWidth = 9;    // pixels
constexpr float kHead = 16;       // pixels
constexpr float kMinLength = 40;  // pixels: a slide pointing at the camera still shows
constexpr float kGap = 14;        // pixels between the part and its arrow
constexpr int kArcSegments = 32;
// Below the HUD's canvas, over the scene.
constexpr int kSortOrder = 5;

// The middle and size of the part's own colliders (its position when it has none).
Bounds PartBox(const Disassemble& part) {
    bool any = false;
    Vec3 lo{0}, hi{0};
    for (const Collider* c : part.Owner().GetBehavioursInChildren<Collider>()) {
        const Bounds b = c->Bounds();
        lo = any ? glm::min(lo, b.Min()) : b.Min();
        hi = any ? glm::max(hi, b.Max()) : b.Max();
        any = true;
    }
    if (!any) return {part.GetTransform().Position(), Vec3(0.02f)};
    return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

}  // namespace

void PullGuide::Update(Scene& scene, const Camera* camera, const Disassemble* part,
                       float realTime) {
    if (part && part->HasConstraints() && part->Owner().ActiveInHierarchy()) {
        part_ = Ref<Disassemble>(const_cast<Disassemble*>(part));
        fadeFrom_ = -1;
        alpha_ = 1;
    } else if (part_ && part_->GetDisassembled()) {
        // It came off: the last picture fades.
        if (fadeFrom_ < 0) fadeFrom_ = realTime;
        alpha_ = 1 - (realTime - fadeFrom_) / kFadeSeconds;
    } else {
        part_ = {};
        alpha_ = 0;
    }
    if (alpha_ <= 0 || !camera) {
        alpha_ = 0;
        return;
    }
    const float height = static_cast<float>(scene.Service<Display>().height);
    // A fading guide keeps the picture it had when the part came off.
    if (fadeFrom_ < 0) {
        list_.Clear();
        Build(*camera, height, *part_.Get());
        opacity_.clear();
        for (const UiVertex& v : list_.vertices)
            opacity_.push_back(v.color.a);
    }
    for (std::size_t i = 0; i < list_.vertices.size() && i < opacity_.size(); ++i)
        list_.vertices[i].color.a = opacity_[i] * alpha_;
    list_.worldSpace = false;
    list_.sortOrder = kSortOrder;
    if (!list_.indices.empty()) scene.Service<UiDrawQueue>().Submit(list_);
}

void PullGuide::Line(Vec2 a, Vec2 b, float width, Color color) {
    const Vec2 d = b - a;
    const float length = glm::length(d);
    if (length < 1e-3f) return;
    const Vec2 n = Vec2(-d.y, d.x) / length * (width * 0.5f);
    const auto first = static_cast<std::uint32_t>(list_.vertices.size());
    for (Vec2 p : {a + n, b + n, b - n, a - n})
        list_.vertices.push_back({p, Vec2(0), color});
    const auto at = static_cast<std::uint32_t>(list_.indices.size());
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
        list_.indices.push_back(first + i);
    list_.commands.push_back({nullptr, at, 6});
}

void PullGuide::Head(Vec2 tip, Vec2 dir, float size, Color color) {
    const Vec2 n(-dir.y, dir.x);
    const auto first = static_cast<std::uint32_t>(list_.vertices.size());
    for (Vec2 p : {tip + dir * size * 0.3f, tip - dir * size + n * size * 0.6f,
                   tip - dir * size - n * size * 0.6f})
        list_.vertices.push_back({p, Vec2(0), color});
    const auto at = static_cast<std::uint32_t>(list_.indices.size());
    for (std::uint32_t i : {0u, 1u, 2u})
        list_.indices.push_back(first + i);
    list_.commands.push_back({nullptr, at, 3});
}

void PullGuide::Build(const Camera& camera, float screenHeight, const Disassemble& part) {
    const Disassemble::PullWay way = part.GetPullWay();
    const Bounds box = PartBox(part);
    // Screen pixels with the origin at the top left; none behind the camera.
    auto screen = [&](Vec3 w, Vec2& out) {
        const Vec3 s = camera.WorldToScreenPoint(w);
        out = Vec2(s.x, screenHeight - s.y);
        return s.z > 0;
    };
    std::vector<Vec2> path;
    if (way.slides && !way.turns) {
        const float left = std::max(way.slideHi - way.slideAt, 0.0f);
        Vec2 a, b;
        if (!screen(box.center, a) || !screen(box.center + way.slideDirection * left, b)) return;
        Vec2 d = b - a;
        if (glm::length(d) < kMinLength) {
            // Toward the camera: still an arrow, in the direction it shows at all.
            d = glm::length(d) > 1e-3f ? glm::normalize(d) * kMinLength : Vec2(0, kMinLength);
            b = a + d;
        }
        // Beside the part, not over it: half its width across the arrow and a gap.
        const Vec2 across = Vec2(-d.y, d.x) / glm::length(d);
        float lo = 0, hi = 0;
        for (int i = 0; i < 8; ++i) {
            const Vec3 corner =
                box.center + box.extents * Vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
            Vec2 p;
            if (!screen(corner, p)) continue;
            const float t = glm::dot(p - a, across);
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
        const Vec2 side = across * (hi + kGap);
        path = {a + side, b + side};
    } else if (way.turns) {
        const float left = std::clamp(way.turnHi - way.turnAt, 0.0f, 300.0f);
        const float sweep = left > 1 ? left : 90;
        // Round the part, a little outside it.
        Vec3 arm =
            Disassemble::ProjectOntoPlane(box.center + box.extents - way.pivot, way.turnAxis);
        if (glm::length(arm) < 1e-4f) arm = Disassemble::ProjectOntoPlane(kRight, way.turnAxis);
        if (glm::length(arm) < 1e-4f) arm = Disassemble::ProjectOntoPlane(kForward, way.turnAxis);
        const float radius = std::max(glm::length(box.extents) * 1.15f, 0.01f);
        arm = Normalized(arm) * radius;
        const Vec3 centre =
            way.pivot + way.turnAxis * glm::dot(box.center - way.pivot, way.turnAxis);
        for (int i = 0; i <= kArcSegments; ++i) {
            const float angle = sweep * static_cast<float>(i) / kArcSegments;
            Vec2 p;
            if (!screen(centre + AngleAxis(angle, way.turnAxis) * arm, p)) return;
            path.push_back(p);
        }
    }
    if (path.size() < 2) return;
    const Vec2 end = path.back();
    Vec2 dir = end - path[path.size() - 2];
    if (glm::length(dir) < 1e-3f) return;
    dir = glm::normalize(dir);
    // A dark rim under the bright arrow shows over light and dark scenes alike.
    for (const auto& [width, color] : {std::pair{kRimWidth, kRim}, std::pair{kWidth, kGuide}}) {
        for (std::size_t i = 1; i < path.size(); ++i)
            Line(path[i - 1], path[i], width, color);
        Head(end, dir, kHead + (width - kWidth), color);
    }
}

}  // namespace tf
