// Screen capture to a PNG file. The frame is read back at once; encoding and writing the
// file (atomically: temporary name, then rename) run off the frame on a thread of their own,
// and the game polls for the result.
#pragma once

#include <filesystem>
#include <future>
#include <optional>

namespace tf {

class Renderer;

class ScreenCapture {
public:
    ScreenCapture() = default;
    ~ScreenCapture();  // waits for a capture still being written
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // Reads the last drawn frame and starts writing it to `file`. False (with an error line)
    // when nothing has been drawn or a capture is still being written.
    bool Start(Renderer& renderer, const std::filesystem::path& file);
    bool Busy() const;
    // Nothing while busy or idle; then once whether the file was written.
    std::optional<bool> Poll();
    // Waits for the capture under way; false when it failed or none was started.
    bool Wait();

private:
    std::future<bool> writing_;
};

// Reads the last frame and writes it at once; false (with an error line) on failure.
bool CaptureScreenshot(Renderer& renderer, const std::filesystem::path& file);

}  // namespace tf
