// Plays at a person's hand speed through the real input path, with the mouse: a part is
// tapped, pressed and pulled 3 pixels a frame. The point of the part under the pointer
// stays under it as far as its slide or turn allows, the part comes off only at the end of
// its way, a free part let go comes to rest on the table, and the view never turns under a
// press that does not move or a drag that holds a part.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "camera/mouse_orbit.h"
#include "camera/touch_tracker.h"
#include "parts/disassemble.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/scenes/scene_loader.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

struct ScreenSize {
    int width, height;
};

std::string SizeName(const testing::TestParamInfo<ScreenSize>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

// Pixels a frame the pointer moves: a slow, steady hand.
constexpr float kHandPixels = 3;
// How far the touched point may trail the pointer, in pixels.
constexpr float kTrack = 4;
// The workbench's table top, metres above the floor.
constexpr float kTableTop = 0.375f;

class HandPlayTest : public SceneFixture, public testing::WithParamInterface<ScreenSize> {
protected:
    // The workbench at the test's screen size, framed by the Home key.
    void LoadWorkbench() {
        // The tap counters are process-wide: no tap of an earlier test carries over.
        TouchTracker::Clear();
        StylusTracker::Clear();
        Display& display = scene.Service<Display>();
        display.width = GetParam().width;
        display.height = GetParam().height;
        ASSERT_EQ(LoadLevel(scene, "workbench"), 0);
        scene.Service<Input>().SetFeeder([this](InputRecord& r) {
            r.mouse = mouse_;
            r.mouseButtons = down_ ? 1 : 0;
            if (home_) r.keys.push_back(Key::Home);
            home_ = false;
            return true;
        });
        mouse_ = Vec2(display.width, display.height) * 0.5f;
        Frames(10);
        orbit_ = scene.FindFirst<MouseOrbit>();
        ASSERT_NE(orbit_, nullptr);
        home_ = true;
        Frames(60);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            scene.RunFrame(kFrameStep);
    }
    // One frame with the pointer at `at` (bottom-left pixels), the button held or not.
    void Step(Vec2 at, bool down) {
        mouse_ = at;
        down_ = down;
        scene.RunFrame(kFrameStep);
    }
    void Click(Vec2 at) {
        Step(at, false);
        Step(at, true);
        Step(at, false);
        Frames(3);
    }
    const Camera& View() const { return *Camera::Main(scene); }
    Vec2 Screen(Vec3 world) const { return Vec2(View().WorldToScreenPoint(world)); }
    Quat ViewRotation() const { return View().GetTransform().Rotation(); }
    // The point a press there reaches on the part, when one of its colliders shows.
    std::optional<RaycastHit> HitOn(const Disassemble& part, Vec2& at) {
        for (const Collider* c : part.Owner().GetBehavioursInChildren<Collider>()) {
            at = Screen(c->Bounds().center);
            const Ray ray = orbit_->FindCameraScreenPointToRay(Vec3(at, 0));
            auto hit = scene.Service<PhysicsWorld>().Raycast(ray.origin, ray.direction, 100,
                                                             orbit_->DragMask());
            if (hit && MouseOrbit::SelectableFor(hit->object) == &part.Owner()) return hit;
        }
        return std::nullopt;
    }
    // Selects `part` and presses on it; the grabbed point in the part's own frame.
    Vec3 Grab(Disassemble& part, Vec2& at) {
        auto hit = HitOn(part, at);
        EXPECT_TRUE(hit.has_value()) << part.Owner().Path() << " is not in view";
        if (!hit) return Vec3(0);
        Click(at);
        EXPECT_EQ(orbit_->target.Get(), &part.Owner());
        // The press reaches the camera through the interface's pointer events, a frame on.
        Step(at, true);
        Step(at, true);
        EXPECT_TRUE(part.IsDragging() || part.GetDisassembled());
        return part.GetTransform().InverseTransformPoint(hit->point);
    }
    static float Turned(Quat a, Quat b) {
        return std::acos(std::min(1.0f, std::abs(glm::dot(a, b)))) * 2 * kRad2Deg;
    }

    MouseOrbit* orbit_ = nullptr;
    Vec2 mouse_{0};
    bool down_ = false;
    bool home_ = false;
};

TEST_P(HandPlayTest, ASlidFollowsThePointerAndComesOffOnlyAtItsEnd) {
    LoadWorkbench();
    Disassemble& antenna = On<Disassemble>("/Radio/Antenna");
    const Quat view = ViewRotation();
    Vec2 at{0};
    const Vec3 grab = Grab(antenna, at);
    // The slide's way on screen, from where it was touched.
    const Disassemble::PullWay way = antenna.GetPullWay();
    ASSERT_TRUE(way.slides);
    const Vec2 from = Screen(way.origin);
    const Vec2 to = Screen(way.origin + way.slideDirection * (way.slideHi - way.slideAt));
    const float length = glm::distance(from, to);
    ASSERT_GT(length, 30) << "the slide shows on screen";
    const Vec2 dir = (to - from) / length;

    float travelled = 0;
    float releasedAt = -1;
    for (int frame = 0; frame < 400 && releasedAt < 0; ++frame) {
        travelled += kHandPixels;
        Step(at + dir * travelled, true);
        if (antenna.GetDisassembled()) {
            releasedAt = travelled;
            break;
        }
        const Vec2 shown = Screen(antenna.GetTransform().TransformPoint(grab));
        ASSERT_LT(glm::distance(shown, mouse_), kTrack)
            << "the touched point trails the pointer after " << travelled << " pixels";
    }
    ASSERT_GT(releasedAt, 0) << "the antenna never came off";
    EXPECT_NEAR(releasedAt, length, kHandPixels + 1) << "it came off at the end of its slide";

    // The pointer goes on after the part came off: the view stays as it was.
    for (int i = 0; i < 20; ++i) {
        travelled += kHandPixels;
        Step(at + dir * travelled, true);
    }
    Step(mouse_, false);
    Frames(30);
    EXPECT_LT(Turned(view, ViewRotation()), 0.01f);
}

TEST_P(HandPlayTest, ATurnFollowsThePointerRoundItsAxis) {
    LoadWorkbench();
    Disassemble& knob = On<Disassemble>("/Radio/VolumeKnob");
    Vec2 at{0};
    const Vec3 grab = Grab(knob, at);
    const Disassemble::PullWay way = knob.GetPullWay();
    ASSERT_TRUE(way.turns);
    const Vec3 arm = way.origin - way.pivot;
    // The pointer goes round the way the touched point turns, a hand's step at a time.
    for (float angle = 0; angle < 120;) {
        const Vec2 target = Screen(way.pivot + AngleAxis(angle + 2, way.turnAxis) * arm);
        const Vec2 step = target - mouse_;
        const float d = glm::length(step);
        Step(d > kHandPixels ? mouse_ + step / d * kHandPixels : target, true);
        if (d <= kHandPixels) angle += 2;
        const Vec2 shown = Screen(knob.GetTransform().TransformPoint(grab));
        ASSERT_LT(glm::distance(shown, mouse_), kTrack) << "at " << angle << " degrees";
    }
    EXPECT_NEAR(knob.GetPullWay().turnAt, 120, 3);
    EXPECT_FALSE(knob.GetDisassembled()) << "the volume knob turns but stays on";
    Step(mouse_, false);
}

TEST_P(HandPlayTest, AFreePartLetGoRestsOnTheTableFiveSecondsLater) {
    LoadWorkbench();
    Disassemble& knob = On<Disassemble>("/Radio/TuningKnob");
    const Vec3 start = knob.GetTransform().Position();
    Vec2 at{0};
    Grab(knob, at);
    // Without a slide or turn it hangs on the dragger: pulled up and out a little, at a
    // hand's pace, and let go.
    for (int i = 0; i < 20; ++i)
        Step(at + Vec2(0, kHandPixels * (i + 1)), true);
    Step(mouse_, false);
    Frames(2);
    EXPECT_TRUE(knob.GetDisassembled()) << "it comes off when let go";
    RunFor(5);
    ASSERT_NE(scene.Find("/TuningKnob"), nullptr) << "it stayed in the level";
    const Vec3 rest = knob.GetTransform().Position();
    EXPECT_GT(rest.y, kTableTop - 0.01f) << "on the table, not under it";
    EXPECT_LT(rest.y, kTableTop + 0.15f) << "lying on the table";
    EXPECT_LT(glm::length(Vec2(rest.x - start.x, rest.z - start.z)), 0.5f)
        << "near where it left the radio";
    const Rigidbody* body = knob.GetBehaviour<Rigidbody>();
    EXPECT_TRUE(!body || body->IsSleeping() || glm::length(body->Velocity()) < 0.02f) << "at rest";
}

TEST_P(HandPlayTest, APressThatDoesNotMoveDoesNotTurnTheView) {
    LoadWorkbench();
    const Display& display = scene.Service<Display>();
    // Over the sky, above the radio: nothing to select there.
    const Vec2 sky(display.width * 0.5f, display.height * 0.85f);
    const Quat view = ViewRotation();
    Click(sky);
    // Held, with the hand's own tremble of a pixel or two.
    for (int i = 0; i < 40; ++i)
        Step(sky + Vec2(i % 2 ? 2 : -1, i % 3 ? 1 : -2), true);
    Step(sky, false);
    Frames(10);
    EXPECT_LT(Turned(view, ViewRotation()), 0.01f);
    // A press that does move turns it.
    for (int i = 0; i < 40; ++i)
        Step(sky + Vec2(kHandPixels * i, 0), true);
    Step(mouse_, false);
    EXPECT_GT(Turned(view, ViewRotation()), 5);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HandPlayTest,
                         testing::Values(ScreenSize{1280, 720}, ScreenSize{720, 1280}), SizeName);

}  // namespace
}  // namespace tf
