// The renderer's graphics-card side: OpenGL 3.3 core through libepoxy.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/display/display.h"
#include "platform/render/camera.h"
#include "platform/render/gl_shaders.h"
#include "platform/render/light.h"
#include "platform/render/particles.h"
#include "platform/render/render_settings.h"
#include "platform/render/renderer.h"
#include "platform/render/ui_draw.h"
#include "platform/scene/log.h"

namespace tf {

namespace {

constexpr int kMaxLights = 8;

Vec3 Linear(Color c) {
    return Vec3(std::pow(std::max(c.r, 0.0f), 2.2f), std::pow(std::max(c.g, 0.0f), 2.2f),
                std::pow(std::max(c.b, 0.0f), 2.2f));
}

GLuint CompileShader(GLenum kind, const std::string& source, const std::string& label) {
    GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        Log::Error("Renderer: shader " + label + " does not compile: " + log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// A linked program and the locations of its uniforms, looked up once by name.
struct Program {
    GLuint id = 0;
    std::unordered_map<std::string, GLint> locations;

    bool Build(const std::string& vertex, const std::string& fragment, const std::string& label) {
        GLuint vs = CompileShader(GL_VERTEX_SHADER, vertex, label);
        GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragment, label);
        if (!vs || !fs) {
            if (vs) glDeleteShader(vs);
            if (fs) glDeleteShader(fs);
            return false;
        }
        id = glCreateProgram();
        glAttachShader(id, vs);
        glAttachShader(id, fs);
        glLinkProgram(id);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(id, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetProgramInfoLog(id, sizeof log, nullptr, log);
            Log::Error("Renderer: program " + label + " does not link: " + log);
            glDeleteProgram(id);
            id = 0;
            return false;
        }
        return true;
    }
    void Release() {
        if (id) glDeleteProgram(id);
        id = 0;
        locations.clear();
    }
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
    GLuint depth = 0;  // renderbuffer
    int width = 0;
    int height = 0;
    int samples = 1;

    void Release() {
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (color && samples > 1) glDeleteRenderbuffers(1, &color);
        if (color && samples <= 1) glDeleteTextures(1, &color);
        if (depth) glDeleteRenderbuffers(1, &depth);
        *this = {};
    }
    // (Re)makes the storage when the size or sampling changed; false when incomplete.
    bool Ensure(int w, int h, int wantSamples, bool withDepth) {
        if (fbo && w == width && h == height && wantSamples == samples) return true;
        Release();
        width = w;
        height = h;
        samples = wantSamples;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        if (samples > 1) {
            glGenRenderbuffers(1, &color);
            glBindRenderbuffer(GL_RENDERBUFFER, color);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        } else {
            glGenTextures(1, &color);
            glBindTexture(GL_TEXTURE_2D, color);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        }
        if (withDepth) {
            glGenRenderbuffers(1, &depth);
            glBindRenderbuffer(GL_RENDERBUFFER, depth);
            if (samples > 1) {
                glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w,
                                                 h);
            } else {
                glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
            }
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      depth);
        }
        bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (!complete) Release();
        return complete;
    }
};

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

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

// A cheap look at a mesh that changes when it is written through MutableMesh, rebuilt or
// resized, and usually when its vertices move.
std::uint64_t Fingerprint(const Mesh& m) {
    std::uint64_t h = Mix(m.positions.size(), reinterpret_cast<std::uintptr_t>(m.positions.data()));
    h = Mix(h, m.version);
    h = Mix(h, m.normals.size());
    h = Mix(h, m.uv.size());
    h = Mix(h, m.colors.size());
    h = Mix(h, m.submeshes.size());
    for (const SubMesh& s : m.submeshes) {
        h = Mix(h, s.indices.size());
        h = Mix(h, reinterpret_cast<std::uintptr_t>(s.indices.data()));
    }
    std::size_t n = m.positions.size();
    std::size_t step = std::max<std::size_t>(1, n / 16);
    for (std::size_t i = 0; i < n; i += step) {
        std::uint32_t bits[3];
        std::memcpy(bits, &m.positions[i], sizeof bits);
        h = Mix(h, (std::uint64_t{bits[0]} << 32) ^ bits[1] ^ (std::uint64_t{bits[2]} << 16));
    }
    return h;
}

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
    std::uint32_t firstMaterial;  // into Frame::materials, one per submesh
};

// One submesh of one item with its material, for sorting into batches.
struct DrawRef {
    const Material* material;
    std::uint32_t item;
    std::uint32_t submesh;
    float distance;
};

struct ShaderLook {
    bool lit = true;
    bool fog = true;
    bool transparent = false;
    bool emissive = false;
};

ShaderLook LookOf(const Material& m) {
    const std::string& s = m.Shader();
    ShaderLook l;
    if (s == "LitTransparent") l.transparent = true;
    if (s == "Unlit") l.lit = false;
    if (s == "UI") {
        l.lit = false;
        l.fog = false;
        l.transparent = true;
    }
    if (s == "Emissive") l.emissive = true;
    return l;
}

}  // namespace

struct Renderer::Backend {
    bool ok = false;
    Program mesh, depth, sky, sprite;
    std::unordered_map<std::string, Program> postPrograms;  // by effect source
    GLuint emptyVao = 0;
    GLuint instanceVbo = 0;
    std::size_t instanceCapacity = 0;
    GLuint spriteVao = 0, spriteVbo = 0, spriteIbo = 0;
    GLuint whiteTexture = 0;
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
    std::vector<Item> items;
    std::vector<const Material*> materials;
    std::vector<std::shared_ptr<const Material>> materialHolds;
    std::vector<DrawRef> refs;
    std::vector<Instance> instances;
    std::vector<SpriteVertex> spriteVertices;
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

    bool Start();
    void Release();
    GpuMesh* MeshFor(const std::shared_ptr<const Mesh>& m);
    GLuint TextureFor(const std::shared_ptr<const Texture>& t);
    GpuRenderTexture* RenderTextureFor(const std::shared_ptr<RenderTexture>& rt);
    GLuint TextureOf(const TextureSlot* slot);
    void Purge();
    void UploadInstances();
    void BindInstances(std::size_t first);
    void Gather(Scene& scene);
    void GatherLights(Scene& scene, const RenderSettings& settings, Camera* mainCamera);
    void DrawShadowMap(const RenderSettings& settings, Camera* mainCamera);
    void DrawCamera(Camera& camera, const Target& target, Scene& scene,
                    const RenderSettings& settings, const UiDrawQueue* ui);
    void DrawSky(const Camera& camera, const RenderSettings& settings);
    void DrawItems(Pass pass, const Camera& camera, const RenderSettings& settings,
                   const Frustum& frustum);
    void SetMaterial(const Material& m, const ShaderLook& look);
    void UploadSprites(const std::vector<std::uint32_t>& indices, const Mat4& matrix);
    void DrawUiList(const UiDrawList& list, const Mat4& matrix, int screenHeight, bool world);
    void DrawParticles(Scene& scene, const Camera& camera);
    void RunPostEffects(std::vector<PostEffect>& effects, float time);
};

bool Renderer::Backend::Start() {
    ok = mesh.Build(gl_shaders::kMeshVertex, gl_shaders::kMeshFragment, "mesh") &&
         depth.Build(gl_shaders::kDepthVertex, gl_shaders::kDepthFragment, "depth") &&
         sky.Build(gl_shaders::kFullScreenVertex, gl_shaders::kSkyFragment, "sky") &&
         sprite.Build(gl_shaders::kSpriteVertex, gl_shaders::kSpriteFragment, "sprite");
    if (!ok) return false;
    glGenVertexArrays(1, &emptyVao);
    glGenBuffers(1, &instanceVbo);
    glGenVertexArrays(1, &spriteVao);
    glGenBuffers(1, &spriteVbo);
    glGenBuffers(1, &spriteIbo);
    glGenTextures(1, &whiteTexture);
    glBindTexture(GL_TEXTURE_2D, whiteTexture);
    const std::uint8_t white[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GLint samples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &samples);
    sampleLimit = std::max(1, samples);
    const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    deviceName =
        std::string(name ? name : "unknown") + " (OpenGL " + (version ? version : "?") + ")";
    // Software rasterisers take many times longer per sample; their frames stay unsmoothed.
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "SwiftShader"}) {
        if (deviceName.find(software) != std::string::npos) sampleLimit = 1;
    }
    mesh.Set("uMainTex", 0);
    glUseProgram(mesh.id);
    mesh.Set("uMainTex", 0);
    mesh.Set("uShadowMap", 1);
    glUseProgram(sprite.id);
    sprite.Set("uTexture", 0);
    glUseProgram(0);
    return true;
}

void Renderer::Backend::Release() {
    for (auto& [k, m] : meshes)
        m.Release();
    meshes.clear();
    for (auto& [k, t] : textures)
        glDeleteTextures(1, &t.id);
    textures.clear();
    for (auto& [k, r] : renderTextures)
        r.target.Release();
    renderTextures.clear();
    for (auto& [k, p] : postPrograms)
        p.Release();
    postPrograms.clear();
    mesh.Release();
    depth.Release();
    sky.Release();
    sprite.Release();
    frame.Release();
    msaa.Release();
    post[0].Release();
    post[1].Release();
    if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
    if (shadowTexture) glDeleteTextures(1, &shadowTexture);
    shadowFbo = shadowTexture = 0;
    GLuint buffers[] = {instanceVbo, spriteVbo, spriteIbo};
    glDeleteBuffers(3, buffers);
    GLuint vaos[] = {emptyVao, spriteVao};
    glDeleteVertexArrays(2, vaos);
    if (whiteTexture) glDeleteTextures(1, &whiteTexture);
    ok = false;
}

GpuMesh* Renderer::Backend::MeshFor(const std::shared_ptr<const Mesh>& m) {
    GpuMesh& g = meshes[m.get()];
    if (g.source.lock() != m) {  // new, or an old entry whose mesh went and whose address came back
        g.Release();
        g = GpuMesh{};
        g.source = m;
    }
    std::uint64_t fp = Fingerprint(*m);
    if (g.vao && fp == g.fingerprint) return g.valid ? &g : nullptr;
    g.fingerprint = fp;
    std::string why;
    g.valid = m->Validate(&why);
    if (!g.valid) {
        Log::Error("Renderer: mesh \"" + m->name + "\" is not drawn: " + why);
        if (!g.vao) glGenVertexArrays(1, &g.vao);  // remembers that it was seen
        return nullptr;
    }
    std::size_t n = m->VertexCount();
    std::vector<float> vertices(n * 12);
    for (std::size_t i = 0; i < n; ++i) {
        float* v = &vertices[i * 12];
        Vec3 p = m->positions[i];
        Vec3 nn = m->normals.empty() ? Vec3(0, 1, 0) : m->normals[i];
        Vec2 uv = m->uv.empty() ? Vec2(0) : m->uv[i];
        Color c = m->colors.empty() ? Color{1, 1, 1, 1} : m->colors[i];
        float data[12] = {p.x, p.y, p.z, nn.x, nn.y, nn.z, uv.x, uv.y, c.r, c.g, c.b, c.a};
        std::memcpy(v, data, sizeof data);
    }
    std::vector<std::uint32_t> indices;
    g.submeshes.clear();
    for (const SubMesh& s : m->submeshes) {
        g.submeshes.push_back(
            {static_cast<GLsizei>(indices.size()), static_cast<GLsizei>(s.indices.size() / 3 * 3)});
        indices.insert(indices.end(), s.indices.begin(), s.indices.end());
    }
    Bounds b = m->Bounds();
    g.boundsMin = b.Min();
    g.boundsMax = b.Max();
    if (!g.vao) glGenVertexArrays(1, &g.vao);
    if (!g.vbo) glGenBuffers(1, &g.vbo);
    if (!g.ibo) glGenBuffers(1, &g.ibo);
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                 vertices.data(), GL_STATIC_DRAW);
    const GLsizei stride = 12 * sizeof(float);
    const int sizes[4] = {3, 3, 2, 4};
    std::size_t offset = 0;
    for (int a = 0; a < 4; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offset * sizeof(float)));
        offset += sizes[a];
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    // The instance attributes read the shared instance buffer; BindInstances points them.
    for (int a = 5; a < 12; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
    }
    glBindVertexArray(0);
    return &g;
}

GLuint Renderer::Backend::TextureFor(const std::shared_ptr<const Texture>& t) {
    if (!t) return whiteTexture;
    GpuTexture& g = textures[t.get()];
    if (g.source.lock() != t) {
        if (g.id) glDeleteTextures(1, &g.id);
        g = GpuTexture{};
        g.source = t;
    }
    if (g.id && g.version == t->version) return g.id;
    g.version = t->version;
    if (t->width <= 0 || t->height <= 0 ||
        t->pixels.size() != static_cast<std::size_t>(t->width) * t->height * 4) {
        Log::Error("Renderer: texture \"" + t->name + "\" has no valid pixels; drawn white");
        if (g.id) glDeleteTextures(1, &g.id);
        g.id = 0;
        return whiteTexture;
    }
    if (!g.id) glGenTextures(1, &g.id);
    glBindTexture(GL_TEXTURE_2D, g.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rows are stored from the top; the card counts them from the bottom, so v = 0 is the
    // picture's bottom row as the meshes expect.
    std::vector<std::uint8_t> flipped(t->pixels.size());
    std::size_t row = static_cast<std::size_t>(t->width) * 4;
    for (int y = 0; y < t->height; ++y) {
        std::memcpy(&flipped[y * row], &t->pixels[(t->height - 1 - y) * row], row);
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 flipped.data());
    bool nearest = t->filter == Texture::Filter::Nearest;
    if (t->mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    t->mipmaps ? (nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR)
                               : (nearest ? GL_NEAREST : GL_LINEAR));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    GLint wrap = t->repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    return g.id;
}

GpuRenderTexture* Renderer::Backend::RenderTextureFor(const std::shared_ptr<RenderTexture>& rt) {
    GpuRenderTexture& g = renderTextures[rt.get()];
    if (g.source.lock() != rt) {
        g.target.Release();
        g = GpuRenderTexture{};
        g.source = rt;
    }
    int w = std::clamp(rt->width, 1, 8192), h = std::clamp(rt->height, 1, 8192);
    if (!g.target.Ensure(w, h, 1, true)) {
        Log::Error("Renderer: render texture \"" + rt->name + "\" could not be made");
        return nullptr;
    }
    return &g;
}

GLuint Renderer::Backend::TextureOf(const TextureSlot* slot) {
    if (!slot) return whiteTexture;
    if (slot->renderTexture) {
        GpuRenderTexture* g = RenderTextureFor(slot->renderTexture);
        return g ? g->target.color : whiteTexture;
    }
    return TextureFor(slot->texture);
}

void Renderer::Backend::Purge() {
    for (auto it = meshes.begin(); it != meshes.end();) {
        if (it->second.source.expired()) {
            it->second.Release();
            it = meshes.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = textures.begin(); it != textures.end();) {
        if (it->second.source.expired()) {
            glDeleteTextures(1, &it->second.id);
            it = textures.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = renderTextures.begin(); it != renderTextures.end();) {
        if (it->second.source.expired()) {
            it->second.target.Release();
            it = renderTextures.erase(it);
        } else {
            ++it;
        }
    }
}

void Renderer::Backend::UploadInstances() {
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    std::size_t bytes = instances.size() * sizeof(Instance);
    if (bytes > instanceCapacity) {
        instanceCapacity = std::max(bytes, instanceCapacity * 2);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceCapacity), nullptr,
                     GL_STREAM_DRAW);
    } else {
        // Orphans the old storage so that draws still reading it need not wait.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceCapacity), nullptr,
                     GL_STREAM_DRAW);
    }
    if (bytes)
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), instances.data());
}

void Renderer::Backend::BindInstances(std::size_t first) {
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    const GLsizei stride = sizeof(Instance);
    std::size_t base = first * sizeof(Instance);
    for (int c = 0; c < 4; ++c) {
        glVertexAttribPointer(5 + c, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(base + c * 4 * sizeof(float)));
    }
    for (int c = 0; c < 3; ++c) {
        glVertexAttribPointer(9 + c, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(base + (16 + c * 3) * sizeof(float)));
    }
}

void Renderer::Backend::Gather(Scene& scene) {
    items.clear();
    materials.clear();
    materialHolds.clear();
    for (MeshRenderer* r : scene.FindAll<MeshRenderer>()) {
        if (!r->Enabled()) continue;
        const std::shared_ptr<const Mesh>& m = r->Owner().SharedMesh();
        if (!m || m->submeshes.empty()) continue;
        GpuMesh* g = MeshFor(m);
        if (!g) continue;
        const Mat4& model = r->GetTransform().LocalToWorld();
        Item it{};
        it.renderer = r;
        it.mesh = g;
        it.model = model;
        Vec3 c = (g->boundsMin + g->boundsMax) * 0.5f;
        Vec3 e = (g->boundsMax - g->boundsMin) * 0.5f;
        Vec3 wc = Vec3(model * Vec4(c, 1));
        Vec3 we(0);
        for (int a = 0; a < 3; ++a) {
            we[a] = std::abs(model[0][a]) * e.x + std::abs(model[1][a]) * e.y +
                    std::abs(model[2][a]) * e.z;
        }
        it.lo = wc - we;
        it.hi = wc + we;
        it.layer = r->Owner().Layer();
        it.mirrored = glm::determinant(glm::mat3(model)) < 0;
        it.firstMaterial = static_cast<std::uint32_t>(materials.size());
        std::size_t count = r->MaterialCount();
        for (std::size_t s = 0; s < g->submeshes.size(); ++s) {
            std::shared_ptr<const Material> mat =
                r->SharedMaterial(std::min(s, count > 0 ? count - 1 : 0));
            materials.push_back(mat.get());
            materialHolds.push_back(std::move(mat));
        }
        items.push_back(it);
    }
}

void Renderer::Backend::GatherLights(Scene& scene, const RenderSettings& settings,
                                     Camera* mainCamera) {
    lights = LightSet{};
    std::vector<Light*> all = scene.FindAll<Light>();
    std::erase_if(all, [](Light* l) { return !l->Enabled() || l->intensity <= 0; });
    // Directional lights first: they light everything.
    std::stable_sort(all.begin(), all.end(), [](const Light* a, const Light* b) {
        return (a->type == LightType::Directional) > (b->type == LightType::Directional);
    });
    // Among the rest, those nearest the main camera.
    if (mainCamera) {
        Vec3 eye = mainCamera->GetTransform().Position();
        auto firstLocal = std::find_if(all.begin(), all.end(), [](const Light* l) {
            return l->type != LightType::Directional;
        });
        std::stable_sort(firstLocal, all.end(), [&](const Light* a, const Light* b) {
            return glm::length(a->GetTransform().Position() - eye) - a->range <
                   glm::length(b->GetTransform().Position() - eye) - b->range;
        });
    }
    for (Light* l : all) {
        if (lights.count == kMaxLights) break;
        int i = lights.count++;
        const Transform& t = l->GetTransform();
        Vec3 forward = t.Forward();
        Vec3 color = Linear(l->color) * l->intensity;
        if (l->type == LightType::Directional) {
            lights.pos[i] = Vec4(-forward, 0);
            if (lights.sunColor == Vec3(0)) {
                lights.sunDirection = -forward;
                lights.sunColor = Vec3(l->color.r, l->color.g, l->color.b) * l->intensity;
            }
            if (lights.shadowLight < 0 && l->shadows != LightShadows::None) {
                lights.shadowLight = i;
                lights.soft = l->shadows == LightShadows::Soft;
                lights.strength = Clamp01(l->shadowStrength);
            }
        } else {
            lights.pos[i] = Vec4(t.Position(), l->type == LightType::Point ? 1 : 2);
        }
        lights.color[i] = Vec4(color, std::max(l->range, 0.001f));
        lights.spot[i] = Vec4(forward, 0);
        float half = Clamp(l->spotAngle, 1, 179) * 0.5f * kDegToRad;
        lights.cone[i] = Vec2(std::cos(half), std::cos(half * 0.8f));
    }
    (void)settings;
}

void Renderer::Backend::DrawShadowMap(const RenderSettings& settings, Camera* mainCamera) {
    if (lights.shadowLight < 0) return;
    Vec3 toLight = Vec3(lights.pos[lights.shadowLight]);
    // The casters' box, cut down to the part of the view where shadows are drawn.
    Vec3 lo(1e30f), hi(-1e30f);
    bool any = false;
    for (const Item& it : items) {
        if (!it.renderer->castShadows) continue;
        lo = glm::min(lo, it.lo);
        hi = glm::max(hi, it.hi);
        any = true;
    }
    if (!any) {
        lights.shadowLight = -1;
        return;
    }
    Vec3 castersLo = lo, castersHi = hi;
    if (mainCamera) {
        float reach = std::min(mainCamera->farClipPlane, std::max(settings.shadowDistance, 1.0f));
        Vec3 vlo(1e30f), vhi(-1e30f);
        for (float z : {mainCamera->nearClipPlane, reach}) {
            for (float x : {0.0f, 1.0f}) {
                for (float y : {0.0f, 1.0f}) {
                    Vec3 p = mainCamera->ViewportToWorldPoint(Vec3(x, y, z));
                    vlo = glm::min(vlo, p);
                    vhi = glm::max(vhi, p);
                }
            }
        }
        lo = glm::max(lo, vlo);
        hi = glm::min(hi, vhi);
        if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) {
            lo = castersLo;
            hi = castersHi;
        }
    }
    Vec3 center = (lo + hi) * 0.5f;
    float radius = std::max(glm::length(hi - lo) * 0.5f, 0.01f);
    Vec3 up = std::abs(toLight.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    Mat4 view = glm::lookAt(center + toLight * radius, center, up);
    // Depth covers every caster, also those outside the shadowed box that throw into it.
    float zNear = 1e30f, zFar = -1e30f;
    for (int i = 0; i < 8; ++i) {
        Vec3 corner((i & 1) ? castersHi.x : castersLo.x, (i & 2) ? castersHi.y : castersLo.y,
                    (i & 4) ? castersHi.z : castersLo.z);
        float d = -(view * Vec4(corner, 1)).z;
        zNear = std::min(zNear, d);
        zFar = std::max(zFar, d);
    }
    zNear = std::min(zNear, 0.0f) - 0.5f;
    zFar = std::max(zFar, 2 * radius) + 0.5f;
    // Snapped to whole shadow-map texels so that the edges do not crawl as the view moves.
    float texel = 2 * radius / static_cast<float>(shadowSize);
    Vec4 origin = view * Vec4(0, 0, 0, 1);
    Vec2 shift(std::fmod(origin.x, texel), std::fmod(origin.y, texel));
    Mat4 proj = glm::ortho(-radius - shift.x, radius - shift.x, -radius - shift.y, radius - shift.y,
                           zNear, zFar);
    lights.shadowMatrix = proj * view;
    lights.shadowTexelWorld = texel;

    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glViewport(0, 0, shadowSize, shadowSize);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.0f);
    glUseProgram(depth.id);
    depth.Set("uViewProj", lights.shadowMatrix);
    Frustum frustum(lights.shadowMatrix);
    // Batched by mesh and submesh; the material does not matter for depth.
    refs.clear();
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        if (!it.renderer->castShadows || !frustum.Sees(it.lo, it.hi)) continue;
        for (std::uint32_t s = 0; s < it.mesh->submeshes.size(); ++s) {
            const Material* m = materials[it.firstMaterial + s];
            if (m && LookOf(*m).transparent) continue;
            refs.push_back({nullptr, i, s, 0});
        }
    }
    std::sort(refs.begin(), refs.end(), [&](const DrawRef& a, const DrawRef& b) {
        const GpuMesh* ma = items[a.item].mesh;
        const GpuMesh* mb = items[b.item].mesh;
        return ma != mb ? ma < mb : a.submesh < b.submesh;
    });
    instances.clear();
    for (const DrawRef& r : refs) {
        Instance in{};
        std::memcpy(in.model, glm::value_ptr(items[r.item].model), sizeof in.model);
        instances.push_back(in);
    }
    UploadInstances();
    for (std::size_t i = 0; i < refs.size();) {
        std::size_t j = i + 1;
        const GpuMesh* m = items[refs[i].item].mesh;
        while (j < refs.size() && items[refs[j].item].mesh == m &&
               refs[j].submesh == refs[i].submesh)
            ++j;
        const GpuMesh::Range& range = m->submeshes[refs[i].submesh];
        glBindVertexArray(m->vao);
        BindInstances(i);
        glDrawElementsInstanced(GL_TRIANGLES, range.count, GL_UNSIGNED_INT,
                                reinterpret_cast<const void*>(range.first * sizeof(std::uint32_t)),
                                static_cast<GLsizei>(j - i));
        ++stats->drawCalls;
        ++stats->shadowDrawCalls;
        i = j;
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_CULL_FACE);
}

void Renderer::Backend::DrawSky(const Camera& camera, const RenderSettings& settings) {
    glUseProgram(sky.id);
    sky.Set("uInverseViewProj", glm::inverse(camera.ViewProjectionMatrix()));
    sky.Set("uCameraPos", camera.GetTransform().Position());
    auto rgb = [](Color c) { return Vec3(c.r, c.g, c.b); };
    sky.Set("uTop", rgb(settings.skyTopColor));
    sky.Set("uHorizon", rgb(settings.skyHorizonColor));
    sky.Set("uGround", rgb(settings.skyGroundColor));
    sky.Set("uSunDirection", lights.sunDirection);
    sky.Set("uSunColor", lights.sunColor);
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats->drawCalls;
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}

void Renderer::Backend::SetMaterial(const Material& m, const ShaderLook& look) {
    Color c = m.MainColor();
    Vec3 lc = Linear(c);
    mesh.Set("uColor", Vec4(lc, c.a));
    const TextureSlot* main = m.GetTexture(material_props::kMainTex);
    Vec2 scale = main ? main->scale : Vec2(1);
    Vec2 offset = main ? main->offset : Vec2(0);
    mesh.Set("uMainTexST", Vec4(scale, offset));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, TextureOf(main));
    Vec3 emission(0);
    if (look.emissive) {
        emission = Linear(m.GetColor(material_props::kEmissionColor, c));
    } else if (m.IsKeywordEnabled(material_props::kEmissionKeyword)) {
        emission = Linear(m.GetColor(material_props::kEmissionColor, Color{0, 0, 0, 1}));
    }
    mesh.Set("uEmission", emission);
    mesh.Set("uSmoothness", m.GetFloat(material_props::kGlossiness, 0.5f));
    mesh.Set("uMetallic", Clamp01(m.GetFloat(material_props::kMetallic, 0)));
    mesh.Set("uLit", look.lit ? 1 : 0);
    mesh.Set("uFog", look.fog ? 1 : 0);
}

void Renderer::Backend::DrawItems(Pass pass, const Camera& camera, const RenderSettings& settings,
                                  const Frustum& frustum) {
    refs.clear();
    Vec3 eye = camera.GetTransform().Position();
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        if (it.layer >= 0 && it.layer < 32 && !(camera.cullingMask & (1u << it.layer))) continue;
        if (!frustum.Sees(it.lo, it.hi)) {
            if (pass == Pass::Opaque) ++stats->culled;
            continue;
        }
        for (std::uint32_t s = 0; s < it.mesh->submeshes.size(); ++s) {
            const Material* m = materials[it.firstMaterial + s];
            if (!m) continue;
            if (LookOf(*m).transparent != (pass == Pass::Transparent)) continue;
            float d = glm::length((it.lo + it.hi) * 0.5f - eye);
            refs.push_back({m, i, s, d});
        }
    }
    if (refs.empty()) return;
    auto key = [&](const DrawRef& r) {
        const Item& it = items[r.item];
        return std::make_tuple(r.material, it.mesh, r.submesh, it.mirrored,
                               it.renderer->receiveShadows);
    };
    if (pass == Pass::Opaque) {
        std::sort(refs.begin(), refs.end(),
                  [&](const DrawRef& a, const DrawRef& b) { return key(a) < key(b); });
    } else {
        std::stable_sort(refs.begin(), refs.end(), [](const DrawRef& a, const DrawRef& b) {
            if (a.material->renderQueue != b.material->renderQueue)
                return a.material->renderQueue < b.material->renderQueue;
            return a.distance > b.distance;
        });
    }
    instances.clear();
    for (const DrawRef& r : refs) {
        const Item& it = items[r.item];
        Instance in;
        std::memcpy(in.model, glm::value_ptr(it.model), sizeof in.model);
        glm::mat3 n = glm::transpose(glm::inverse(glm::mat3(it.model)));
        std::memcpy(in.normal, glm::value_ptr(n), sizeof in.normal);
        instances.push_back(in);
    }
    UploadInstances();

    glUseProgram(mesh.id);
    mesh.Set("uViewProj", camera.ViewProjectionMatrix());
    mesh.Set("uCameraPos", eye);
    mesh.Set("uLightCount", lights.count);
    glUniform4fv(mesh.Loc("uLightPos"), kMaxLights, glm::value_ptr(lights.pos[0]));
    glUniform4fv(mesh.Loc("uLightColor"), kMaxLights, glm::value_ptr(lights.color[0]));
    glUniform4fv(mesh.Loc("uLightSpot"), kMaxLights, glm::value_ptr(lights.spot[0]));
    glUniform2fv(mesh.Loc("uLightCone"), kMaxLights, glm::value_ptr(lights.cone[0]));
    mesh.Set("uAmbientSky", Linear(settings.ambientSkyColor) * settings.ambientIntensity);
    mesh.Set("uAmbientGround", Linear(settings.ambientGroundColor) * settings.ambientIntensity);
    mesh.Set("uShadowLight", lights.shadowLight);
    mesh.Set("uShadowMatrix", lights.shadowMatrix);
    mesh.Set("uShadowStrength", lights.strength);
    mesh.Set("uShadowSoft", lights.soft ? 1 : 0);
    mesh.Set("uShadowTexel", 1.0f / static_cast<float>(std::max(shadowSize, 1)));
    // Pushing the looked-up point out by two shadow-map texels keeps lit surfaces from
    // shadowing themselves.
    mesh.Set("uShadowNormalOffset", 2 * lights.shadowTexelWorld);
    int fogMode = settings.fog ? static_cast<int>(settings.fogMode) + 1 : 0;
    mesh.Set("uFogMode", fogMode);
    mesh.Set("uFogColor", Linear(settings.fogColor));
    mesh.Set("uFogParams",
             Vec3(settings.fogDensity, settings.fogStartDistance, settings.fogEndDistance));
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    glActiveTexture(GL_TEXTURE0);

    if (pass == Pass::Transparent) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
    }
    const Material* boundMaterial = nullptr;
    int boundReceive = -1;
    for (std::size_t i = 0; i < refs.size();) {
        std::size_t j = i + 1;
        while (j < refs.size() && key(refs[j]) == key(refs[i]))
            ++j;
        const DrawRef& r = refs[i];
        const Item& it = items[r.item];
        if (r.material != boundMaterial) {
            SetMaterial(*r.material, LookOf(*r.material));
            boundMaterial = r.material;
        }
        int receive = it.renderer->receiveShadows ? 1 : 0;
        if (receive != boundReceive) {
            mesh.Set("uReceiveShadows", receive);
            boundReceive = receive;
        }
        glFrontFace(it.mirrored ? GL_CCW : GL_CW);
        if (pass == Pass::Transparent) glDisable(GL_CULL_FACE);
        const GpuMesh::Range& range = it.mesh->submeshes[r.submesh];
        glBindVertexArray(it.mesh->vao);
        BindInstances(i);
        GLsizei count = static_cast<GLsizei>(j - i);
        glDrawElementsInstanced(GL_TRIANGLES, range.count, GL_UNSIGNED_INT,
                                reinterpret_cast<const void*>(range.first * sizeof(std::uint32_t)),
                                count);
        ++stats->drawCalls;
        ++stats->batches;
        stats->instances += count;
        stats->triangles += range.count / 3 * count;
        i = j;
    }
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    if (pass == Pass::Transparent) {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
}

void Renderer::Backend::DrawUiList(const UiDrawList& list, const Mat4& matrix, int screenHeight,
                                   bool world) {
    if (list.indices.empty() || list.vertices.empty()) return;
    spriteVertices.clear();
    // Interface uv count rows from the picture's top; the card's from its bottom.
    for (const UiVertex& u : list.vertices) {
        spriteVertices.push_back({u.position.x, u.position.y, 0, u.uv.x, 1 - u.uv.y, u.color.r,
                                  u.color.g, u.color.b, u.color.a});
    }
    UploadSprites(list.indices, matrix);
    glActiveTexture(GL_TEXTURE0);
    for (const UiDrawCommand& c : list.commands) {
        if (c.indexCount == 0 ||
            static_cast<std::size_t>(c.firstIndex) + c.indexCount > list.indices.size())
            continue;
        if (c.clipped && !world) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(static_cast<GLint>(c.clip.x),
                      static_cast<GLint>(screenHeight - c.clip.y - c.clip.w),
                      static_cast<GLsizei>(std::max(c.clip.z, 0.0f)),
                      static_cast<GLsizei>(std::max(c.clip.w, 0.0f)));
        } else if (!world) {
            glDisable(GL_SCISSOR_TEST);
        }
        glBindTexture(GL_TEXTURE_2D, TextureFor(c.texture));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(c.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(c.firstIndex * sizeof(std::uint32_t)));
        ++stats->drawCalls;
    }
    if (!world) glDisable(GL_SCISSOR_TEST);
}

void Renderer::Backend::UploadSprites(const std::vector<std::uint32_t>& indices,
                                      const Mat4& matrix) {
    glBindVertexArray(spriteVao);
    glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
    glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(spriteVertices.size() * sizeof(SpriteVertex)),
                 spriteVertices.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, spriteIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STREAM_DRAW);
    const GLsizei stride = sizeof(SpriteVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(5 * sizeof(float)));
    glUseProgram(sprite.id);
    sprite.Set("uMatrix", matrix);
}

void Renderer::Backend::DrawParticles(Scene& scene, const Camera& camera) {
    std::vector<ParticleSystem*> systems = scene.FindAll<ParticleSystem>();
    if (systems.empty()) return;
    const Transform& view = camera.GetTransform();
    Vec3 right = view.Right(), up = view.Up(), eye = view.Position();
    Frustum frustum(camera.ViewProjectionMatrix());
    // Systems far from the camera first; within a system, far particles first.
    std::vector<std::pair<float, ParticleSystem*>> order;
    for (ParticleSystem* ps : systems) {
        if (!ps->Enabled() || ps->Particles().empty()) continue;
        int layer = ps->Owner().Layer();
        if (layer >= 0 && layer < 32 && !(camera.cullingMask & (1u << layer))) continue;
        order.emplace_back(glm::length(ps->GetTransform().Position() - eye), ps);
    }
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    std::vector<std::pair<float, const Particle*>> sorted;
    for (const auto& [distance, ps] : order) {
        sorted.clear();
        for (const Particle& p : ps->Particles()) {
            Vec3 reach(p.size);
            if (!frustum.Sees(p.position - reach, p.position + reach)) continue;
            sorted.emplace_back(glm::dot(p.position - eye, view.Forward()), &p);
        }
        if (sorted.empty()) continue;
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        spriteVertices.clear();
        spriteIndices.clear();
        for (const auto& [depth, p] : sorted) {
            float c = std::cos(p->rotation * kDegToRad), s = std::sin(p->rotation * kDegToRad);
            Vec3 r = (right * c + up * s) * (p->size * 0.5f);
            Vec3 u = (up * c - right * s) * (p->size * 0.5f);
            auto base = static_cast<std::uint32_t>(spriteVertices.size());
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& k : corners) {
                Vec3 v = p->position + r * k[0] + u * k[1];
                spriteVertices.push_back({v.x, v.y, v.z, k[0] * 0.5f + 0.5f, k[1] * 0.5f + 0.5f,
                                          p->color.r, p->color.g, p->color.b, p->color.a});
            }
            for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
                spriteIndices.push_back(base + i);
        }
        glBlendFunc(GL_SRC_ALPHA, ps->additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        UploadSprites(spriteIndices, camera.ViewProjectionMatrix());
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, TextureFor(ps->texture));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(spriteIndices.size()), GL_UNSIGNED_INT,
                       nullptr);
        ++stats->drawCalls;
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
}

void Renderer::Backend::DrawCamera(Camera& camera, const Target& target, Scene& scene,
                                   const RenderSettings& settings, const UiDrawQueue* ui) {
    Vec4 r = camera.PixelRect();
    GLint x = static_cast<GLint>(std::floor(r.x)), y = static_cast<GLint>(std::floor(r.y));
    GLsizei w = static_cast<GLsizei>(std::round(r.z)), h = static_cast<GLsizei>(std::round(r.w));
    if (w <= 0 || h <= 0) return;
    ++stats->cameras;
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(x, y, w, h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glDepthMask(GL_TRUE);
    switch (camera.clearFlags) {
        case CameraClear::SolidColor: {
            Color c = camera.backgroundColor;
            glClearColor(c.r, c.g, c.b, c.a);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            break;
        }
        case CameraClear::Skybox:
            glClear(GL_DEPTH_BUFFER_BIT);
            DrawSky(camera, settings);
            break;
        case CameraClear::Depth:
            glClear(GL_DEPTH_BUFFER_BIT);
            break;
        case CameraClear::Nothing:
            break;
    }
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    Frustum frustum(camera.ViewProjectionMatrix());
    DrawItems(Pass::Opaque, camera, settings, frustum);
    DrawItems(Pass::Transparent, camera, settings, frustum);
    DrawParticles(scene, camera);
    if (ui) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        for (const UiDrawList* list : ui->Lists()) {
            if (!list->worldSpace) continue;
            DrawUiList(*list, camera.ViewProjectionMatrix() * list->localToWorld, 0, true);
            ++stats->uiLists;
        }
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
    }
}

void Renderer::Backend::RunPostEffects(std::vector<PostEffect>& effects, float time) {
    std::vector<PostEffect*> active;
    for (PostEffect& e : effects) {
        if (e.enabled) active.push_back(&e);
    }
    if (active.empty()) return;
    for (Target& p : post) {
        if (!p.Ensure(frame.width, frame.height, 1, false)) return;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, post[0].fbo);
    glBlitFramebuffer(0, 0, frame.width, frame.height, 0, 0, frame.width, frame.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    int source = 0;
    for (PostEffect* e : active) {
        auto [it, made] = postPrograms.try_emplace(e->fragmentSource);
        Program& p = it->second;
        if (made) {
            std::string fs =
                std::string(gl_shaders::kPostHeader) + e->fragmentSource + gl_shaders::kPostMain;
            if (!p.Build(gl_shaders::kFullScreenVertex, fs, "post effect " + e->name)) {
                e->enabled = false;  // reported once; the picture passes through unchanged
                continue;
            }
        }
        if (!p.id) continue;
        glBindFramebuffer(GL_FRAMEBUFFER, post[1 - source].fbo);
        glViewport(0, 0, frame.width, frame.height);
        glUseProgram(p.id);
        p.Set("_MainTex", 0);
        p.Set("_TexelSize", Vec2(1.0f / frame.width, 1.0f / frame.height));
        p.Set("_Time", time);
        // Every colour and float of the effect's properties, by name.
        for (const auto& [name, c] : e->properties.Colors()) {
            if (GLint loc = p.Loc(name); loc >= 0) glUniform4f(loc, c.r, c.g, c.b, c.a);
        }
        for (const auto& [name, f] : e->properties.Floats()) {
            if (GLint loc = p.Loc(name); loc >= 0) glUniform1f(loc, f);
        }
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, post[source].color);
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats->drawCalls;
        source = 1 - source;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, post[source].fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame.fbo);
    glBlitFramebuffer(0, 0, frame.width, frame.height, 0, 0, frame.width, frame.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_DEPTH_TEST);
}

// ---- Renderer ----------------------------------------------------------------------

Renderer::Renderer(Scene& scene) : scene_(scene) {
    scene.AddStage(Scene::Stage::Draw, [this](float) { Draw(); });
}

Renderer::~Renderer() {
    SetSurface(nullptr);
}

void Renderer::SetSurface(RenderSurface* surface) {
    if (backend_ && surface_ && surface_->MakeCurrent()) backend_->Release();
    backend_.reset();
    surface_ = surface;
    stats_ = RenderStats{};
    if (!surface_) return;
    if (!surface_->MakeCurrent()) {
        Log::Error("Renderer: the surface's graphics context cannot be made current");
        surface_ = nullptr;
        return;
    }
    Display& display = scene_.Service<Display>();
    display.width = std::max(surface_->Width(), 1);
    display.height = std::max(surface_->Height(), 1);
    display.dpi = surface_->Dpi();
    backend_ = std::make_unique<Backend>();
    if (!backend_->Start()) {
        Log::Error("Renderer: the built-in shaders do not build; drawing nothing");
        backend_->Release();
        backend_.reset();
        surface_ = nullptr;
    }
}

bool Renderer::Drawing() const {
    return surface_ && backend_ && backend_->ok;
}

std::string Renderer::DeviceName() const {
    return Drawing() ? backend_->deviceName : std::string();
}

void Renderer::AddPostEffect(PostEffect effect) {
    postEffects_.push_back(std::move(effect));
}

void Renderer::Draw() {
    UiDrawQueue* ui = scene_.FindService<UiDrawQueue>();
    if (!Drawing() || !surface_->MakeCurrent()) {
        if (ui) ui->Clear();
        return;
    }
    Backend& b = *backend_;
    RenderStats frameStats;
    frameStats.frames = stats_.frames + 1;
    b.stats = &frameStats;
    Display& display = scene_.Service<Display>();
    int width = std::max(surface_->Width(), 1), height = std::max(surface_->Height(), 1);
    display.width = width;
    display.height = height;
    display.dpi = surface_->Dpi();
    const RenderSettings& settings = scene_.Service<RenderSettings>();

    int samples = std::clamp(antiAliasing, 1, b.sampleLimit);
    if (!b.frame.Ensure(width, height, 1, true)) {
        Log::Error("Renderer: the frame picture cannot be made");
        if (ui) ui->Clear();
        return;
    }
    if (samples > 1 && !b.msaa.Ensure(width, height, samples, true)) samples = 1;
    if (samples <= 1) b.msaa.Release();
    const Target& sceneTarget = samples > 1 ? b.msaa : b.frame;

    int wantShadow = std::clamp(shadowMapSize, 64, 8192);
    if (b.shadowSize != wantShadow) {
        if (b.shadowFbo) glDeleteFramebuffers(1, &b.shadowFbo);
        if (b.shadowTexture) glDeleteTextures(1, &b.shadowTexture);
        b.shadowSize = wantShadow;
        glGenTextures(1, &b.shadowTexture);
        glBindTexture(GL_TEXTURE_2D, b.shadowTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, wantShadow, wantShadow, 0,
                     GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glGenFramebuffers(1, &b.shadowFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, b.shadowFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, b.shadowTexture,
                               0);
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }

    b.Purge();
    b.Gather(scene_);
    std::vector<Camera*> cameras = Camera::AllCameras(scene_);
    Camera* mainCamera = Camera::Main(scene_);
    b.GatherLights(scene_, settings, mainCamera);
    b.DrawShadowMap(settings, mainCamera);

    // Cameras that draw into render textures go first, so that the screen shows this
    // frame's pictures.
    for (Camera* c : cameras) {
        if (!c->targetTexture) continue;
        if (GpuRenderTexture* rt = b.RenderTextureFor(c->targetTexture)) {
            b.DrawCamera(*c, rt->target, scene_, settings, ui);
            rt->drawn = true;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, sceneTarget.fbo);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (Camera* c : cameras) {
        if (!c->targetTexture) b.DrawCamera(*c, sceneTarget, scene_, settings, ui);
    }
    if (samples > 1) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, b.msaa.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, b.frame.fbo);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
    b.RunPostEffects(postEffects_, static_cast<float>(scene_.GetTime().time));

    if (ui) {
        std::vector<const UiDrawList*> screen;
        for (const UiDrawList* list : ui->Lists()) {
            if (!list->worldSpace) screen.push_back(list);
        }
        std::stable_sort(
            screen.begin(), screen.end(),
            [](const UiDrawList* a, const UiDrawList* c) { return a->sortOrder < c->sortOrder; });
        glBindFramebuffer(GL_FRAMEBUFFER, b.frame.fbo);
        glViewport(0, 0, width, height);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        Mat4 pixels = glm::ortho(0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f,
                                 -1.0f, 1.0f);
        for (const UiDrawList* list : screen) {
            b.DrawUiList(*list, pixels, height, false);
            ++frameStats.uiLists;
        }
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        ui->Clear();
    }

    if (surface_->HasScreen()) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, b.frame.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        surface_->Present();
    }
    glBindVertexArray(0);
    b.drewFrame = true;
    b.materialHolds.clear();
    b.stats = nullptr;
    stats_ = frameStats;
}

namespace {
std::optional<Texture> ReadTarget(const Target& t, std::string name) {
    if (!t.fbo || t.samples > 1) return std::nullopt;
    Texture out;
    out.name = std::move(name);
    out.width = t.width;
    out.height = t.height;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(t.width) * t.height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The card's rows start at the bottom; a Texture's at the top.
    out.pixels.resize(rows.size());
    std::size_t row = static_cast<std::size_t>(t.width) * 4;
    for (int y = 0; y < t.height; ++y) {
        std::memcpy(&out.pixels[y * row], &rows[(t.height - 1 - y) * row], row);
    }
    for (std::size_t i = 3; i < out.pixels.size(); i += 4)
        out.pixels[i] = 255;  // the screen is opaque
    return out;
}
}  // namespace

void Renderer::Finish() {
    if (Drawing() && surface_->MakeCurrent()) glFinish();
}

std::optional<Texture> Renderer::ReadScreen() {
    if (!Drawing() || !backend_->drewFrame || !surface_->MakeCurrent()) return std::nullopt;
    return ReadTarget(backend_->frame, "screen");
}

std::optional<Texture> Renderer::ReadRenderTexture(const RenderTexture& target) {
    if (!Drawing() || !surface_->MakeCurrent()) return std::nullopt;
    auto it = backend_->renderTextures.find(&target);
    if (it == backend_->renderTextures.end() || !it->second.drawn) return std::nullopt;
    return ReadTarget(it->second.target, target.name);
}

}  // namespace tf
