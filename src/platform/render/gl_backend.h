// The renderer's graphics-card side, shared by its files: OpenGL 3.3 core through libepoxy.
// Internal to the renderer; nothing outside src/platform/render/ includes this.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "platform/render/camera.h"
#include "platform/render/render_settings.h"
#include "platform/render/renderer.h"
#include "platform/render/ui_draw.h"

namespace tf {

namespace gl {

inline constexpr int kMaxLights = 8;

// A colour as the shaders light it: linear, without alpha.
Vec3 Linear(Color c);

// A linked program and the locations of its uniforms, looked up once by name.
struct Program {
    GLuint id = 0;
    std::unordered_map<std::string, GLint> locations;

    bool Build(const std::string& vertex, const std::string& fragment, const std::string& label);
    void Release();
    GLint Loc(const std::string& name) {
        auto it = locations.find(name);
        if (it != locations.end()) return it->second;
        GLint l = glGetUniformLocation(id, name.c_str());
        locations.emplace(name, l);
        return l;
    }
    void Set(const std::string& n, int v) { glUniform1i(Loc(n), v); }
    void Set(const std::string& n, float v) { glUniform1f(Loc(n), v); }
    void Set(const std::string& n, Vec2 v) { glUniform2f(Loc(n), v.x, v.y); }
    void Set(const std::string& n, Vec3 v) { glUniform3f(Loc(n), v.x, v.y, v.z); }
    void Set(const std::string& n, Vec4 v) { glUniform4f(Loc(n), v.x, v.y, v.z, v.w); }
    void Set(const std::string& n, const Mat4& m) {
        glUniformMatrix4fv(Loc(n), 1, GL_FALSE, glm::value_ptr(m));
    }
};

// A framebuffer with a colour picture and a depth buffer.
struct Target {
    GLuint fbo = 0;
    GLuint color = 0;  // texture, or renderbuffer when multisampled
    GLuint depth = 0;  // texture, or renderbuffer when multisampled
    int width = 0;
    int height = 0;
    int samples = 1;

    void Release();
    // (Re)makes the storage when the size or sampling changed; false when incomplete.
    bool Ensure(int w, int h, int wantSamples, bool withDepth);
};

// The pixels of a single-sampled target, rows from the top; none for a multisampled one.
std::optional<Texture> ReadTarget(const Target& t, std::string name);

// What is known of a mesh on the card; refreshed when its data looks different.
struct GpuMesh {
    std::weak_ptr<const Mesh> source;
    GLuint vao = 0, vbo = 0, ibo = 0;
    struct Range {
        GLsizei first = 0;
        GLsizei count = 0;
    };
    std::vector<Range> submeshes;
    Vec3 boundsMin{0}, boundsMax{0};
    std::uint64_t fingerprint = 0;
    bool valid = false;

    void Release() {
        if (vao) glDeleteVertexArrays(1, &vao);
        if (vbo) glDeleteBuffers(1, &vbo);
        if (ibo) glDeleteBuffers(1, &ibo);
        vao = vbo = ibo = 0;
    }
};

struct GpuTexture {
    std::weak_ptr<const Texture> source;
    GLuint id = 0;
    std::uint64_t version = ~0ull;
};

struct GpuRenderTexture {
    std::weak_ptr<RenderTexture> source;
    Target target;
    bool drawn = false;
};

// A vertex of the sprite program: interface lists and particles.
struct SpriteVertex {
    float x, y, z, u, v, r, g, b, a;
};

// Per-instance data as the mesh program reads it.
struct Instance {
    float model[16];
    float normal[9];
};

// The six planes of a view-projection matrix, pointing inwards.
struct Frustum {
    Vec4 planes[6];
    explicit Frustum(const Mat4& m) {
        Mat4 t = glm::transpose(m);
        planes[0] = t[3] + t[0];
        planes[1] = t[3] - t[0];
        planes[2] = t[3] + t[1];
        planes[3] = t[3] - t[1];
        planes[4] = t[3] + t[2];
        planes[5] = t[3] - t[2];
    }
    bool Sees(Vec3 lo, Vec3 hi) const {
        for (const Vec4& p : planes) {
            Vec3 v(p.x >= 0 ? hi.x : lo.x, p.y >= 0 ? hi.y : lo.y, p.z >= 0 ? hi.z : lo.z);
            if (p.x * v.x + p.y * v.y + p.z * v.z + p.w < 0) return false;
        }
        return true;
    }
};

enum class Pass { Opaque, Transparent };

// A mesh renderer as gathered for this frame.
struct Item {
    const MeshRenderer* renderer;
    GpuMesh* mesh;
    Mat4 model;
    Vec3 lo, hi;  // world bounds
    int layer;
    bool mirrored;
    std::uint32_t firstMaterial;  // into Backend::materials, one per submesh
};

// One submesh of one item with its material, for sorting into batches.
struct DrawRef {
    const Material* material;
    std::uint32_t item;
    std::uint32_t submesh;
    float distance;
};

// How a material's shader name draws.
struct ShaderLook {
    bool lit = true;
    bool fog = true;
    bool transparent = false;
    bool emissive = false;
    bool water = false;
};

ShaderLook LookOf(const Material& m);

}  // namespace gl

struct Renderer::Backend {
    using Program = gl::Program;
    using Target = gl::Target;
    using GpuMesh = gl::GpuMesh;
    using GpuTexture = gl::GpuTexture;
    using GpuRenderTexture = gl::GpuRenderTexture;
    static constexpr int kMaxLights = gl::kMaxLights;

    bool ok = false;
    Program depth, sky, sprite, fxaa, ambientOcclusion, flare;
    Program glowFlat, glowBlur, glowComposite;
    // The glow's pictures: the flat-colour pre-pass at the frame's size, the blurred copy
    // and the blur's scratch at half of it. Remade (the old ones freed) when the size
    // changes, freed while the frame is too small for them.
    Target glowPre, glowBlurred, glowTemp;
    GLuint flareVao = 0, flareVbo = 0;
    // The mesh program in each variant the qualities asked for, by RenderQuality::ShaderKey.
    std::unordered_map<unsigned, Program> meshVariants;
    Program* meshProgram = nullptr;  // this frame's variant
    RenderQuality quality;
    std::unordered_map<std::string, Program> postPrograms;  // by effect source
    GLuint emptyVao = 0;
    GLuint instanceVbo = 0;
    std::size_t instanceCapacity = 0;
    GLuint spriteVao = 0, spriteVbo = 0, spriteIbo = 0;
    GLuint whiteTexture = 0;
    // Particles without a picture of their own: a soft round spot (white, fading out to
    // the edge), so that fire and smoke read as puffs rather than squares.
    std::shared_ptr<const Texture> softParticle;
    Target frame, msaa, post[2];
    GLuint shadowFbo = 0, shadowTexture = 0;
    int shadowSize = 0;
    std::unordered_map<const Mesh*, GpuMesh> meshes;
    std::unordered_map<const Texture*, GpuTexture> textures;
    std::unordered_map<const RenderTexture*, GpuRenderTexture> renderTextures;
    int sampleLimit = 1;
    std::string deviceName;
    bool drewFrame = false;

    // Per-frame scratch, kept to reuse its memory.
    std::vector<gl::Item> items;
    std::vector<const Material*> materials;
    std::vector<std::shared_ptr<const Material>> materialHolds;
    std::vector<gl::DrawRef> refs;
    std::vector<gl::Instance> instances;
    std::vector<gl::SpriteVertex> spriteVertices;
    std::vector<std::uint32_t> spriteIndices;

    // The lights of this frame.
    struct LightSet {
        int count = 0;
        Vec4 pos[kMaxLights];
        Vec4 color[kMaxLights];
        Vec4 spot[kMaxLights];
        Vec2 cone[kMaxLights];
        int shadowLight = -1;
        bool soft = false;
        float strength = 1;
        Vec3 sunDirection{0};
        Vec3 sunColor{0};
        Mat4 shadowMatrix{1};
        float shadowTexelWorld = 0;  // metres per shadow-map texel
    } lights;

    RenderStats* stats = nullptr;
    float time = 0;  // game seconds of this frame, for moving water

    // The projector of this frame (the first switched-on one).
    struct ProjectorSet {
        bool on = false;
        Mat4 worldToBox{1};
        Vec4 st{1, 1, 0, 0};
        Vec3 color{0};
        Vec3 direction{0, 0, 1};
        std::shared_ptr<const Texture> texture;
    } projector;
    void GatherProjector(Scene& scene);

    // Life (gl_renderer.cpp).
    bool Start();
    // Makes this frame's quality current: its mesh program variant (built on first use).
    bool UseQuality(const RenderQuality& q);
    void Release();
    void DrawCamera(Camera& camera, const Target& target, Scene& scene,
                    const RenderSettings& settings, const UiDrawQueue* ui);

    // Resources on the card (gl_resources.cpp).
    GpuMesh* MeshFor(const std::shared_ptr<const Mesh>& m);
    GLuint TextureFor(const std::shared_ptr<const Texture>& t);
    GpuRenderTexture* RenderTextureFor(const std::shared_ptr<RenderTexture>& rt);
    GLuint TextureOf(const TextureSlot* slot);
    void Purge();
    void UploadInstances();
    void BindInstances(std::size_t first);

    // What this frame draws (gl_gather.cpp).
    void Gather(Scene& scene);
    void GatherLights(Scene& scene, const RenderSettings& settings, Camera* mainCamera);

    // The sun's shadow (gl_shadow.cpp).
    void EnsureShadowMap(int size);
    void DrawShadowMap(const RenderSettings& settings, Camera* mainCamera);

    // The background (gl_sky.cpp).
    void DrawSky(const Camera& camera, const RenderSettings& settings);

    // Meshes with their materials (gl_materials.cpp).
    void DrawItems(gl::Pass pass, const Camera& camera, const RenderSettings& settings,
                   const gl::Frustum& frustum);
    void SetMaterial(const Material& m, const gl::ShaderLook& look);

    // Interface lists and particles (gl_sprites.cpp).
    void UploadSprites(const std::vector<std::uint32_t>& indices, const Mat4& matrix);
    void DrawUiList(const UiDrawList& list, const Mat4& matrix, int screenHeight, bool world);
    void DrawParticles(Scene& scene, const Camera& camera);

    // Image effects on the finished picture (gl_post.cpp).
    void RunPostEffects(std::vector<PostEffect>& effects, float time);
    // Smooths the frame's edges in place (when it was drawn with one sample).
    void SmoothEdges();
    // The lens flares seen by the main camera, added over the frame.
    void DrawLensFlares(Scene& scene, const Camera& camera);
    // The selection glow over the main camera's picture (gl_glow.cpp).
    void DrawGlow(const GlowLayer& glow, const Camera& camera);
    void ReleaseGlow();
    // Darkens creases and corners of the frame from its depth (when drawn with one sample).
    void OccludeAmbient(const Camera& camera);
};

}  // namespace tf
