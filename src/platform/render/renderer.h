// Drawing the scene: mesh renderers seen by every switched-on camera, lit by the scene's
// lights, then post-render effects, then the interface. The Renderer is a scene service
// (scene.Service<Renderer>()) that draws in the Draw stage of every frame onto the surface
// it was given; without a surface it draws nothing but still empties the interface queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/render_surface.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/render_texture.h"
#include "platform/render/texture.h"
#include "platform/render/texture_loader.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

// Draws its object's mesh (SceneObject::SharedMesh) with one material per submesh; a
// submesh past the last material uses the last one. Level authors who need no material
// file give `shader`, `color` (and optionally `texture`, `smoothness`, `metallic`,
// `emission`): renderers with no `materials` get a material made from these, shared with
// every renderer of the scene that asks for the same. On an object with a ModelMaterial
// (a glTF mesh), `modelMaterials` draws each submesh with the model's own look instead,
// keeping `shader` and `emission`.
class MeshRenderer : public Behaviour {
public:
    std::vector<AssetRef<Material>> materials;
    std::string shader = "Lit";
    Color color{1, 1, 1, 1};
    AssetRef<Texture> texture;
    float smoothness = 0.5f;
    float metallic = 0;
    Color emission{0, 0, 0, 1};
    bool castShadows = true;
    bool receiveShadows = true;
    bool modelMaterials = true;

    static void Reflect(TypeBuilder& t);

    // Slots in use: the materials, or the one made from the shortcuts.
    std::size_t MaterialCount() const;
    // The material of a slot as shared with others; null when the slot does not exist. The
    // shortcut material is made on first call when `materials` is empty.
    std::shared_ptr<const Material> SharedMaterial(std::size_t slot = 0) const;
    // Replaces a slot (one past the end appends); other slots keep their state. A slot
    // further out is refused with an error line.
    void SetSharedMaterial(std::shared_ptr<const Material> material, std::size_t slot = 0);
    // This renderer's own copy of the slot, made on first call and kept for later calls;
    // changing it leaves every other renderer alone. Null (with an error line) when the
    // slot does not exist.
    Material* MutableMaterial(std::size_t slot = 0);
    // World-space box around the mesh; empty (zero extents at the object) without a mesh.
    Bounds WorldBounds() const;

private:
    void EnsureMaterials() const;
    // The private copies made by MutableMaterial, by slot; a clone starts with none and so
    // shares its original's materials until it writes them.
    std::vector<std::shared_ptr<Material>> own_;
};

// A full-screen pass over the finished picture of the screen cameras. The fragment source
// is GLSL 3.30 defining `vec4 Effect(vec2 uv)`; it may sample `_MainTex` (the picture so
// far) and read `_TexelSize` (1 / size in pixels) and `_Time` (game seconds). The colours
// and floats of `properties` arrive as uniforms of the same names (vec4 and float).
struct PostEffect {
    std::string name;
    std::string fragmentSource;
    Material properties{"Unlit"};
    bool enabled = true;

    // The built-in effects: "Grayscale" (_Amount 0 to 1), "Vignette" (_Amount, _Color),
    // "Invert". Nothing for any other name (with an error line).
    static std::optional<PostEffect> BuiltIn(std::string_view name);
};

// The selection glow, drawn over the main camera's picture before the image effects:
// the listed renderers in flat colours into a full-size pre-pass picture, a half-size copy
// of it blurred, and the blur added where the pre-pass is empty, so that a glowing object
// gets a soft halo around its outline and its own pixels stay as they were. The game
// rebuilds `draws` every frame.
struct GlowDraw {
    Ref<MeshRenderer> renderer;  // a destroyed one is left out
    Color color;
};

struct GlowLayer {
    bool enabled = false;
    float intensity = 2;  // how bright the halo is added
    int blurPasses = 4;   // pairs of horizontal and vertical blur passes
    std::vector<GlowDraw> draws;
};

// Counts of the last drawn frame.
struct RenderStats {
    int drawCalls = 0;        // every draw command sent, shadows and interface included
    int shadowDrawCalls = 0;  // those of them that drew the shadow map
    int batches = 0;          // mesh draws (each may draw many instances)
    int instances = 0;        // mesh renderers' submeshes drawn
    int culled = 0;           // mesh renderers outside every camera's view
    int triangles = 0;
    int cameras = 0;
    int uiLists = 0;
    int glowDraws = 0;  // submeshes drawn into the glow's pre-pass
    // The glow's pre-pass picture this frame, in pixels; 0 when the glow did not run.
    int glowWidth = 0;
    int glowHeight = 0;
    std::uint64_t frames = 0;  // frames drawn since the surface was set
};

// How much shading the renderer does. Each step costs more on a slow card (a software
// rasteriser above all); the settings' quality levels pick one of Level(0..2).
struct RenderQuality {
    // Every light per pixel with its highlight; off: the first directional light and the
    // ambient only, without highlights (what a headless play needs, at a fraction).
    bool perPixelLights = true;
    bool shadows = true;  // the sun's shadow map
    // Soft shadows sampled over a wide filtered kernel (25 lookups) for penumbra-like edges;
    // off: 9 lookups close together.
    bool wideShadowFilter = false;
    // Highlights of a microfacet (GGX) model with energy-balanced diffuse; off: a
    // normalised Blinn-Phong lobe.
    bool physicalSpecular = false;
    // Filmic tone mapping of the linear light and an exact sRGB curve; off: gamma 2.2.
    bool toneMapping = false;
    float exposure = 1.0f;  // with tone mapping
    // Edges smoothed over the finished picture when the frame is not multisampled (a
    // software rasteriser never is).
    bool edgeSmoothing = false;
    // Screen-space ambient occlusion: creases, corners and contact with the table darken.
    bool ambientOcclusion = false;
    bool lensFlares = true;  // the glow and ghosts of LensFlare behaviours

    // 0: fastest, 1: balanced (the default), 2: best.
    static RenderQuality Level(int level);
    // The shader variant these settings need.
    unsigned ShaderKey() const;
};

class Renderer : public SceneService {
public:
    explicit Renderer(Scene& scene);
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The surface to draw on, or null to draw nothing. It must stay alive until it is
    // replaced or the renderer goes; the renderer's pictures on the graphics card are freed
    // while it is still current. Sets the Display's size and density each frame.
    void SetSurface(RenderSurface* surface);
    RenderSurface* Surface() const { return surface_; }
    // True when frames are drawn: a surface is set and its graphics context started.
    bool Drawing() const;

    // Effects run in list order over the screen cameras' picture, before screen interface.
    void AddPostEffect(PostEffect effect);
    std::vector<PostEffect>& PostEffects() { return postEffects_; }

    // The graphics card and driver drawn with, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)
    // (OpenGL 4.5 (Core Profile) Mesa 22.3.6)"; empty while not drawing.
    std::string DeviceName() const;

    // Samples per pixel for smoothing edges (1 = off; the card may offer fewer, and software
    // rasterisers get 1).
    int antiAliasing = 4;
    int shadowMapSize = 2048;  // pixels on a side
    RenderQuality quality = RenderQuality::Level(1);
    GlowLayer glow;
    // Off: the screen's interface (HUD, buttons, menus) is left out of the picture, for
    // pictures of the scene alone; it still takes input.
    bool drawScreenInterface = true;

    const RenderStats& Stats() const { return stats_; }

    // The last drawn frame as seen on screen (rows from the top); nothing before the first
    // frame or without a surface.
    std::optional<Texture> ReadScreen();
    // What cameras last drew into the render texture; nothing when none has yet.
    std::optional<Texture> ReadRenderTexture(const RenderTexture& target);

    // Draws a frame now, outside the frame loop (the Draw stage calls this).
    void Draw();
    // Waits until the graphics card has finished every frame sent so far (for timing).
    void Finish();

    struct Backend;  // the graphics card side, in the .cpp files

private:
    Scene& scene_;
    RenderSurface* surface_ = nullptr;
    std::unique_ptr<Backend> backend_;
    std::vector<PostEffect> postEffects_;
    RenderStats stats_;
};

}  // namespace tf
