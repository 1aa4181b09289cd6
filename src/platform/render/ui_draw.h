// What the interface hands the renderer each frame: lists of textured, coloured triangles,
// either over the screen (pixels, origin top-left) or placed in the world (a canvas or a
// 3D text: pixels mapped by a matrix into world space).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/texture.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

struct UiVertex {
    Vec2 position{0};  // pixels; for world lists, units of the list's plane
    Vec2 uv{0};        // (0, 0) is the picture's top-left corner
    Color color{1, 1, 1, 1};
};

struct UiDrawCommand {
    std::shared_ptr<const Texture> texture;  // null: plain white
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    bool clipped = false;
    Vec4 clip{0};  // x, y, width, height in pixels (top-left origin) when clipped
};

struct UiDrawList {
    std::vector<UiVertex> vertices;
    std::vector<std::uint32_t> indices;  // triangles
    std::vector<UiDrawCommand> commands;
    bool worldSpace = false;
    Mat4 localToWorld{1};  // for world lists: plane x right, y down, into world space
    int sortOrder = 0;     // screen lists draw in increasing order
    void Clear() {
        vertices.clear();
        indices.clear();
        commands.clear();
    }
};

// Lists submitted for the current frame; the renderer draws screen lists after the scene
// and its effects, world lists with the scene, then clears the queue.
class UiDrawQueue : public SceneService {
public:
    explicit UiDrawQueue(Scene&) {}
    // How world lists are drawn: "UI/Default" hides them behind nearer scene objects,
    // "UI/Overlay" draws them over the scene (menus floating in head-mounted mode).
    static constexpr std::string_view kDefaultShader = "UI/Default";
    static constexpr std::string_view kOverlayShader = "UI/Overlay";
    std::string worldShader{kDefaultShader};
    // The list must stay alive until the frame is drawn.
    void Submit(const UiDrawList& list) { lists_.push_back(&list); }
    const std::vector<const UiDrawList*>& Lists() const { return lists_; }
    void Clear() { lists_.clear(); }

private:
    std::vector<const UiDrawList*> lists_;
};

}  // namespace tf
