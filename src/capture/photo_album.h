// The photo album on the desktop: photos taken on the HUD go into the player's pictures
// folder under "Tinkerfall", named after the local time, and are never written over; a
// photo is shared by putting its caption and address on the clipboard and showing its
// folder.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

#include "platform/scene/scene.h"

namespace tf {

class DesktopLinks;

// "Screenshot_20250101_090507.png" for 1 January 2025, 09:05:07.
std::string GenerateImageName(const std::tm& local);

// The XDG pictures folder named in `configHome`/user-dirs.dirs ("$HOME/..." or an absolute
// path), else `home`/Pictures.
std::filesystem::path PicturesFolder(const std::filesystem::path& home,
                                     const std::filesystem::path& configHome);
// The album: PicturesFolder of the user's $HOME and $XDG_CONFIG_HOME, + "/Tinkerfall".
std::filesystem::path AlbumFolder();

struct AlbumResult {
    bool ok = false;
    std::filesystem::path file;  // where the photo went
    std::string error;           // what went wrong, for the HUD to show
};

// Moves `source` into `album` (created when missing) under GenerateImageName(now); a name
// already taken gets "_1", "_2", ... before ".png". Across file systems the photo is
// copied and the original deleted. `renameFirst` false goes straight to the copy.
AlbumResult SaveImageToPhotoAlbum(const std::filesystem::path& source,
                                  const std::filesystem::path& album, const std::tm& now,
                                  bool renameFirst = true);

// Puts "caption\nfile:///path" on the clipboard and opens the photo's folder. False when
// the desktop refused either.
bool SharePhoto(DesktopLinks& links, const std::string& caption,
                const std::filesystem::path& photo);

// Where this run's album is: the desktop's (AlbumFolder) in a window; empty, the game's own
// data folder (offscreen runs and tests, which must not touch the player's pictures).
class AlbumLocation : public SceneService {
public:
    explicit AlbumLocation(Scene&) {}
    std::filesystem::path folder;
};

// Gives the level HUDs of this scene (across level loads) their photo album and sharing.
class PhotoAlbumUtils {
public:
    static void Install(Scene& scene);
    // The album folder of this run.
    static std::filesystem::path Folder(Scene& scene);
};

}  // namespace tf
