// The renderer's resources on the card: programs, targets, meshes, textures, render
// textures and the per-instance buffer.
#include "platform/render/gl_backend.h"

#include <algorithm>
#include <cstring>

#include "platform/scene/log.h"

namespace tf {

using namespace gl;

namespace {

// Compiles one stage and returns its name, or 0 after logging the compiler's message. The failed
// shader is deleted here, so a caller that gets 0 has nothing left to free for that stage.
GLuint CompileShader(GLenum kind, const std::string& source, const std::string& label) {
    GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    // The null length array makes GL read up to the terminating NUL. GL copies the text during the
    // call, so the pointer into source needn't outlive it.
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Zero-filled, so the message built below is a proper string even when the driver writes
        // no log.
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        Log::Error("Renderer: shader " + label + " does not compile: " + log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Folds v into h. The result depends on order, because h is shifted before it is combined, and the
// added constant makes even Mix(0, 0) nonzero, so a run of empty arrays still alters the hash.
std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

// A cheap look at a mesh that changes when it is written through MutableMesh, rebuilt or
// resized, and usually when its vertices move.
std::uint64_t Fingerprint(const Mesh& m) {
    // The address of the positions goes in as well as their count, so a reallocated array of the
    // same length reads as changed. The pointer is hashed, not followed, so an empty mesh is fine
    // here.
    std::uint64_t h = Mix(m.positions.size(), reinterpret_cast<std::uintptr_t>(m.positions.data()));
    h = Mix(h, m.version);
    h = Mix(h, m.normals.size());
    h = Mix(h, m.uv.size());
    h = Mix(h, m.colors.size());
    h = Mix(h, m.submeshes.size());
    // Only the count and address of each index list are hashed. Indices rewritten in place are
    // noticed only if the mesh's version moves too.
    for (const SubMesh& s : m.submeshes) {
        h = Mix(h, s.indices.size());
        h = Mix(h, reinterpret_cast<std::uintptr_t>(s.indices.data()));
    }
    std::size_t n = m.positions.size();
    // Keeps the cost flat for big meshes: 1000 vertices give a step of 62 and 17 samples, while
    // below 32 vertices the step is 1 and every one is read. A vertex between samples that moves
    // without a new version goes unseen. The minimum of 1 keeps the loop below advancing on small
    // meshes.
    std::size_t step = std::max<std::size_t>(1, n / 16);
    for (std::size_t i = 0; i < n; i += step) {
        std::uint32_t bits[3];
        // Copies the raw bits of the three coordinates, so any change of bits counts, with no
        // rounding and no comparison of floats.
        std::memcpy(bits, &m.positions[i], sizeof bits);
        h = Mix(h, (std::uint64_t{bits[0]} << 32) ^ bits[1] ^ (std::uint64_t{bits[2]} << 16));
    }
    return h;
}

}  // namespace

// Compiles both stages before looking at either result, so one run logs the errors of both. On any
// failure it returns false and leaves no shader or program of this attempt behind.
bool gl::Program::Build(const std::string& vertex, const std::string& fragment,
                        const std::string& label) {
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
    // An attached shader is only marked for deletion, and goes when its program does. Deleting
    // both here, before the link status is read, therefore covers the success and the failure path
    // alike.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(id, sizeof log, nullptr, log);
        Log::Error("Renderer: program " + label + " does not link: " + log);
        glDeleteProgram(id);
        // Zero is what Release tests for, so a failed link can't lead to a second delete of the
        // same name.
        id = 0;
        return false;
    }
    return true;
}

void gl::Program::Release() {
    if (id) glDeleteProgram(id);
    id = 0;
    // Uniform locations hold only for the program they were queried from; kept entries would point
    // at the wrong uniforms once a new program is built here.
    locations.clear();
}

// The sample count tells what kind of object color and depth name: renderbuffers above 1, textures
// otherwise. The two kinds have separate name spaces, so deleting with the wrong call could
// destroy an unrelated object. samples must therefore still be the value the target was built with
// when this runs.
void gl::Target::Release() {
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (color && samples > 1) glDeleteRenderbuffers(1, &color);
    if (color && samples <= 1) glDeleteTextures(1, &color);
    if (depth && samples > 1) glDeleteRenderbuffers(1, &depth);
    if (depth && samples <= 1) glDeleteTextures(1, &depth);
    *this = {};
}

// Makes the target fit the wanted size and sample count, keeping the present one when they match.
// The reuse path binds nothing, while a fresh build leaves the new framebuffer bound, so a caller
// about to draw has to bind the target itself.
bool gl::Target::Ensure(int w, int h, int wantSamples, bool withDepth) {
    if (fbo && w == width && h == height && wantSamples == samples) return true;
    // Has to come before the new samples value is stored, since Release picks the delete calls by
    // the old one.
    Release();
    width = w;
    height = h;
    samples = wantSamples;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (samples > 1) {
        glGenRenderbuffers(1, &color);
        glBindRenderbuffer(GL_RENDERBUFFER, color);
        // Multisampled storage can't be sampled as an ordinary 2D texture; it has to be resolved
        // into a single-sample target first. ReadTarget refuses such a target for the same reason.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    } else {
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // There is only level 0. The default minifying filter expects mipmaps, and with it the
        // texture would be incomplete and could not be sampled properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    }
    if (withDepth && samples > 1) {
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        // Uses the same sample count as the colour buffer; attachments with differing counts make
        // the framebuffer incomplete.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  depth);
    } else if (withDepth) {
        // A texture, so that screen-space passes can read the depth.
        glGenTextures(1, &depth);
        glBindTexture(GL_TEXTURE_2D, depth);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, w, h, 0, GL_DEPTH_STENCIL,
                     GL_UNSIGNED_INT_24_8, nullptr);
        // Nearest, because blending the depths on either side of an edge would give a distance at
        // which no surface lies. It also does without mipmaps, as the colour texture does.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth,
                               0);
    }
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Releasing sets fbo back to 0, so the next Ensure tries again instead of taking the broken
    // target for a match.
    if (!complete) Release();
    return complete;
}

// Returns the mesh's copy on the card, uploading it when it is new or its fingerprint has changed,
// or nullptr when the mesh fails validation. m must not be null, as it is read without a check.
// The cache is keyed by address and holds only a weak reference, so it doesn't keep meshes alive.
GpuMesh* Renderer::Backend::MeshFor(const std::shared_ptr<const Mesh>& m) {
    GpuMesh& g = meshes[m.get()];
    if (g.source.lock() != m) {  // new, or an old entry whose mesh went and whose address came back
        // The card objects have to go before the entry is overwritten, as their names would be
        // lost with it.
        g.Release();
        g = GpuMesh{};
        g.source = m;
    }
    std::uint64_t fp = Fingerprint(*m);
    // A nonzero vao means this entry has been through validation once. With an unchanged
    // fingerprint the earlier verdict stands, so a bad mesh is refused without being validated or
    // logged again each time.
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
    // Each vertex takes 12 floats: 3 for position, 3 for normal, 2 for uv and 4 for colour. The
    // attribute setup below and the locations in kMeshVertex depend on this order.
    std::vector<float> vertices(n * 12);
    for (std::size_t i = 0; i < n; ++i) {
        float* v = &vertices[i * 12];
        Vec3 p = m->positions[i];
        // Missing arrays get neutral values: a normal pointing up, uv at the origin and white,
        // which leaves the material's colour as it is when the shader multiplies by it.
        Vec3 nn = m->normals.empty() ? Vec3(0, 1, 0) : m->normals[i];
        Vec2 uv = m->uv.empty() ? Vec2(0) : m->uv[i];
        Color c = m->colors.empty() ? Color{1, 1, 1, 1} : m->colors[i];
        float data[12] = {p.x, p.y, p.z, nn.x, nn.y, nn.z, uv.x, uv.y, c.r, c.g, c.b, c.a};
        std::memcpy(v, data, sizeof data);
    }
    std::vector<std::uint32_t> indices;
    g.submeshes.clear();
    for (const SubMesh& s : m->submeshes) {
        // Records the first index and the count, both in indices and not bytes. The count is cut
        // to whole triangles but all indices are still appended: with 7 indices the first submesh
        // is {0, 6} and the next one starts at 7.
        g.submeshes.push_back(
            {static_cast<GLsizei>(indices.size()), static_cast<GLsizei>(s.indices.size() / 3 * 3)});
        indices.insert(indices.end(), s.indices.begin(), s.indices.end());
    }
    Bounds b = m->Bounds();
    g.boundsMin = b.Min();
    g.boundsMax = b.Max();
    // The names are made once and reused on later uploads, so a mesh that changes gets new
    // contents in the same buffers. The vao may already exist from an earlier failed validation.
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
        // Each pointer call also records the buffer bound to GL_ARRAY_BUFFER in the vertex array,
        // so g.vbo must be bound at this point. The offsets come to 0, 12, 24 and 32 bytes within
        // a stride of 48.
        glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offset * sizeof(float)));
        offset += sizes[a];
    }
    // The index buffer binding is part of the vertex array's state. It has to be made while g.vao
    // is bound and must not be undone before the array is unbound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    // The instance attributes read the shared instance buffer; BindInstances points them.
    for (int a = 5; a < 12; ++a) {
        glEnableVertexAttribArray(a);
        // A divisor of 1 moves locations 5 to 11 on once per instance instead of once per vertex,
        // so all vertices of an instance see the same matrices.
        glVertexAttribDivisor(a, 1);
    }
    glBindVertexArray(0);
    return &g;
}

// Returns a texture name that can always be bound: the picture's own, uploaded again when its
// version changes, or the white one for a null or unusable picture. Pixels edited without a new
// version are not sent again.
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
    // Four bytes a pixel, so 64 x 32 needs exactly 8192. The flip below relies on this check to
    // stay within the array. The cast comes first so that the product is formed in size_t and
    // can't overflow an int.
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
        // With a height of 4, row 0 of the copy comes from row 3 of the picture and row 3 from row
        // 0.
        std::memcpy(&flipped[y * row], &t->pixels[(t->height - 1 - y) * row], row);
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 flipped.data());
    bool nearest = t->filter == Texture::Filter::Nearest;
    // Built from level 0, so it has to follow every upload; otherwise a changed picture would keep
    // its old smaller levels.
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

// Returns the card's target for rt, rebuilt when its size changes, in which case the old contents
// are lost. rt must not be null. The target has one sample and a depth texture, so TextureOf can
// hand its colour straight to a shader.
GpuRenderTexture* Renderer::Backend::RenderTextureFor(const std::shared_ptr<RenderTexture>& rt) {
    GpuRenderTexture& g = renderTextures[rt.get()];
    if (g.source.lock() != rt) {
        g.target.Release();
        g = GpuRenderTexture{};
        g.source = rt;
    }
    // Sizes are brought into range rather than refused: 0 becomes 1 and 10000 becomes 8192, so the
    // target can differ in size from what rt asks for.
    int w = std::clamp(rt->width, 1, 8192), h = std::clamp(rt->height, 1, 8192);
    if (!g.target.Ensure(w, h, 1, true)) {
        Log::Error("Renderer: render texture \"" + rt->name + "\" could not be made");
        return nullptr;
    }
    return &g;
}

// A render texture wins over a plain one when the slot holds both. An empty slot reaches white
// through TextureFor, so shaders can sample without a test for missing pictures.
GLuint Renderer::Backend::TextureOf(const TextureSlot* slot) {
    if (!slot) return whiteTexture;
    if (slot->renderTexture) {
        GpuRenderTexture* g = RenderTextureFor(slot->renderTexture);
        return g ? g->target.color : whiteTexture;
    }
    return TextureFor(slot->texture);
}

// Frees the card objects whose owners are gone. Since the caches hold weak references, a dropped
// resource keeps its memory on the card until this runs or its address is taken by a new one. The
// GL context has to be current.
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
            // The id can be 0 here for a picture whose pixels were refused; GL ignores a 0 in this
            // call.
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

// Sends the whole instance list to the card, and has to run before draws that read it through
// BindInstances. An empty list uploads nothing.
void Renderer::Backend::UploadInstances() {
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    std::size_t bytes = instances.size() * sizeof(Instance);
    if (bytes > instanceCapacity) {
        // At least doubles, so a slowly growing list doesn't enlarge the buffer every time: with a
        // capacity of 1000 bytes, a need of 1200 gives 2000 and a need of 5000 gives 5000.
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

// Points the instance attributes of the bound vertex array at instance number first. The mesh's
// vertex array must already be bound, as that is where the pointers are recorded. Shifting the
// base offset lets several batches share one buffer, since OpenGL 3.3 has no draw call that takes
// a base instance.
void Renderer::Backend::BindInstances(std::size_t first) {
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    const GLsizei stride = sizeof(Instance);
    std::size_t base = first * sizeof(Instance);
    for (int c = 0; c < 4; ++c) {
        // A matrix attribute takes one location per column. The model matrix fills the first 16
        // floats of an Instance, so locations 5 to 8 start 0, 16, 32 and 48 bytes in.
        glVertexAttribPointer(5 + c, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(base + c * 4 * sizeof(float)));
    }
    for (int c = 0; c < 3; ++c) {
        // The normal matrix follows as nine tightly packed floats, so locations 9 to 11 start 64,
        // 76 and 88 bytes in. Reordering or padding Instance would break both loops.
        glVertexAttribPointer(9 + c, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(base + (16 + c * 3) * sizeof(float)));
    }
}

// Copies a target's colour back into main memory. glReadPixels has to wait until pending drawing
// into the target is done, so this can stall the frame.
std::optional<Texture> gl::ReadTarget(const Target& t, std::string name) {
    // glReadPixels can't read a multisampled framebuffer; the caller has to resolve it into a
    // single-sample target first.
    if (!t.fbo || t.samples > 1) return std::nullopt;
    Texture out;
    out.name = std::move(name);
    out.width = t.width;
    out.height = t.height;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(t.width) * t.height * 4);
    // Only the read binding is touched, so the draw framebuffer stays as it was. Afterwards the
    // read binding is 0, not whatever it was before.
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

}  // namespace tf
