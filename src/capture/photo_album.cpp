/*
 * Finds the player's pictures folder and moves screenshots into an album there without replacing a
 * file. Install puts two callbacks into the scene's PhotoSharingHook; the save callback takes the
 * local time and the folder of this run and calls SaveImageToPhotoAlbum, which tries a hard link
 * first and a copy second, under one candidate name after another. The original is deleted only
 * once the photo exists under its new name. Failures come back as text in the result and are
 * logged.
 */
#include "capture/photo_album.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/display/launcher.h"
#include "platform/scene/log.h"
#include "screens/level_ui.h"

namespace tf {

namespace fs = std::filesystem;

// std::tm counts years from 1900 and months from 0, so January 2025 arrives as 125 and 0 and is
// written as 202501.
std::string GenerateImageName(const std::tm& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Screenshot_%d%02d%02d_%02d%02d%02d.png", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buffer;
}

// The first usable entry wins; one with a relative path is passed over and reading goes on. A
// missing file simply yields no lines, which leads to the default at the end.
fs::path PicturesFolder(const fs::path& home, const fs::path& configHome) {
    std::ifstream in(configHome / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_PICTURES_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        // The size test keeps a lone quote, which is both front and back, from making size() - 2
        // wrap around.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Six characters are cut, slash included: "$HOME/Bilder" leaves "Bilder". With a leading
        // slash the path would be absolute and replace `home` when joined.
        if (value.rfind("$HOME/", 0) == 0) return home / value.substr(6);
        if (value == "$HOME") break;  // the home folder itself is no pictures folder
        if (!value.empty() && value[0] == '/') return fs::path(value);
    }
    return home / "Pictures";
}

// An unset or empty HOME falls back to the temporary folder, and an XDG_CONFIG_HOME that is not
// absolute is ignored in favour of .config.
fs::path AlbumFolder() {
    const char* home = std::getenv("HOME");
    const fs::path homePath = home && *home ? fs::path(home) : fs::temp_directory_path();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path configPath =
        config && config[0] == '/' ? fs::path(config) : homePath / ".config";
    return PicturesFolder(homePath, configPath) / "Tinkerfall";
}

namespace {

// Copies into a file that must not exist yet (O_EXCL), then deletes the original.
bool CopyThenDelete(const fs::path& from, const fs::path& to, std::string& error) {
    // The source is opened first, so an unreadable photo leaves no empty file in the album.
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        error = "cannot read " + from.string();
        return false;
    }
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + to.string() + ": " + std::strerror(errno);
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    // The last read comes up short and ends the loop, but its bytes are still written: 150000
    // bytes go out as 65536, 65536 and 18928.
    while (ok && in) {
        in.read(buffer, sizeof buffer);
        std::streamsize n = in.gcount();
        const char* p = buffer;
        // write may take fewer bytes than it was given, so the rest is offered again.
        while (ok && n > 0) {
            ssize_t w = ::write(fd, p, static_cast<std::size_t>(n));
            if (w <= 0) ok = false;
            p += w;
            n -= w;
        }
    }
    // The data must have reached the disk before the original goes, and close can still report a
    // late write error.
    if (::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        error = "cannot write " + to.string();
        ::unlink(to.c_str());
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

}  // namespace

AlbumResult SaveImageToPhotoAlbum(const fs::path& source, const fs::path& album, const std::tm& now,
                                  bool renameFirst) {
    AlbumResult result;
    std::error_code ec;
    if (!fs::exists(source, ec)) {
        result.error = "no photo to save at " + source.string();
        Log::Error("Photo not saved: " + result.error);
        return result;
    }
    // The error code is not looked at here, because the check that follows decides: an album that
    // already exists is fine, a plain file of that name is not.
    fs::create_directories(album, ec);
    if (!fs::is_directory(album, ec)) {
        result.error = "cannot make the album folder " + album.string();
        Log::Error("Photo not saved: " + result.error);
        return result;
    }
    const std::string name = GenerateImageName(now);
    const std::string stem = name.substr(0, name.size() - 4);
    // The tries are the plain name and then "_1" to "_999".
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path dest =
            album / (attempt == 0 ? name : stem + "_" + std::to_string(attempt) + ".png");
        // A hard link never replaces: it fails when the name is taken.
        if (renameFirst && ::link(source.c_str(), dest.c_str()) == 0) {
            ::unlink(source.c_str());
            result.ok = true;
            result.file = dest;
            break;
        }
        if (renameFirst && errno == EEXIST) continue;
        // Another file system (or no hard links there): copy, never over an existing file.
        std::string error;
        if (CopyThenDelete(source, dest, error)) {
            result.ok = true;
            result.file = dest;
            break;
        }
        // If the name was taken, the next number is tried; any other failure would repeat for
        // every name, so it ends the loop with its message.
        if (fs::exists(dest, ec)) continue;
        result.error = error;
        break;
    }
    if (result.ok) {
        Log::Trace("Screenshot saved to " + result.file.string());
    } else {
        // An empty message here means that all the names were taken.
        if (result.error.empty()) result.error = "no free name in " + album.string();
        Log::Error("Photo not saved: " + result.error);
    }
    return result;
}

// Both steps are carried out before the results are combined, so a refused clipboard does not keep
// the folder from opening.
bool SharePhoto(DesktopLinks& links, const std::string& caption, const fs::path& photo) {
    const bool copied = links.CopyToClipboard(caption + "\nfile://" + photo.string());
    const bool shown = links.OpenPath(photo.parent_path().string());
    return copied && shown;
}

fs::path PhotoAlbumUtils::Folder(Scene& scene) {
    const AlbumLocation* where = scene.FindService<AlbumLocation>();
    if (where && !where->folder.empty()) return where->folder;
    return scene.Service<GameFolders>().folders.data;
}

// The callbacks hold the scene by reference and must not be called after it is gone. The folder is
// looked up at each save, so an AlbumLocation filled in after Install still counts.
void PhotoAlbumUtils::Install(Scene& scene) {
    PhotoSharingHook& hook = scene.Service<PhotoSharingHook>();
    hook.saveToAlbum = [&scene](const fs::path& screenshot) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        AlbumResult r = SaveImageToPhotoAlbum(screenshot, Folder(scene), local);
        return PhotoSaveStatus{r.ok, r.file, r.error};
    };
    hook.share = [&scene](const std::string& caption, const fs::path& photo) {
        return SharePhoto(scene.Service<DesktopLinks>(), caption, photo);
    };
}

}  // namespace tf
