// Water and what goes with it, drawn offscreen: the water shader's surface moves with time
// and lets the bottom show through, tiles are recognised and switched, a projector throws
// its picture onto the ground inside its box only, and the under-water look is taken and
// put back whole.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/display/egl_surface.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/projector.h"
#include "platform/render/render_settings.h"
#include "platform/render/renderer.h"
#include "platform/render/water.h"
#include "platform/scene/scene.h"
#include "platform/scenes/assets.h"
#include "support/drawing_test.h"
#include "support/pixels.h"

namespace tf {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

int Brightness(Rgb c) {
    return c.r + c.g + c.b;
}

class WaterRenderTest : public DrawingTest {
protected:
    WaterRenderTest() : DrawingTest(kWidth, kHeight) {}
    void SetUp() override {
        DrawingTest::SetUp();
        if (!Ready()) return;
        camera_->GetTransform().SetPosition(Vec3(0, 3, -3));
        camera_->GetTransform().LookAt(Vec3(0, 0, 0));
        SceneObject& sun = scene_->CreateObject("Sun");
        sun.GetTransform().SetEulerAngles(Vec3(60, 20, 0));
        sun.AddBehaviour<Light>();
        ground_ = &Plane("Ground", 0, Color{0.8f, 0.3f, 0.2f, 1});
    }
    MeshRenderer& Plane(const char* name, float y, Color color) {
        return AddMesh(name, "plane", Vec3(0, y, 0), color);
    }

    MeshRenderer* ground_ = nullptr;
};

TEST_F(WaterRenderTest, TheSurfaceIsBlueSeeThroughAndMovesWithTime) {
    Vec2 at = ScreenOf(Vec3(0.3f, 0.5f, 0.2f));
    Texture dry = Frame();
    MeshRenderer& water = Plane("Water", 0.5f, Color{0.15f, 0.4f, 0.55f, 0.6f});
    SceneObject& tile = water.Owner();
    WaterSurface& surface = tile.AddBehaviour<WaterSurface>();
    EXPECT_EQ(water.SharedMaterial()->Shader(), "Water");
    EXPECT_TRUE(IsWater(tile));
    EXPECT_TRUE(IsWater(scene_->CreateObject("Ripple", &tile)));
    EXPECT_FALSE(IsWater(ground_->Owner()));

    Texture wet = Frame();
    Rgb d = PixelAt(dry, at), w = PixelAt(wet, at);
    EXPECT_GT(d.r, d.b) << "the bottom is red";
    EXPECT_GT(w.b, w.r - 40) << "under water it turns blue";
    EXPECT_GT(w.r, 40) << "and still shows through";

    // Half a second later the waves have moved on: some pixels of the surface change.
    Texture later = Frame(0.5f);
    int changed = 0;
    for (int x = 20; x < kWidth - 20; x += 4) {
        for (int y = 20; y < kHeight - 20; y += 4) {
            Rgb a = PixelAt(wet, Vec2(x, y)), b = PixelAt(later, Vec2(x, y));
            if (std::abs(Brightness(a) - Brightness(b)) > 4) ++changed;
        }
    }
    EXPECT_GT(changed, 10);

    EXPECT_TRUE(ShowWaterTiles(tile, false));
    EXPECT_FALSE(surface.Shown());
    Texture hidden = Frame();
    EXPECT_LE(std::abs(Brightness(PixelAt(hidden, at)) - Brightness(d)), 6);
    EXPECT_FALSE(ShowWaterTiles(ground_->Owner(), true)) << "no tiles there";
}

TEST_F(WaterRenderTest, AProjectorLightsTheGroundInsideItsBoxOnly) {
    Vec2 inside = ScreenOf(Vec3(0, 0, 0)), outside = ScreenOf(Vec3(2.5f, 0, 0));
    Texture before = Frame();
    SceneObject& o = scene_->CreateObject("Caustics");
    o.GetTransform().SetPosition(Vec3(0, 2, 0));
    o.GetTransform().SetEulerAngles(Vec3(90, 0, 0));  // throwing down
    Projector& p = o.AddBehaviour<Projector>();
    p.orthographicSize = 1.5f;
    p.intensity = 3;
    p.texture = AssetRef<Texture>{"white", Texture::Solid(4, 4, 0xffffffffu)};
    p.Created();  // takes the picture set after it was made
    Texture after = Frame();
    EXPECT_GT(Brightness(PixelAt(after, inside)), Brightness(PixelAt(before, inside)) + 40);
    EXPECT_LE(std::abs(Brightness(PixelAt(after, outside)) - Brightness(PixelAt(before, outside))),
              3);
    // Its box ends at the far plane: the ground beyond it stays as it was.
    p.farClipPlane = 1;
    Texture shortBox = Frame();
    EXPECT_LE(std::abs(Brightness(PixelAt(shortBox, inside)) - Brightness(PixelAt(before, inside))),
              3);
}

TEST(CausticsPattern, IsALightNetOverDarkCellsThatTiles) {
    std::shared_ptr<Texture> t = CausticsPattern(64);
    ASSERT_EQ(t->width, 64);
    ASSERT_EQ(t->pixels.size(), 64u * 64u * 4u);
    int bright = 0, dark = 0;
    for (std::size_t i = 0; i < t->pixels.size(); i += 4) {
        if (t->pixels[i] > 160) ++bright;
        if (t->pixels[i] < 50) ++dark;
    }
    EXPECT_GT(bright, 64 * 64 / 50);
    EXPECT_GT(dark, 64 * 64 / 3);
    // Its left and right edges meet (a wrapping texture shows no seam):
    // across them the picture changes no more than between two columns in the middle.
    auto step = [&](int a, int b) {
        int sum = 0;
        for (int y = 0; y < 64; ++y)
            sum += std::abs(t->pixels[(y * 64 + a) * 4] - t->pixels[(y * 64 + b) * 4]);
        return sum;
    };
    EXPECT_LT(step(63, 0), 2 * std::max({step(31, 32), step(15, 16), step(47, 48)}) + 64 * 4);
}

TEST(FogLook, UnderWaterLookIsAppliedAndTheSceneLookPutBackWhole) {
    EnvironmentSettings settings;
    settings.fog = false;
    settings.fogColor = Color{0.7f, 0.7f, 0.7f, 1};
    settings.skyTopColor = Color{0.2f, 0.3f, 0.9f, 1};
    const FogLook scene = CurrentFogLook(settings);
    FogLook under;
    under.fog = true;
    under.fogMode = FogMode::Linear;
    under.fogColor = Color{0.1f, 0.3f, 0.35f, 1};
    under.fogStartDistance = 0;
    under.fogEndDistance = 4;
    under.ambientSkyColor = under.ambientGroundColor = Color{0.1f, 0.25f, 0.3f, 1};
    under.haloStrength = 0.2f;
    under.flareStrength = 0;
    ApplyFogLook(settings, under);
    EXPECT_EQ(CurrentFogLook(settings), under);
    EXPECT_EQ(settings.skyTopColor, (Color{0.2f, 0.3f, 0.9f, 1})) << "the sky is not fog";
    ApplyFogLook(settings, scene);
    EXPECT_EQ(CurrentFogLook(settings), scene);
    EXPECT_FALSE(settings.fog);
}

}  // namespace
}  // namespace tf
