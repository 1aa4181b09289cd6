// Drawing offscreen through EGL (Mesa's surfaceless platform): lit meshes land where the
// camera says they project, materials are shared until written, batches, effects, the
// interface, render textures and pictures in and out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/display/egl_surface.h"
#include "platform/render/camera.h"
#include "platform/render/image_io.h"
#include "platform/render/light.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"
#include "platform/render/ui_draw.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/assets.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/storage.h"
#include "platform/ui/ui_graphics.h"
#include "platform/ui/ui_immediate.h"
#include "support/drawing_test.h"
#include "support/pixels.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

// Expected positions are written against this size. Screen points count from the bottom, so
// kHeight - 5 is near the top edge.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Adds the setup shared by these tests to the base, which supplies the scene, camera and renderer:
// the camera stands at (0, 2, -6), looking slightly down at the area round the origin, and one sun
// with soft shadows lights the scene. Tests mostly measure by comparing frames with and without a
// thing, or one colour channel with another, instead of storing reference pictures.
class RenderDrawTest : public DrawingTest {
protected:
    RenderDrawTest() : DrawingTest(kWidth, kHeight) {}
    void SetUp() override {
        DrawingTest::SetUp();
        if (!Ready()) return;
        camera_->GetTransform().SetPosition(Vec3(0, 2, -6));
        camera_->GetTransform().LookAt(Vec3(0, 0.5f, 0));
        // The shading test finds this object by the path /Sun to turn it, so the name is part of
        // the fixture.
        SceneObject& sun = scene_->CreateObject("Sun");
        sun.GetTransform().SetEulerAngles(Vec3(50, 30, 0));
        Light& light = sun.AddBehaviour<Light>();
        light.shadows = LightShadows::Soft;
    }
};

TEST_F(RenderDrawTest, LitBoxAndSphereShowWhereTheyProject) {
    MeshRenderer& box = AddMesh("Box", "box", Vec3(-1, 0.5f, 0), Color{0.9f, 0.2f, 0.1f, 1});
    MeshRenderer& sphere =
        AddMesh("Sphere", "sphere", Vec3(1, 0.5f, 0), Color{0.1f, 0.3f, 0.9f, 1});
    Vec2 boxAt = ScreenOf(Vec3(-1, 0.5f, 0)), sphereAt = ScreenOf(Vec3(1, 0.5f, 0));
    Vec2 corner(5, kHeight - 5);

    // A frame without the two meshes serves as the reference. Comparing against it shows what the
    // meshes changed, without fixing the background's colour.
    box.SetEnabled(false);
    sphere.SetEnabled(false);
    Texture empty = Frame();
    box.SetEnabled(true);
    sphere.SetEnabled(true);
    Texture shot = Frame();

    ASSERT_EQ(shot.width, kWidth);
    ASSERT_EQ(shot.height, kHeight);
    ASSERT_EQ(shot.pixels.size(), static_cast<std::size_t>(kWidth * kHeight * 4));
    EXPECT_GT(Difference(PixelAt(shot, boxAt), PixelAt(empty, boxAt)), 60);
    EXPECT_GT(Difference(PixelAt(shot, sphereAt), PixelAt(empty, sphereAt)), 60);
    EXPECT_LE(Difference(PixelAt(shot, corner), PixelAt(empty, corner)), 3);
    Rgb b = PixelAt(shot, boxAt), s = PixelAt(shot, sphereAt);
    EXPECT_GT(b.r, b.b + 40) << "the box is red";
    EXPECT_GT(s.b, s.r + 40) << "the sphere is blue";
    EXPECT_EQ(renderer_->Stats().cameras, 1);
    EXPECT_GE(renderer_->Stats().shadowDrawCalls, 1);

    // The frame as a PNG file and back.
    fs::path file =
        fs::path(testing::TempDir()) / ("tf-render-" + std::to_string(getpid()) + ".png");
    // PNG is lossless, so the bytes read back must equal the ones written. The process id in the
    // name keeps test processes that run at the same time from sharing the file.
    ASSERT_TRUE(WritePngFile(file, shot));
    std::optional<Texture> back = LoadImageFile(file);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, kWidth);
    EXPECT_EQ(back->height, kHeight);
    EXPECT_EQ(back->pixels, shot.pixels);
    fs::remove(file);
}

TEST_F(RenderDrawTest, AMeshWrittenInPlaceIsDrawnAsWritten) {
    MeshRenderer& ball = AddMesh("Ball", "sphere", Vec3(0, 0.5f, 0), Color{0.1f, 0.3f, 0.9f, 1});
    Vec2 at = ScreenOf(Vec3(0, 0.5f, 0));
    ASSERT_NE(ball.Owner().MutableMesh(), nullptr);  // the object's own copy, drawn once
    Texture before = Frame();
    // Collapse every vertex but a few onto the centre, in place: same sizes, same storage.
    Mesh* mesh = ball.Owner().MutableMesh();
    // Vertex count and storage stay the same, so a renderer that looked only at the address or
    // sizes would go on drawing the old ball. A triangle with two or more corners on the centre
    // has no area and covers no pixels.
    for (std::size_t i = 0; i < mesh->positions.size(); ++i) {
        if (i % 26 != 0) mesh->positions[i] = Vec3(0);
    }
    Texture after = Frame();
    ball.SetEnabled(false);
    Texture empty = Frame();
    // Proves that the ball was visible in the first place; without this the next check could pass
    // on a frame that never showed it.
    EXPECT_GT(Difference(PixelAt(before, at), PixelAt(empty, at)), 60);
    EXPECT_LE(Difference(PixelAt(after, at), PixelAt(empty, at)), 3) << "the old ball is drawn";
}

TEST_F(RenderDrawTest, WritingOneRenderersMaterialLeavesTheOtherAlone) {
    const Color red{0.9f, 0.1f, 0.1f, 1};
    MeshRenderer& a = AddMesh("A", "box", Vec3(-1, 0.5f, 0), red);
    MeshRenderer& b = AddMesh("B", "box", Vec3(1, 0.5f, 0), red);
    ASSERT_EQ(a.SharedMaterial(), b.SharedMaterial()) << "same shortcut, one material";
    std::shared_ptr<const Material> shared = b.SharedMaterial();

    // The first write access gives this renderer its own copy, so the colour set here does not
    // reach the material B still points to. Later calls return that same copy.
    Material* own = a.MutableMaterial();
    ASSERT_NE(own, nullptr);
    own->SetMainColor(Color{0.1f, 0.9f, 0.1f, 1});
    EXPECT_EQ(a.MutableMaterial(), own) << "the copy is kept";
    EXPECT_EQ(b.SharedMaterial(), shared);
    EXPECT_EQ(shared->MainColor(), red);

    Texture shot = Frame();
    Rgb pa = PixelAt(shot, ScreenOf(Vec3(-1, 0.5f, 0))),
        pb = PixelAt(shot, ScreenOf(Vec3(1, 0.5f, 0)));
    EXPECT_GT(pa.g, pa.r + 40) << "A turned green";
    EXPECT_GT(pb.r, pb.g + 40) << "B stayed red";

    // A clone shares its original's copy until it writes its own.
    SceneObject& clone = scene_->Instantiate(a.Owner());
    MeshRenderer* c = clone.GetBehaviour<MeshRenderer>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->SharedMaterial().get(), own);
    // Copy on write again: the clone pointed at the original's copy, and asking to write moves it
    // to a new one, so the original stays green.
    c->MutableMaterial()->SetMainColor(red);
    EXPECT_EQ(own->MainColor(), (Color{0.1f, 0.9f, 0.1f, 1}));
}

TEST_F(RenderDrawTest, RenderersSharingMeshAndMaterialDrawInOneBatch) {
    for (int i = 0; i < 20; ++i)
        AddMesh("Box", "box", Vec3(-2 + 0.2f * i, 0.5f, i % 3), Color{0.5f, 0.5f, 0.5f, 1});
    AddMesh("Odd", "box", Vec3(0, 1.5f, 0), Color{0.5f, 0.5f, 0.6f, 1});
    AddMesh("Ball", "sphere", Vec3(0, 2.5f, 0), Color{0.5f, 0.5f, 0.5f, 1});
    Frame();
    const RenderStats& s = renderer_->Stats();
    // A batch is one mesh with one material. The odd box differs in colour only, which gives it a
    // material of its own, and the ball shares the boxes' colour but not their mesh.
    EXPECT_EQ(s.batches, 3);  // twenty boxes, the odd box, the ball
    EXPECT_EQ(s.instances, 22);
    // Twelve triangles for each of the 21 boxes and 720 for the sphere, 972 in all.
    EXPECT_EQ(s.triangles, 21 * 12 + 720);

    // Behind the camera: culled, not drawn.
    AddMesh("Behind", "box", Vec3(0, 2, -20), Color{1, 1, 1, 1});
    Frame();
    // The camera stands at z = -6 and looks towards +z, so a box at z = -20 is behind it. The
    // counts describe the last frame alone: instances stay at 22 and do not add up.
    EXPECT_EQ(renderer_->Stats().culled, 1);
    EXPECT_EQ(renderer_->Stats().instances, 22);
}

TEST_F(RenderDrawTest, ViewportsDrawOnlyInsideTheirRectangle) {
    AddMesh("Ground", "plane", Vec3(0), Color{0.8f, 0.8f, 0.8f, 1});
    // The left half ends at x = 160. The first sample at 80 must show the ground; the second at
    // 240 lies outside and must be pure black, with no tolerance.
    camera_->rect = Vec4(0, 0, 0.5f, 1);
    Texture shot = Frame();
    EXPECT_GT(Difference(PixelAt(shot, Vec2(kWidth * 0.25f, 20)), Rgb{0, 0, 0}), 60);
    EXPECT_EQ(Difference(PixelAt(shot, Vec2(kWidth * 0.75f, 20)), Rgb{0, 0, 0}), 0);
}

TEST_F(RenderDrawTest, ScreenInterfaceShowsTexturesAndText) {
    // A picture at the top left: its top row green, its bottom row blue, the right way up.
    auto picture = std::make_shared<Texture>();
    picture->width = 1;
    picture->height = 2;
    // Rows run from the top: green first, then blue. Nearest filtering without mipmaps keeps the
    // two rows from blending, so the samples can demand exactly 255.
    picture->pixels = {0, 255, 0, 255, 0, 0, 255, 255};
    picture->filter = Texture::Filter::Nearest;
    picture->mipmaps = false;
    UiDrawList panel;
    panel.vertices = {{{0, 0}, {0, 0}, {1, 1, 1, 1}},
                      {{20, 0}, {1, 0}, {1, 1, 1, 1}},
                      {{20, 20}, {1, 1}, {1, 1, 1, 1}},
                      {{0, 20}, {0, 1}, {1, 1, 1, 1}}};
    panel.indices = {0, 1, 2, 0, 2, 3};
    panel.commands.push_back(UiDrawCommand{picture, 0, 6});
    scene_->Service<UiDrawQueue>().Submit(panel);
    // And text through the immediate-mode pass, white on the dark background.
    scene_->Service<ImmediateGui>().Add([](ImmediateGui& gui) {
        gui.Label({40, 0, 400, 60}, "MMMMMMMM", 48);
    });
    Texture shot = Frame();
    // Interface coordinates count from the top, screen points from the bottom. So y = 237 is 3
    // pixels below the top, in the green half of the 20 pixel square, and y = 223 is 17 below, in
    // the blue half.
    Rgb top = PixelAt(shot, Vec2(10, kHeight - 3));  // screen points count from the bottom
    Rgb bottom = PixelAt(shot, Vec2(10, kHeight - 17));
    EXPECT_EQ(top.g, 255);
    EXPECT_LT(top.b, 10);
    EXPECT_EQ(bottom.b, 255);
    EXPECT_LT(bottom.g, 10);
    // Counts bright pixels over the label's area, since the exact outline of the letters depends
    // on the font.
    int bright = 0;
    for (int x = 40; x < 300; ++x) {
        for (int y = kHeight - 55; y < kHeight - 5; ++y) {
            if (PixelAt(shot, Vec2(x, y)).r > 200) ++bright;
        }
    }
    EXPECT_GT(bright, 200) << "the text is drawn";
}

TEST_F(RenderDrawTest, A3DTextIsDrawnInTheWorldBehindWhatStandsInFrontOfIt) {
    // A red display text facing the camera, and a grey block in front of its right end.
    SceneObject& sign = scene_->CreateObject("Display");
    sign.GetTransform().SetPosition(Vec3(0, 0.5f, 0));
    // Taking the camera's rotation puts the text square to the view, so 0.6 along its right axis
    // is sideways on the screen as well.
    sign.GetTransform().SetRotation(camera_->GetTransform().Rotation());
    TextMesh& text = sign.AddBehaviour<TextMesh>();
    text.text = "MMMMMM";
    text.fontSize = 48;
    text.characterSize = 0.08f;
    text.anchor = TextAnchor::MiddleCenter;
    text.color = Color{1, 0, 0, 1};
    Texture plain = Frame();
    const Vec2 left = ScreenOf(sign.GetTransform().Position() - sign.GetTransform().Right() * 0.6f);
    const Vec2 right =
        ScreenOf(sign.GetTransform().Position() + sign.GetTransform().Right() * 0.6f);
    // Counts clearly red pixels in a square of 17 by 17 around the point. One pixel alone could
    // fall into the gap between two strokes.
    auto redAround = [](const Texture& shot, Vec2 at) {
        int red = 0;
        for (int dx = -8; dx <= 8; ++dx) {
            for (int dy = -8; dy <= 8; ++dy) {
                Rgb p = PixelAt(shot, at + Vec2(dx, dy));
                if (p.r > 150 && p.g < 60 && p.b < 60) ++red;
            }
        }
        return red;
    };
    EXPECT_GT(redAround(plain, left), 20) << "the text is drawn where it stands";
    EXPECT_GT(redAround(plain, right), 20);

    // Stands 0.5 nearer to the camera than the text's right end, against the sign's forward axis,
    // and is scaled to half size so that it leaves the left end in view.
    MeshRenderer& block =
        AddMesh("Block", "box",
                sign.GetTransform().Position() + sign.GetTransform().Right() * 0.6f -
                    sign.GetTransform().Forward() * 0.5f,
                Color{0.5f, 0.5f, 0.5f, 1});
    block.GetTransform().SetLocalScale(Vec3(0.5f));
    Texture hidden = Frame();
    EXPECT_GT(redAround(hidden, left), 20);
    EXPECT_EQ(redAround(hidden, right), 0) << "the block hides the end of the text";
}

TEST_F(RenderDrawTest, PostEffectsThenScreenInterface) {
    AddMesh("Box", "box", Vec3(0, 0.5f, 0), Color{0.9f, 0.2f, 0.1f, 1});
    std::optional<PostEffect> gray = PostEffect::BuiltIn("Grayscale");
    ASSERT_TRUE(gray.has_value());
    renderer_->AddPostEffect(*gray);

    UiDrawList panel;  // a yellow square at the top left, over the effect
    panel.vertices = {{{0, 0}, {0, 0}, {1, 1, 0, 1}},
                      {{20, 0}, {1, 0}, {1, 1, 0, 1}},
                      {{20, 20}, {1, 1}, {1, 1, 0, 1}},
                      {{0, 20}, {0, 1}, {1, 1, 0, 1}}};
    panel.indices = {0, 1, 2, 0, 2, 3};
    panel.commands.push_back(UiDrawCommand{nullptr, 0, 6});
    scene_->Service<UiDrawQueue>().Submit(panel);

    Texture shot = Frame();
    EXPECT_TRUE(scene_->Service<UiDrawQueue>().Lists().empty()) << "queue drained";
    Rgb box = PixelAt(shot, ScreenOf(Vec3(0, 0.5f, 0)));
    // Equal channels mean grey; up to 2 in total is left for rounding.
    EXPECT_LE(std::abs(box.r - box.g) + std::abs(box.g - box.b), 2) << "grey after the effect";
    EXPECT_GT(box.r, 20);
    // Pure yellow has unequal channels, so it could not survive Grayscale: the interface must be
    // drawn after the effects.
    Rgb ui = PixelAt(shot, Vec2(10, kHeight - 10));
    EXPECT_EQ(ui.r, 255);
    EXPECT_EQ(ui.g, 255);
    EXPECT_EQ(ui.b, 0);
    EXPECT_EQ(renderer_->Stats().uiLists, 1);

    Log::SetEcho(false);
    EXPECT_FALSE(PostEffect::BuiltIn("Sepia").has_value());
    PostEffect broken{"Broken", "vec4 Effect(vec2 uv) { return nope; }"};
    // Replaces the whole list, so Grayscale is gone as well. The broken effect uses a name that is
    // not declared and cannot compile; the red box in the next frame shows that the picture came
    // through unchanged by either.
    renderer_->PostEffects() = {broken};
    Log::Clear();
    shot = Frame();  // reported, and the picture passes through
    Log::SetEcho(true);
    EXPECT_EQ(Log::Count("post effect Broken", true), 1u);
    box = PixelAt(shot, ScreenOf(Vec3(0, 0.5f, 0)));
    EXPECT_GT(box.r, box.b + 40);
}

TEST_F(RenderDrawTest, CamerasDrawIntoRenderTexturesThatMaterialsShow) {
    AddMesh("Box", "box", Vec3(0, 0.5f, 0), Color{0.1f, 0.9f, 0.1f, 1});
    SceneObject& o = scene_->CreateObject("Security");
    // Three units before the box, looking along +z at it, so the box takes the middle of the feed
    // and the blue clear colour is left at the edges.
    o.GetTransform().SetPosition(Vec3(0, 0.5f, -3));
    Camera& feed = o.AddBehaviour<Camera>();
    feed.clearFlags = CameraClear::SolidColor;
    feed.backgroundColor = Color{0, 0, 1, 1};
    feed.targetTexture = std::make_shared<RenderTexture>();
    feed.targetTexture->width = 64;
    feed.targetTexture->height = 32;
    Frame();
    std::optional<Texture> picture = renderer_->ReadRenderTexture(*feed.targetTexture);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 64);
    EXPECT_EQ(picture->height, 32);
    Rgb centre = PixelAt(*picture, Vec2(32, 16)), edge = PixelAt(*picture, Vec2(1, 1));
    EXPECT_GT(centre.g, centre.r + 40);
    EXPECT_GT(edge.b, 200);

    // A screen made of the feed: an unlit quad showing the render texture.
    MeshRenderer& screen = AddMesh("Screen", "plane", Vec3(0, 3, 2), Color{1, 1, 1, 1});
    screen.GetTransform().SetEulerAngles(Vec3(-90, 0, 0));
    screen.GetTransform().SetLocalScale(Vec3(0.2f));
    // Unlit shows the texture without the sun's shading, so the blue can be compared directly.
    auto m = std::make_shared<Material>("Unlit");
    m->SetTexture(material_props::kMainTex, feed.targetTexture);
    screen.SetSharedMaterial(m);
    Texture shot = Frame();
    // Away from the middle of the screen, towards a corner, where the feed shows its background
    // and not the box.
    Rgb shown = PixelAt(shot, ScreenOf(Vec3(0.9f, 3.9f, 2)));
    EXPECT_GT(shown.b, shown.r + 100) << "the feed's background shows on the screen";
}

TEST_F(RenderDrawTest, ParticlesDrawAsCameraFacingQuads) {
    SceneObject& o = scene_->CreateObject("Sparks");
    o.GetTransform().SetPosition(Vec3(0, 1, 0));
    ParticleSystem& ps = o.AddBehaviour<ParticleSystem>();
    // Keeps the rate from adding particles, so the one from Emit is alone. With no speed and no
    // radius it stays at the object's position.
    ps.playOnAwake = false;
    ps.startSpeed = 0;
    ps.radius = 0;
    ps.startSize = 0.5f;
    ps.startColor = Color{1, 1, 0, 1};
    ps.Emit(1);
    ASSERT_EQ(ps.ParticleCount(), 1u);
    Texture shot = Frame();
    Vec2 at = ScreenOf(ps.Particles()[0].position);
    Rgb p = PixelAt(shot, at);
    EXPECT_GT(p.r, 200);
    EXPECT_GT(p.g, 200);
    EXPECT_LT(p.b, 60);
    // Without a picture of its own a particle is a soft round spot: a quarter of the size
    // away it is fainter than in the middle but still there, a whole size away and in the
    // quad's corner it is not.
    const Vec3 right = camera_->GetTransform().Right(), up = camera_->GetTransform().Up();
    const Vec3 centre = ps.Particles()[0].position;
    const int side = PixelAt(shot, ScreenOf(centre + right * 0.12f)).g;
    EXPECT_GT(side, 100);
    EXPECT_LT(side, p.g);
    EXPECT_LT(PixelAt(shot, ScreenOf(centre + right * 0.5f)).g, 100);
    // Near the corner of the quad: 0.22 is inside the half size of 0.25 on both axes, but the
    // distance is 0.31, beyond a circle of radius 0.25.
    EXPECT_LT(PixelAt(shot, ScreenOf(centre + (right + up) * 0.22f)).g, 100) << "round";
}

TEST_F(RenderDrawTest, LevelFilesColourPrimitivesAndNamePictures) {
    fs::path level = fs::path(testing::TempDir()) / ("tf-render-level-" + std::to_string(getpid()));
    fs::create_directories(level);
    Texture checker;
    checker.width = 2;
    checker.height = 2;
    checker.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(WritePngFile(level / "checker.png", checker));
    // The temporary stream is destroyed at the end of this statement, which closes the file; the
    // loader below therefore reads it complete.
    std::ofstream(level / "scene.json") << R"({"objects": [
      {"name": "A", "mesh": "box", "behaviours": [{"type": "MeshRenderer", "color": [1, 0, 0]}]},
      {"name": "B", "mesh": "box", "behaviours": [{"type": "MeshRenderer", "color": [1, 0, 0]}]},
      {"name": "C", "mesh": "box", "behaviours": [{"type": "MeshRenderer", "shader": "Unlit",
        "texture": "checker.png", "castShadows": false}]},
      {"name": "Eye", "behaviours": [{"type": "Camera", "fieldOfView": 45,
        "rect": [0, 0, 0.5, 1], "clearFlags": "SolidColor"}]},
      {"name": "Lamp", "behaviours": [{"type": "Light", "lightType": "Point", "range": 4}]},
      {"name": "F", "mesh": "box", "behaviours": [{"type": "MeshRenderer",
        "materials": ["brass", "brass"]}]},
      {"name": "G", "mesh": "box", "behaviours": [{"type": "MeshRenderer", "materials": ["brass"]}]}
    ]})";
    std::ofstream(level / "brass.material") << R"({"shader": "Emissive",
      "colors": {"_Color": [0.9, 0.7, 0.35], "_EmissionColor": [0.1, 0, 0, 1]},
      "floats": {"_Glossiness": 0.7}, "keywords": ["_EMISSION"],
      "textures": {"_MainTex": {"file": "checker.png", "offset": [0.5, 0], "scale": [2, 2]}}})";
    Scene scene;
    EXPECT_EQ(LoadSceneFile(scene, level / "scene.json"), 0);
    auto* a = scene.Find("A")->GetBehaviour<MeshRenderer>();
    auto* b = scene.Find("B")->GetBehaviour<MeshRenderer>();
    auto* c = scene.Find("C")->GetBehaviour<MeshRenderer>();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->SharedMaterial(), b->SharedMaterial());
    EXPECT_EQ(a->SharedMaterial()->MainColor(), (Color{1, 0, 0, 1}));
    EXPECT_EQ(c->SharedMaterial()->Shader(), "Unlit");
    ASSERT_NE(c->SharedMaterial()->MainTexture(), nullptr);
    EXPECT_EQ(c->SharedMaterial()->MainTexture()->width, 2);
    EXPECT_EQ(c->SharedMaterial()->MainTexture()->pixels, checker.pixels);
    EXPECT_FALSE(c->castShadows);
    EXPECT_EQ(scene.Find("Eye")->GetBehaviour<Camera>()->rect, Vec4(0, 0, 0.5f, 1));
    EXPECT_EQ(scene.Find("Lamp")->GetBehaviour<Light>()->type, LightType::Point);
    auto* f = scene.Find("F")->GetBehaviour<MeshRenderer>();
    ASSERT_EQ(f->MaterialCount(), 2u);
    std::shared_ptr<const Material> brass = f->SharedMaterial(1);
    ASSERT_NE(brass, nullptr);
    EXPECT_EQ(brass, scene.Find("G")->GetBehaviour<MeshRenderer>()->SharedMaterial())
        << "loaded once";
    EXPECT_EQ(brass->Shader(), "Emissive");
    EXPECT_EQ(brass->GetColor("_EmissionColor"), (Color{0.1f, 0, 0, 1}));
    EXPECT_FLOAT_EQ(brass->GetFloat("_Glossiness"), 0.7f);
    EXPECT_TRUE(brass->IsKeywordEnabled("_EMISSION"));
    EXPECT_EQ(brass->MainTextureOffset(), Vec2(0.5f, 0));
    EXPECT_EQ(brass->MainTextureScale(), Vec2(2, 2));
    // The material file and object C's texture field name the same file and must reach the same
    // object.
    EXPECT_EQ(brass->MainTexture(), c->SharedMaterial()->MainTexture()) << "one picture";

    Log::SetEcho(false);
    std::ofstream(level / "bad.json") << R"({"objects": [
      {"name": "D", "mesh": "box", "behaviours": [{"type": "MeshRenderer", "texture": "none.png"}]},
      {"name": "E", "mesh": "box", "behaviours": [{"type": "MeshRenderer", "materials": ["../x"]}]},
      {"name": "H", "mesh": "box", "behaviours": [{"type": "MeshRenderer", "materials": ["odd"]}]}
    ]})";
    std::ofstream(level / "odd.material") << R"({"shader": "Glass", "floats": {"_Metallic": "x"}})";
    // One problem each for the missing picture and the name ../x, and two in odd.material: a
    // shader called Glass and text where a number belongs.
    EXPECT_EQ(LoadSceneFile(scene, level / "bad.json"), 4);
    // A broken material file still loads what it can.
    EXPECT_EQ(scene.Find("H")->GetBehaviour<MeshRenderer>()->SharedMaterial()->Shader(), "Lit");
    Log::SetEcho(true);
    fs::remove_all(level);
}

namespace quality {

// Plain sum of the channels, from 0 to 765. The thresholds below are in these units, so 30 is 10
// levels a channel.
int Luma(Rgb c) {
    return c.r + c.g + c.b;
}

// Pixels inside the screen disc around `centre`.
template <typename F>
void ForDisc(Vec2 centre, float radius, F f) {
    // Walks the square around the disc and keeps what lies within the radius. It does not clip to
    // the picture, so the centre and radius must keep the disc inside it.
    for (int y = static_cast<int>(centre.y - radius); y <= centre.y + radius; ++y) {
        for (int x = static_cast<int>(centre.x - radius); x <= centre.x + radius; ++x) {
            if (glm::length(Vec2(x, y) - centre) <= radius) f(Vec2(x, y));
        }
    }
}

}  // namespace quality

// A fixed scene for each shading feature: a matte floor, a box throwing a soft shadow
// across it and a polished metal ball. Each feature, switched on its own against the
// balanced quality, changes the picture where it should.
TEST_F(RenderDrawTest, EachShadingFeatureChangesItsOwnPartOfThePicture) {
    using namespace quality;
    SceneObject& floor = scene_->CreateObject("Floor");
    floor.SetSharedMesh(SharedPrimitive("plane"));
    floor.AddBehaviour<MeshRenderer>().color = Color{0.6f, 0.6f, 0.6f, 1};
    floor.GetBehaviour<MeshRenderer>()->smoothness = 0.1f;
    AddMesh("Box", "box", Vec3(-1, 0.5f, 0), Color{0.8f, 0.3f, 0.2f, 1});
    MeshRenderer& ball =
        AddMesh("Ball", "sphere", Vec3(1.2f, 0.5f, -0.5f), Color{0.9f, 0.9f, 0.92f, 1});
    ball.metallic = 1;
    ball.smoothness = 0.9f;
    renderer_->shadowMapSize = 512;  // coarse texels, so that the filters' edges show
    // The sun low behind the box's left, so that its shadow falls forwards across the floor.
    scene_->Find("/Sun")->GetTransform().SetEulerAngles(Vec3(35, 150, 0));

    // The quality stays set on the renderer after the call, so a plain Frame() afterwards would
    // use the last one given.
    auto draw = [&](RenderQuality q) {
        renderer_->quality = q;
        return Frame();
    };
    const RenderQuality base = RenderQuality::Level(1);
    draw(base);  // the first frame of new objects goes without their shadows
    Texture balanced = draw(base);
    // The balanced quality with one feature switched.
    auto with = [&](bool RenderQuality::*feature, bool on) {
        // Starts from a fresh copy of the base each time, so switches do not add up: a difference
        // from the balanced picture comes from one feature.
        RenderQuality q = base;
        q.*feature = on;
        return draw(q);
    };
    // Also the reference for the shadow measurements below: subtracting it leaves what the shadows
    // took away.
    Texture unshadowed = with(&RenderQuality::shadows, false);
    Texture wideShadows = with(&RenderQuality::wideShadowFilter, true);
    Texture physical = with(&RenderQuality::physicalSpecular, true);
    Texture toneMapped = with(&RenderQuality::toneMapping, true);
    Texture smoothed = with(&RenderQuality::edgeSmoothing, true);
    Texture occluded = with(&RenderQuality::ambientOcclusion, true);
    // Has to be the last frame before the check that Stats() counts no shadow draws, as the counts
    // are those of the latest frame.
    Texture fastest = draw(RenderQuality::Level(0));
    const Vec2 corner(3, kHeight - 3);  // the camera's clear colour, never shaded

    // Shadows: the floor behind the box darkens; the clear colour stays.
    int shadowed = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Vec2 p(x, y);
            if (Luma(PixelAt(unshadowed, p)) - Luma(PixelAt(balanced, p)) > 30) ++shadowed;
        }
    }
    EXPECT_GT(shadowed, 500);
    EXPECT_EQ(Difference(PixelAt(unshadowed, corner), PixelAt(balanced, corner)), 0);

    // The wide filter: more of the shadow's pixels lie between lit and fully dark.
    auto penumbra = [&](const Texture& shot) {
        // Takes two passes over the picture. The first finds the deepest darkening against the
        // unshadowed frame, a negative number; the second counts pixels between 15 and 85 percent
        // of it. With a deepest value of -200 those are the ones between -30 and -170. Without any
        // shadow nothing is counted.
        int lo = 1 << 30;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                lo = std::min(
                    lo, Luma(PixelAt(shot, Vec2(x, y))) - Luma(PixelAt(unshadowed, Vec2(x, y))));
        int count = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                int d = Luma(PixelAt(shot, Vec2(x, y))) - Luma(PixelAt(unshadowed, Vec2(x, y)));
                if (d < 0.15 * lo && d > 0.85 * lo) ++count;
            }
        }
        return count;
    };
    // More than a quarter above: if the balanced picture has 400 such pixels, the wide filter
    // needs over 500.
    EXPECT_GT(penumbra(wideShadows), penumbra(balanced) * 5 / 4)
        << penumbra(wideShadows) << " against " << penumbra(balanced);

    // The microfacet highlight: the metal ball's highlight takes another shape.
    const Vec2 ballAt = ScreenOf(Vec3(1.2f, 0.5f, -0.5f));
    // The point is 0.4 above the centre of a ball of radius 0.5, so the disc covers about 80
    // percent of the outline's radius and stays inside it.
    const float ballRadius = glm::length(ScreenOf(Vec3(1.2f, 0.9f, -0.5f)) - ballAt);
    auto meanChange = [&](const Texture& a, const Texture& b, Vec2 centre, float radius) {
        double sum = 0;
        int n = 0;
        ForDisc(centre, radius, [&](Vec2 p) {
            sum += Difference(PixelAt(a, p), PixelAt(b, p));
            ++n;
        });
        return n ? sum / n : 0.0;
    };
    const Vec2 floorAt = ScreenOf(Vec3(0.5f, 0, -2.5f));
    auto largestChange = [&](const Texture& a, const Texture& b, Vec2 centre, float radius) {
        int most = 0;
        ForDisc(centre, radius,
                [&](Vec2 p) { most = std::max(most, Difference(PixelAt(a, p), PixelAt(b, p))); });
        return most;
    };
    // The largest change is used because a highlight covers few pixels and would hardly move the
    // mean.
    EXPECT_GT(largestChange(physical, balanced, ballAt, ballRadius), 20);
    EXPECT_EQ(Difference(PixelAt(physical, corner), PixelAt(balanced, corner)), 0);

    // Tone mapping changes the shaded picture, not the clear colour.
    EXPECT_GT(meanChange(toneMapped, balanced, floorAt, 20), 4);
    EXPECT_EQ(Difference(PixelAt(toneMapped, corner), PixelAt(balanced, corner)), 0);

    // Edge smoothing blends pixels along the outlines and leaves flat ground alone.
    int smoothedPixels = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (Difference(PixelAt(smoothed, Vec2(x, y)), PixelAt(balanced, Vec2(x, y))) > 6)
                ++smoothedPixels;
        }
    }
    // Bounded on both sides: some outline pixels must change, but fewer than 3840, a twentieth of
    // the picture; otherwise the smoothing would be blurring surfaces too.
    EXPECT_GT(smoothedPixels, 50);
    EXPECT_LT(smoothedPixels, kWidth * kHeight / 20);
    EXPECT_LT(meanChange(smoothed, balanced, floorAt, 10), 1.0);

    // Ambient occlusion darkens the crease where the ball meets the floor, not the open
    // floor.
    const Vec2 contact = ScreenOf(Vec3(1.2f, 0, -0.5f));
    // Looks for the strongest darkening in a small disc round the contact point, as the crease is
    // narrow.
    int darkest = 0;
    ForDisc(contact, 0.3f * ballRadius, [&](Vec2 p) {
        darkest = std::max(darkest, Luma(PixelAt(balanced, p)) - Luma(PixelAt(occluded, p)));
    });
    EXPECT_GT(darkest, 20);
    EXPECT_LT(meanChange(occluded, balanced, floorAt, 10), 1.0);
    EXPECT_EQ(Difference(PixelAt(occluded, corner), PixelAt(balanced, corner)), 0);

    // The fastest quality: no shadow, no highlight on the ball, the same clear colour.
    EXPECT_LT(Difference(PixelAt(fastest, corner), PixelAt(balanced, corner)), 1);
    EXPECT_GT(meanChange(fastest, balanced, ballAt, ballRadius), 8);
    int stillShadowed = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Vec2 p(x, y);
            // Counts pixels that were in shadow at the balanced quality and are not at least 15
            // brighter now. One that goes from 200 to 210 counts as still shadowed, one at 215
            // does not.
            if (Luma(PixelAt(unshadowed, p)) - Luma(PixelAt(balanced, p)) > 30 &&
                Luma(PixelAt(fastest, p)) < Luma(PixelAt(balanced, p)) + 15)
                ++stillShadowed;
        }
    }
    EXPECT_LT(stillShadowed, shadowed / 10);
    EXPECT_EQ(renderer_->Stats().shadowDrawCalls, 0);

    // A lens flare glows where its light is seen, and not once the box hides the light.
    SceneObject& lamp = scene_->CreateObject("Lamp");
    lamp.GetTransform().SetPosition(Vec3(0.2f, 1.6f, 0.5f));
    lamp.AddBehaviour<LensFlare>().brightness = 0.8f;
    const Vec2 lampAt = ScreenOf(Vec3(0.2f, 1.6f, 0.5f));
    Texture flared = draw(base);
    // Comparing the same scene with flares on and off isolates the glow from whatever lies behind
    // the lamp.
    Texture unflared = with(&RenderQuality::lensFlares, false);
    EXPECT_GT(Luma(PixelAt(flared, lampAt)) - Luma(PixelAt(unflared, lampAt)), 60);
    lamp.GetTransform().SetPosition(Vec3(-1, 0.5f, 0.2f));  // inside the box
    const Vec2 hiddenAt = ScreenOf(Vec3(-1, 0.5f, 0.2f));
    Texture hidden = draw(base);
    Texture hiddenOff = with(&RenderQuality::lensFlares, false);
    // The light is now behind the box's front face, so switching flares makes next to no
    // difference.
    EXPECT_LT(Difference(PixelAt(hidden, hiddenAt), PixelAt(hiddenOff, hiddenAt)), 4);
}

}  // namespace
}  // namespace tf
