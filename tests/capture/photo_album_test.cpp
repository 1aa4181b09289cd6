// The photo album: names from the local time, the pictures folder, saving that never writes
// over a photo, the copy across file systems, and what the desktop is asked to do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "capture/photo_album.h"
#include "platform/display/launcher.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

// Takes the date as people write it and converts it to what std::tm holds: years since 1900 and
// months from 0. January 2025 becomes tm_year 125 and tm_mon 0. The braces set the remaining
// fields to 0.
std::tm At(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

// Every part is padded with zeros to a fixed width, so 9:05:07 becomes 090507 and the names sort
// by time.
TEST(PhotoAlbum, NamesComeFromTheLocalTime) {
    EXPECT_EQ(GenerateImageName(At(2025, 1, 1, 9, 5, 7)), "Screenshot_20250101_090507.png");
    EXPECT_EQ(GenerateImageName(At(2024, 3, 5, 9, 15, 2)), "Screenshot_20240305_091502.png");
    EXPECT_EQ(GenerateImageName(At(2031, 12, 31, 23, 59, 59)), "Screenshot_20311231_235959.png");
}

// A temporary folder plays the user's home, so no test writes to the real pictures or settings.
class AlbumTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        home_ = fs::temp_directory_path() /
                ("tf_album_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_ / ".config");
    }
    void TearDown() override {
        fs::remove_all(home_);
        Log::SetEcho(true);
    }
    // Writes to the same path each time, like a screenshot that replaces the last one. The
    // temporary stream closes at the end of its statement, so the bytes are on disk before the
    // path is handed out.
    fs::path Shot(const std::string& bytes) {
        fs::path p = home_ / "Screenshot.png";
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path home_;
};

// Without a settings file the answer is Pictures below the home folder. With one, $HOME stands for
// the folder passed in, and comments and other keys are passed over. An absolute path is taken as
// it is. Bilder is never created, so the folder need not exist to be returned.
TEST_F(AlbumTest, ThePicturesFolderComesFromTheUserDirsOrTheHomeFolder) {
    EXPECT_EQ(PicturesFolder(home_, home_ / ".config"), home_ / "Pictures");
    std::ofstream(home_ / ".config/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
           "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    EXPECT_EQ(PicturesFolder(home_, home_ / ".config"), home_ / "Bilder");
    // Opening the stream again empties the file, so the earlier entry is gone.
    std::ofstream(home_ / ".config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"/srv/photos\"\n";
    EXPECT_EQ(PicturesFolder(home_, home_ / ".config"), fs::path("/srv/photos"));
}

TEST_F(AlbumTest, SavingMakesTheFolderAndNeverWritesOverAPhoto) {
    const fs::path album = home_ / "Pictures" / "Tinkerfall";
    const std::tm now = At(2025, 1, 1, 9, 5, 7);
    // Runs the same checks with a rename tried first and with the copy used straight away, as both
    // must leave the same files behind.
    for (bool renameFirst : {true, false}) {
        // The album of the previous pass would otherwise push the first name on to a numbered one.
        fs::remove_all(album);
        AlbumResult first = SaveImageToPhotoAlbum(Shot("one"), album, now, renameFirst);
        ASSERT_TRUE(first.ok) << first.error;
        EXPECT_EQ(first.file, album / "Screenshot_20250101_090507.png");
        EXPECT_FALSE(fs::exists(home_ / "Screenshot.png")) << "moved, not copied";
        // A second photo in the same second.
        AlbumResult second = SaveImageToPhotoAlbum(Shot("two"), album, now, renameFirst);
        ASSERT_TRUE(second.ok) << second.error;
        EXPECT_EQ(second.file, album / "Screenshot_20250101_090507_1.png");
        EXPECT_EQ(Read(first.file), "one");
        EXPECT_EQ(Read(second.file), "two");
        // The same screenshot twice: the second time there is nothing to save.
        AlbumResult again = SaveImageToPhotoAlbum(home_ / "Screenshot.png", album, now);
        EXPECT_FALSE(again.ok);
        EXPECT_FALSE(again.error.empty());
    }
}

TEST_F(AlbumTest, AnAlbumThatCannotBeMadeIsAFailureTheHudCanShow) {
    // Pictures is a regular file here, so no folder can be made below it.
    std::ofstream(home_ / "Pictures") << "a file where the folder should be";
    AlbumResult r = SaveImageToPhotoAlbum(Shot("x"), home_ / "Pictures" / "Tinkerfall",
                                          At(2025, 1, 1, 0, 0, 0));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("album"), std::string::npos);
    EXPECT_TRUE(fs::exists(home_ / "Screenshot.png")) << "the photo is kept";
}

// Records the commands instead of starting programs and reports success every time. Entry i of
// inputs is the text handed to the command in entry i of calls, as long as neither list is cleared
// alone.
struct FakeLauncher : Launcher {
    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> inputs;
    bool Run(const std::vector<std::string>& argv, const std::string& input) override {
        calls.push_back(argv);
        inputs.push_back(input);
        return true;
    }
};

TEST(DesktopLinksTest, OnlyWebLinksAreOpenedWithExactlyTheirArguments) {
    Log::SetEcho(false);
    Scene scene;
    DesktopLinks& links = scene.Service<DesktopLinks>();
    auto fake = std::make_unique<FakeLauncher>();
    // The reference is taken before the pointer is moved. The object itself stays at the same
    // address and now belongs to links, so seen is valid as long as links keeps this launcher.
    FakeLauncher& seen = *fake;
    links.launcher = std::move(fake);
    EXPECT_TRUE(links.OpenURL("https://example.org/a"));
    EXPECT_TRUE(links.OpenURL("HTTP://example.org"));
    // Refused are other schemes, a link with nothing after the slashes, spaces and line breaks, a
    // leading dash and an empty text.
    for (const char* bad :
         {"file:///etc/passwd", "javascript:alert(1)", "https://", "ftp://x",
          "https://x.org/; rm -rf ~", "https://x.org/\nsecond", "-https://x", "", "mailto:a@b"}) {
        EXPECT_FALSE(links.OpenURL(bad)) << bad;
    }
    // Two calls for eleven links: a refused one must not reach the launcher at all. The scheme is
    // compared without regard to case, yet the link is passed on unchanged, as one argument of its
    // own.
    ASSERT_EQ(seen.calls.size(), 2u);
    EXPECT_EQ(seen.calls[0], (std::vector<std::string>{"xdg-open", "https://example.org/a"}));
    EXPECT_EQ(seen.calls[1], (std::vector<std::string>{"xdg-open", "HTTP://example.org"}));
    // Sharing: the caption and the photo's address on the clipboard, its folder shown.
    seen.calls.clear();
    EXPECT_TRUE(SharePhoto(links, "Demolished Radio in Tinkerfall 3D",
                           "/home/p/Pictures/Tinkerfall/Screenshot_1.png"));
    ASSERT_EQ(seen.calls.size(), 2u);
    // Only calls was cleared, so inputs still holds the two entries from the links above, and the
    // first entry of the share is at index 2.
    EXPECT_EQ(
        seen.inputs[2],
        "Demolished Radio in Tinkerfall 3D\nfile:///home/p/Pictures/Tinkerfall/Screenshot_1.png");
    EXPECT_EQ(seen.calls[1], (std::vector<std::string>{"xdg-open", "/home/p/Pictures/Tinkerfall"}));
    // Relative paths are refused.
    EXPECT_FALSE(links.OpenPath("relative/folder"));
    Log::SetEcho(true);
}

}  // namespace
}  // namespace tf
