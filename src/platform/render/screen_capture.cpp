/*
 * A capture has two halves: Start copies the frame out of the renderer on the calling thread, then
 * a task on a second thread encodes and writes it. The one future is the whole state: invalid is
 * idle, valid but not ready is writing, ready is a result waiting. Poll and Wait take that result,
 * which makes the object idle again.
 */
#include "platform/render/screen_capture.h"

#include <chrono>

#include "platform/render/image_io.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"

namespace tf {

ScreenCapture::~ScreenCapture() {
    if (writing_.valid()) writing_.wait();
}

bool ScreenCapture::Start(Renderer& renderer, const std::filesystem::path& file) {
    if (Busy()) {
        Log::Error("Screen capture: still writing the last one; " + file.string() + " not taken");
        return false;
    }
    std::optional<Texture> frame = renderer.ReadScreen();
    if (!frame) {
        Log::Error("Screen capture: no frame has been drawn; " + file.string() + " not written");
        return false;
    }
    // The task holds the pixels and its own copy of the path, so neither argument has to outlive
    // Start. A finished result that was not collected is replaced here.
    writing_ = std::async(std::launch::async, [picture = std::move(*frame), file] {
        return WritePngFile(file, picture);
    });
    return true;
}

bool ScreenCapture::Busy() const {
    return writing_.valid() &&
           writing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

std::optional<bool> ScreenCapture::Poll() {
    if (!writing_.valid() || Busy()) return std::nullopt;
    return writing_.get();
}

bool ScreenCapture::Wait() {
    if (!writing_.valid()) return false;
    return writing_.get();
}

bool CaptureScreenshot(Renderer& renderer, const std::filesystem::path& file) {
    ScreenCapture capture;
    return capture.Start(renderer, file) && capture.Wait();
}

}  // namespace tf
