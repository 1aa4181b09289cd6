// Camera maths: screen points, rays, viewports and aspect, with no graphics card needed.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/display/display.h"
#include "platform/render/camera.h"
#include "platform/scene/scene.h"

namespace tf {
namespace {

// Compares each component on its own and reports a failure here, not at the caller; the loop over
// viewports adds the case name with SCOPED_TRACE.
void ExpectNear(Vec3 a, Vec3 b, float tolerance = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class CameraTest : public testing::Test {
protected:
    void SetUp() override {
        // The expected pixels in these tests follow from this size: the centre is (400, 300) and
        // the full aspect 800 / 600.
        Display& d = scene_.Service<Display>();
        d.width = 800;
        d.height = 600;
    }
    // Each call makes a new object without a parent, so cameras come later in scene order the
    // later they are made. The scene owns them.
    Camera& MakeCamera(Vec3 position = Vec3(0), Vec3 euler = Vec3(0)) {
        SceneObject& o = scene_.CreateObject("Camera");
        o.GetTransform().SetPosition(position);
        o.GetTransform().SetEulerAngles(euler);
        return o.AddBehaviour<Camera>();
    }
    Scene scene_;
};

TEST_F(CameraTest, ScreenPointsAndRaysRoundTripForEveryViewport) {
    struct Case {
        const char* name;
        Vec4 rect;
        bool orthographic;
        Vec4 pixelRect;
    };
    // The rectangle is x, y, width and height as fractions of the display. The clipped corner
    // starts at 0.75 * 800 = 600 and asks for 400 pixels, but only 200 are left; its height of 600
    // is cut to 300 in the same way.
    const Case cases[] = {
        {"whole screen", {0, 0, 1, 1}, false, {0, 0, 800, 600}},
        {"left half", {0, 0, 0.5f, 1}, false, {0, 0, 400, 600}},
        {"right half", {0.5f, 0, 0.5f, 1}, false, {400, 0, 400, 600}},
        {"clipped corner", {0.75f, 0.5f, 0.5f, 1}, false, {600, 300, 200, 300}},
        {"orthographic", {0, 0, 1, 1}, true, {0, 0, 800, 600}},
    };
    Camera& cam = MakeCamera(Vec3(1, 2, -3), Vec3(10, 30, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cam.rect = c.rect;
        cam.orthographic = c.orthographic;
        Vec4 r = cam.PixelRect();
        EXPECT_EQ(r, c.pixelRect);
        EXPECT_FLOAT_EQ(cam.Aspect(), r.z / r.w);
        for (Vec3 p : {Vec3(r.x + r.z / 2, r.y + r.w / 2, 5), Vec3(r.x + 1, r.y + 1, 0.5f),
                       Vec3(r.x + r.z * 0.9f, r.y + r.w * 0.2f, 40)}) {
            Vec3 world = cam.ScreenToWorldPoint(p);
            // The third coordinate is the distance in front of the camera, and the allowed error
            // grows with it: 0.002 up to a depth of 1, 0.08 at 40.
            ExpectNear(cam.WorldToScreenPoint(world), p, 2e-3f * std::max(1.0f, p.z));
            // The ray through the point passes through the world point at that depth.
            Ray ray = cam.ScreenPointToRay(Vec2(p));
            EXPECT_NEAR(glm::length(ray.direction), 1.0f, 1e-5f);
            Vec3 toPoint = world - ray.origin;
            // The direction has length 1, so the length of this cross product is the distance from
            // the point to the ray's line. The dot product then rules out a point behind the
            // origin.
            EXPECT_NEAR(glm::length(glm::cross(toPoint, ray.direction)), 0.0f,
                        1e-3f * std::max(1.0f, p.z));
            EXPECT_GT(glm::dot(toPoint, ray.direction), -1e-4f);
            // Its origin lies on the near plane.
            EXPECT_NEAR(cam.WorldToScreenPoint(ray.origin).z, cam.nearClipPlane, 1e-4f);
        }
        EXPECT_TRUE(cam.PixelRectContains(Vec2(r.x + 1, r.y + 1)));
        EXPECT_FALSE(cam.PixelRectContains(Vec2(r.x - 1, r.y + 1)));
    }
}

TEST_F(CameraTest, ScreenOriginIsBottomLeftAndTheMatricesAgree) {
    Camera& cam = MakeCamera(Vec3(0, 0, -10));
    // Straight ahead: the centre; up in the world: up on the screen; right: right.
    ExpectNear(cam.WorldToScreenPoint(Vec3(0, 0, 0)), Vec3(400, 300, 10));
    EXPECT_GT(cam.WorldToScreenPoint(Vec3(0, 1, 0)).y, 300);
    EXPECT_GT(cam.WorldToScreenPoint(Vec3(1, 0, 0)).x, 400);
    EXPECT_LT(cam.WorldToScreenPoint(Vec3(0, 0, -20)).z, 0);  // behind
    EXPECT_GT(cam.ScreenPointToRay(Vec2(400, 599)).direction.y, 0);
    // The graphics matrices put the same point at the same place, in front (depth < 1).
    for (Vec3 w : {Vec3(0.5f, -0.7f, 2), Vec3(-3, 2, 30)}) {
        // Dividing by w gives coordinates from -1 to 1 across the viewport; halving, adding 0.5
        // and multiplying by 800 or 600 turns them into pixels, with y growing upwards.
        Vec4 clip = cam.ViewProjectionMatrix() * Vec4(w, 1);
        Vec3 ndc = Vec3(clip) / clip.w;
        Vec3 s = cam.WorldToScreenPoint(w);
        EXPECT_NEAR((ndc.x * 0.5f + 0.5f) * 800, s.x, 1e-2f);
        EXPECT_NEAR((ndc.y * 0.5f + 0.5f) * 600, s.y, 1e-2f);
        EXPECT_GT(ndc.z, -1);
        EXPECT_LT(ndc.z, 1);
    }
    // The vertical field of view spans the screen's height.
    float halfHeight = std::tan(30 * kDegToRad) * 10;
    // Half of a 60 degree field of view: at 10 units away the top edge is tan(30) * 10 = 5.77 up,
    // which must land on y = 600.
    EXPECT_NEAR(cam.WorldToScreenPoint(Vec3(0, halfHeight, 0)).y, 600, 1e-2f);
}

TEST_F(CameraTest, APositiveTurnAboutUpTurnsTheViewRight) {
    Camera& cam = MakeCamera();
    cam.GetTransform().Rotate(kUp, 30);
    ExpectNear(cam.ScreenPointToRay(Vec2(400, 300)).direction,
               Vec3(std::sin(30 * kDegToRad), 0, std::cos(30 * kDegToRad)));
    // What was straight ahead is now left of the centre.
    EXPECT_LT(cam.WorldToScreenPoint(Vec3(0, 0, 10)).x, 400);
    // A yaw of 90 degrees looks along +x, so a point 10 units that way sits in the centre at depth
    // 10.
    cam.GetTransform().SetEulerAngles(Vec3(0, 90, 0));
    ExpectNear(cam.WorldToScreenPoint(Vec3(10, 0, 0)), Vec3(400, 300, 10));
}

TEST_F(CameraTest, AspectOverridesUntilReset) {
    Camera& cam = MakeCamera();
    cam.rect = Vec4(0.5f, 0, 0.5f, 1);
    EXPECT_FLOAT_EQ(cam.Aspect(), 400.0f / 600.0f);
    // Kept from before the override, to compare the horizontal scale at [0][0], which is inversely
    // proportional to the aspect.
    Mat4 normal = cam.ProjectionMatrix();
    cam.SetAspect(2 * cam.Aspect());
    EXPECT_TRUE(cam.HasAspectOverride());
    EXPECT_FLOAT_EQ(cam.Aspect(), 800.0f / 600.0f);
    // A doubled aspect squeezes the picture to half width.
    EXPECT_NEAR(cam.ProjectionMatrix()[0][0] * 2, normal[0][0], 1e-5f);
    cam.SetAspect(-1);  // refused
    // A negative aspect leaves the earlier override in force instead of clearing it.
    EXPECT_FLOAT_EQ(cam.Aspect(), 800.0f / 600.0f);
    cam.ResetAspect();
    EXPECT_FALSE(cam.HasAspectOverride());
    EXPECT_FLOAT_EQ(cam.Aspect(), 400.0f / 600.0f);
    // Following the display when it changes.
    scene_.Service<Display>().width = 1600;
    // Half of the new 1600 is 800. The aspect is worked out from the display when asked, not
    // stored at the reset.
    EXPECT_FLOAT_EQ(cam.Aspect(), 800.0f / 600.0f);
}

TEST_F(CameraTest, RenderTextureTargetsGiveTheirOwnSize) {
    Camera& cam = MakeCamera();
    cam.targetTexture = std::make_shared<RenderTexture>();
    cam.targetTexture->width = 128;
    cam.targetTexture->height = 64;
    // The texture's 128 x 64 replaces the display's size, which puts the centre at (64, 32).
    EXPECT_EQ(cam.PixelRect(), Vec4(0, 0, 128, 64));
    ExpectNear(cam.WorldToScreenPoint(Vec3(0, 0, 3)), Vec3(64, 32, 3));
}

TEST_F(CameraTest, MainIsTheFirstSwitchedOnMainCameraElseTheFirstCamera) {
    EXPECT_EQ(Camera::Main(scene_), nullptr);
    Camera& a = MakeCamera();
    Camera& b = MakeCamera();
    Camera& c = MakeCamera();
    EXPECT_EQ(Camera::Main(scene_), &a);
    b.Owner().SetTag("MainCamera");
    c.Owner().SetTag("MainCamera");
    EXPECT_EQ(Camera::Main(scene_), &b);
    b.SetEnabled(false);
    EXPECT_EQ(Camera::Main(scene_), &c);
    // Switching off the object counts like switching off the camera itself; with both tagged ones
    // out, the untagged one is chosen again.
    c.Owner().SetActive(false);
    EXPECT_EQ(Camera::Main(scene_), &a);
    // Drawing order follows depth, then scene order.
    a.depth = 5;
    c.Owner().SetActive(true);
    c.depth = -1;
    std::vector<Camera*> order = Camera::AllCameras(scene_);
    // The second camera is still disabled and is left out. Depth -1 draws before 5 although its
    // camera comes later in the scene.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], &c);
    EXPECT_EQ(order[1], &a);
}

// "First" is scene order, depth first, as the scene stands now: after reparenting, after
// cameras are added under earlier objects, and after one is destroyed.
TEST_F(CameraTest, MainFollowsTheSceneOrderAsTheSceneChanges) {
    SceneObject& front = scene_.CreateObject("Front");
    SceneObject& back = scene_.CreateObject("Back");
    Camera& onBack = back.AddBehaviour<Camera>();
    EXPECT_EQ(Camera::Main(scene_), &onBack);
    SceneObject& child = scene_.CreateObject("Child", &front);
    Camera& onChild = child.AddBehaviour<Camera>();
    EXPECT_EQ(Camera::Main(scene_), &onChild) << "made later, but under an earlier root";
    Camera& onFront = front.AddBehaviour<Camera>();
    EXPECT_EQ(Camera::Main(scene_), &onFront) << "an object's cameras come before its children's";
    front.SetParent(&back);
    EXPECT_EQ(Camera::Main(scene_), &onBack) << "moved under the back root";
    scene_.Destroy(back);
    // Asked before another frame runs, so cameras under a destroyed object must drop out at once.
    EXPECT_EQ(Camera::Main(scene_), nullptr) << "destroyed with everything under it";
    scene_.RunFrame(0.02f);
    SceneObject& next = scene_.CreateObject("Next");
    Camera& onNext = next.AddBehaviour<Camera>();
    EXPECT_EQ(Camera::Main(scene_), &onNext);
    EXPECT_EQ(Camera::AllCameras(scene_), std::vector<Camera*>{&onNext});
}

}  // namespace
}  // namespace tf
