// Each stereo view drawn by the game's own renderer, offscreen: the two-camera modes show
// two different eye pictures side by side, the wiggle rocks one picture from frame to
// frame, and switching off gives the whole screen one picture again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "camera/mouse_orbit.h"
#include "platform/display/egl_surface.h"
#include "platform/render/camera.h"
#include "platform/render/image_io.h"
#include "platform/render/renderer.h"
#include "platform/render/texture.h"
#include "support/pixels.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

// Pixels of the `width` columns from `ax` in `a` and from `bx` in `b` whose colours differ.
int Differing(const Texture& a, int ax, const Texture& b, int bx, int width) {
    return DifferingPixels(a, ax, 0, b, bx, 0, width, a.height);
}

class StereoPlayTest : public SceneFixture {
protected:
    static void SetUpTestSuite() { surface_ = HeadlessSurface::Create(kWidth, kHeight, &why_); }
    static void TearDownTestSuite() { surface_.reset(); }

    void SetUp() override {
        SceneFixture::SetUp();
        ASSERT_NE(surface_, nullptr) << "no offscreen OpenGL: " << why_;
        renderer_ = &scene.Service<Renderer>();
        renderer_->SetSurface(surface_.get());
        ASSERT_TRUE(renderer_->Drawing());
    }
    void TearDown() override {
        scene.Unload();
        SceneFixture::TearDown();
    }
    Texture Shot(const std::string& name) {
        std::optional<Texture> t = renderer_->ReadScreen();
        EXPECT_TRUE(t);
        // Kept beside the test's temporary files for a person to look at.
        WritePngFile(fs::path(::testing::TempDir()) / ("tf-stereo-" + name + ".png"), *t);
        return *t;
    }

    static inline std::unique_ptr<HeadlessSurface> surface_;
    static inline std::string why_;
    Renderer* renderer_ = nullptr;
};

TEST_F(StereoPlayTest, EachModeShowsTwoEyePicturesWhereItShould) {
    ASSERT_EQ(LoadLevel(scene, "crates"), 0);
    RunFor(1);
    MouseOrbit* orbit = scene.FindFirst<MouseOrbit>();
    ASSERT_NE(orbit, nullptr);
    const Texture flat = Shot("flat");
    const int half = kWidth / 2;

    struct Case {
        int mode;
        const char* name;
    };
    for (const Case c :
         {Case{MouseOrbit::kCrossEye, "crosseye"}, Case{MouseOrbit::kParallel, "parallel"},
          Case{MouseOrbit::kSideBySide, "sidebyside"}}) {
        SCOPED_TRACE(c.name);
        GameManager::GetInstance().SetViewingMode3D(c.mode);
        orbit->TurnOn3D(true);
        RunFor(0.1);
        const Texture pair = Shot(c.name);
        // Two pictures from eyes apart: the halves differ.
        EXPECT_GT(Differing(pair, 0, pair, half, half), half * kHeight / 50);
        // Neither half is the flat picture.
        EXPECT_GT(Differing(pair, 0, flat, 0, half), half * kHeight / 20);
        orbit->TurnOn3D(false);
        RunFor(0.1);
        EXPECT_LT(Differing(Shot(std::string(c.name) + "-off"), 0, flat, 0, kWidth),
                  kWidth * kHeight / 50);
    }

    // The wiggle: one picture that rocks between frames.
    GameManager::GetInstance().SetViewingMode3D(MouseOrbit::kWiggle);
    orbit->TurnOn3D(true);
    RunFor(0.05);
    const Texture a = Shot("wiggle-a");
    scene.RunFrame(1.0f / 30);
    scene.RunFrame(1.0f / 30);
    const Texture b = Shot("wiggle-b");
    EXPECT_GT(Differing(a, 0, b, 0, kWidth), kWidth * kHeight / 200);
    EXPECT_EQ(orbit->secondaryCamera->Enabled(), false);

    // Head-mounted: two eye views 6.35 cm apart side by side, the reticle in both.
    orbit->TurnOn3D(false);
    RunFor(0.1);
    const Texture before = Shot("before-headmounted");
    GameManager::GetInstance().SetViewingMode3D(MouseOrbit::kHeadMounted);
    orbit->TurnOn3D(true);
    RunFor(0.2);
    const Texture vr = Shot("headmounted");
    EXPECT_GT(Differing(vr, 0, vr, half, half), 0);
    EXPECT_GT(Differing(vr, 0, before, 0, half), half * kHeight / 20);
    orbit->TurnOn3D(false);
    RunFor(0.1);
    EXPECT_LT(Differing(Shot("headmounted-off"), 0, before, 0, kWidth), kWidth * kHeight / 50);
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

}  // namespace
}  // namespace tf
