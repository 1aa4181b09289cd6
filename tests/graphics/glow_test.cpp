// The selection glow drawn offscreen: a selected part gets a halo in its highlight colour
// around its outline, the rest of the picture stays as it was, and the glow's pictures
// follow the frame's size.
#include <gtest/gtest.h>

#include "camera/touch_anim.h"
#include "graphics/glow_controller.h"
#include "graphics/glow_object.h"
#include "platform/display/egl_surface.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/scene.h"
#include "platform/scenes/assets.h"
#include "support/drawing_test.h"
#include "support/pixels.h"

namespace tf {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

class GlowTest : public DrawingTest {
protected:
    // The size is fixed because the tests read single pixels and compare the glow's pictures with
    // it.
    GlowTest() : DrawingTest(kWidth, kHeight) {}
    void SetUp() override {
        DrawingTest::SetUp();
        // When the base is not ready, setup ends here and the pointers below stay null.
        if (!Ready()) return;
        SceneObject& cam = camera_->Owner();
        cam.GetTransform().SetPosition(Vec3(0, 0, -6));
        cam.AddBehaviour<GlowController>();
        cam.AddBehaviour<GlowComposite>();
        scene_->CreateObject("Sun").AddBehaviour<Light>();

        // The boxes are 1 m wide, so the part covers x from -1.7 to -0.7 and the other box 1 to 2.
        // The gap keeps the part's halo off the other box.
        part_ = &AddBox("Part", Vec3(-1.2f, 0, 0));
        other_ = &AddBox("Other", Vec3(1.5f, 0, 0));
        highlight_ = &part_->Owner().AddBehaviour<TouchAnim>();
    }
    MeshRenderer& AddBox(const char* name, Vec3 position) {
        return AddMesh(name, "box", position, Color{0.5f, 0.5f, 0.55f, 1});
    }

    MeshRenderer* part_ = nullptr;
    MeshRenderer* other_ = nullptr;
    TouchAnim* highlight_ = nullptr;
};

TEST_F(GlowTest, ASelectedPartHasAHaloInItsColourAroundItsOutlineOnly) {
    Texture before = Frame();
    highlight_->OnSelected();
    Texture after = Frame();

    // Just left of the part's left edge (the box is 1 m wide).
    Vec2 beside = ScreenOf(Vec3(-1.7f, 0, -0.5f)) - Vec2(3, 0);
    // The point lies 3 pixels outside the part's left edge. Green must rise by more than 25 while
    // red moves by 3 at most, which tells a green halo from a general brightening.
    Rgb was = PixelAt(before, beside), is = PixelAt(after, beside);
    EXPECT_GT(is.g - was.g, 25) << "no green halo beside the part";
    EXPECT_LE(std::abs(is.r - was.r), 3);
    // The part itself, the other box and the far corner look as before.
    EXPECT_LE(Difference(PixelAt(after, ScreenOf(Vec3(-1.2f, 0, -0.5f))),
                         PixelAt(before, ScreenOf(Vec3(-1.2f, 0, -0.5f)))),
              3);
    EXPECT_LE(Difference(PixelAt(after, ScreenOf(Vec3(1.5f, 0, -0.5f))),
                         PixelAt(before, ScreenOf(Vec3(1.5f, 0, -0.5f)))),
              3);
    EXPECT_LE(Difference(PixelAt(after, Vec2(3, 3)), PixelAt(before, Vec2(3, 3))), 3);
    // The glow draws the part; its material is not tinted any more.
    EXPECT_EQ(part_->SharedMaterial()->MainColor(), (Color{0.5f, 0.5f, 0.55f, 1}));
    EXPECT_EQ(renderer_->Stats().glowDraws, 1);

    // After deselection the same pixel must return to its first colour, so no halo is left over
    // from the earlier frame.
    highlight_->OnDeselected();
    Texture again = Frame();
    EXPECT_LE(Difference(PixelAt(again, beside), was), 3);
    EXPECT_EQ(renderer_->Stats().glowDraws, 0);
}

TEST_F(GlowTest, APartThatCannotComeOffGlowsRedAndTwoSelectionsNeedTwoDeselections) {
    // The highlight's colour is what the glow draws in.
    highlight_->OnSelected();
    // Each selection registers the part once more, so two give two draws, and a single deselection
    // leaves one draw and the part still glowing.
    highlight_->OnSelected();
    // The colour changes after the part was selected, so the red halo shows that the glow does not
    // keep the colour it had at selection.
    highlight_->selectedColor = highlight_->matColor = TouchHighlight::kCannotDragColor;
    Texture shot = Frame();
    Vec2 beside = ScreenOf(Vec3(-1.7f, 0, -0.5f)) - Vec2(3, 0);
    Rgb is = PixelAt(shot, beside);
    EXPECT_GT(is.r, is.g + 20);
    EXPECT_EQ(renderer_->Stats().glowDraws, 2);
    highlight_->OnDeselected();
    Frame();
    EXPECT_EQ(renderer_->Stats().glowDraws, 1);
}

TEST_F(GlowTest, TheGlowsPicturesFollowTheFrameAndATinyFrameMakesNone) {
    highlight_->OnSelected();
    Frame();
    EXPECT_EQ(renderer_->Stats().glowWidth, kWidth);
    EXPECT_EQ(renderer_->Stats().glowHeight, kHeight);
    surface_->Resize(200, 100);
    Frame();
    EXPECT_EQ(renderer_->Stats().glowWidth, 200);
    EXPECT_EQ(renderer_->Stats().glowHeight, 100);
    // One side of a single pixel is enough to drop the pictures, even when the other is 300. The
    // width is then reported as 0, and going back to the full size must bring them back.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 300}, std::pair{300, 1}}) {
        surface_->Resize(w, h);
        Frame();
        EXPECT_EQ(renderer_->Stats().glowWidth, 0) << w << "x" << h;
    }
    surface_->Resize(kWidth, kHeight);
    Frame();
    EXPECT_EQ(renderer_->Stats().glowWidth, kWidth);
}

TEST_F(GlowTest, MaterialSlotsPastTheMeshesSubmeshesAreSkippedAndGoneRenderersLeftOut) {
    // Three material slots on a one-submesh box: drawn once.
    auto extra = part_->SharedMaterial(0);
    // Slots 1 and 2 have no submesh to draw, so only slot 0 counts towards the draws.
    part_->SetSharedMaterial(extra, 1);
    part_->SetSharedMaterial(extra, 2);
    highlight_->OnSelected();
    Frame();
    EXPECT_EQ(renderer_->Stats().glowDraws, 1);
    GlowController::RegisterObject(*other_);
    Frame();
    EXPECT_EQ(renderer_->Stats().glowDraws, 2);
    // The other box was registered directly and nobody unregisters it. Destroying its object alone
    // must take the count from 2 back to 1.
    scene_->Destroy(other_->Owner());
    Frame();
    Frame();
    EXPECT_EQ(renderer_->Stats().glowDraws, 1);
}

TEST_F(GlowTest, WithoutAControllerTheHighlightTintsAgain) {
    // Only the controller goes; the composite stays on the camera. The frame in between lets the
    // removal take effect before the part is selected.
    scene_->Destroy(*camera_->Owner().GetBehaviour<GlowController>());
    Frame();
    highlight_->OnSelected();
    Frame();
    EXPECT_NE(part_->SharedMaterial()->MainColor(), (Color{0.5f, 0.5f, 0.55f, 1}));
    EXPECT_FALSE(renderer_->glow.enabled);
}

// The behaviour is enabled only while it has a fade to run. One frame after the pointer enters,
// blue is part of the way, between 0.05 and 0.5. At the end it equals the target exactly, and the
// limit of 120 frames keeps a fade that never ends from hanging the test.
TEST_F(GlowTest, AHoverGlowFadesItsMaterialsTowardsItsColourAndStops) {
    GlowObject& hover = other_->Owner().AddBehaviour<GlowObject>();
    hover.GlowColor = Color{0, 0, 1, 1};
    Frame();
    EXPECT_FALSE(hover.Enabled());
    hover.OnMouseEnter();
    Frame();
    Color mid = other_->SharedMaterial()->GetColor("_GlowColor");
    EXPECT_GT(mid.b, 0.05f);
    EXPECT_LT(mid.b, 0.5f);
    for (int i = 0; i < 120 && hover.Enabled(); ++i)
        Frame();
    EXPECT_FALSE(hover.Enabled());
    EXPECT_EQ(other_->SharedMaterial()->GetColor("_GlowColor"), (Color{0, 0, 1, 1}));
}

}  // namespace
}  // namespace tf
