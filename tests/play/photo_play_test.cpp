// The in-level photo through the game's own renderer, drawing offscreen: the HUD steps
// out of the picture, the preview shows what was drawn at the screen's size, and saving
// keeps a copy among the player's photos.
#include <gtest/gtest.h>

#include <unistd.h>
#include "capture/photo_album.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "capture/photo_album.h"
#include "platform/display/egl_surface.h"
#include "platform/render/image_io.h"
#include "platform/render/renderer.h"
#include "platform/render/texture.h"
#include "platform/storage/storage.h"
#include "screens/level_ui.h"
#include "support/pixels.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

// Pixels (of those in the rows from `top`, counted from the picture's top, to `bottom`)
// whose colours differ between `a` and `b`.
int DifferingRows(const Texture& a, const Texture& b, int top, int bottom) {
    return DifferingPixels(a, 0, top, b, 0, top, a.width, bottom - top);
}

class PhotoPlayTest : public SceneFixture {
protected:
    // One surface for the program: the scene's renderer frees its pictures through it, so
    // it goes after every test's scene.
    static void SetUpTestSuite() { surface_ = HeadlessSurface::Create(kWidth, kHeight, &why_); }
    static void TearDownTestSuite() { surface_.reset(); }

    void SetUp() override {
        SceneFixture::SetUp();
        // Never skipped: the tests draw through Mesa, which the game's packages install.
        ASSERT_NE(surface_, nullptr) << "no offscreen OpenGL: " << why_;
        dir_ = fs::path(::testing::TempDir()) / ("tf-photo-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        scene.Service<GameFolders>().folders = ResolveStorageFolders(dir_);
        PhotoAlbumUtils::Install(scene);  // offscreen: the album is the data folder
        renderer_ = &scene.Service<Renderer>();
        renderer_->SetSurface(surface_.get());
        ASSERT_TRUE(renderer_->Drawing());
    }
    void TearDown() override {
        scene.Unload();
        std::error_code ec;
        fs::remove_all(dir_, ec);
        SceneFixture::TearDown();
    }

    static inline std::unique_ptr<HeadlessSurface> surface_;
    static inline std::string why_;
    fs::path dir_;
    Renderer* renderer_ = nullptr;
};

TEST_F(PhotoPlayTest, ThePhotoShowsTheLevelWithoutTheHudAndIsSaved) {
    ASSERT_EQ(LoadLevel(scene, "workbench"), 0);
    RunFor(1);
    LevelUI* hud = scene.FindFirst<LevelUI>();
    ASSERT_NE(hud, nullptr);
    const std::optional<Texture> withHud = renderer_->ReadScreen();
    ASSERT_TRUE(withHud);

    hud->OnScreenshot();
    for (int i = 0; i < 600 && hud->TakingScreenshot(); ++i)
        scene.RunFrame(kFrameStep);
    ASSERT_FALSE(hud->TakingScreenshot());
    ASSERT_TRUE(hud->ScreenshotTexture()) << LoggedUnexpectedErrors();
    const Texture photo = *hud->ScreenshotTexture();  // the preview goes once saved
    ASSERT_EQ(photo.width, kWidth);
    ASSERT_EQ(photo.height, kHeight);
    const std::optional<Texture> file = LoadImageFile(dir_ / "cache" / "Screenshot.png");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->pixels, photo.pixels) << "the preview is the file";

    // The top and bottom bars of the HUD are gone from the picture; the model between them
    // is as it was drawn.
    const int band = kHeight / 8;
    EXPECT_GT(DifferingRows(photo, *withHud, 0, band) +
                  DifferingRows(photo, *withHud, kHeight - band, kHeight),
              kWidth / 4);
    EXPECT_LT(DifferingRows(photo, *withHud, kHeight * 3 / 8, kHeight * 5 / 8), kWidth / 8);

    hud->OnScreenshotSave();
    RunFor(0.1);
    int photos = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "data")) {
        EXPECT_EQ(entry.path().filename().string().rfind("Screenshot_", 0), 0u) << entry.path();
        const std::optional<Texture> saved = LoadImageFile(entry.path());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->pixels, photo.pixels);
        ++photos;
    }
    EXPECT_EQ(photos, 1);
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

}  // namespace
}  // namespace tf
