// The renderer's face: the surface, the frame from gathering to presenting, and reading
// pictures back.
#include "platform/render/gl_backend.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/display/display.h"
#include "platform/render/gl_shaders.h"
#include "platform/scene/log.h"

namespace tf {

using namespace gl;

// Runs a frame from the scene's Draw stage to the screen. SetSurface creates the backend and Start
// builds its programs; Renderer::Draw then gathers the scene, draws the render-texture cameras and
// the screen cameras, resolves samples, applies effects to b.frame, lays the interface on top and
// presents. The graphics context must be current for the backend's work, so the public methods
// call MakeCurrent first. The two read-back methods hand out pictures that an earlier Draw left in
// the targets.
bool Renderer::Backend::Start() {
    // The chain stops at the first program that fails, and SetSurface then releases what was
    // built.
    ok = UseQuality(quality) &&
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
    // The default minifying filter expects mipmaps, and without them this single-level texture
    // would count as incomplete.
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
    glUseProgram(sprite.id);
    sprite.Set("uTexture", 0);
    glUseProgram(0);
    return true;
}

// Makes the mesh program for these settings current, building each variant once and finding it
// again by ShaderKey. An option that changes the defines must also change the key, or two settings
// would share one program.
bool Renderer::Backend::UseQuality(const RenderQuality& q) {
    quality = q;
    unsigned key = q.ShaderKey();
    auto [it, made] = meshVariants.try_emplace(key);
    Program& p = it->second;
    if (made) {
        std::string defines = "#version 330 core\n";
        if (!q.perPixelLights) defines += "#define TF_SIMPLE\n";
        if (q.wideShadowFilter) defines += "#define TF_WIDE_SHADOW_FILTER\n";
        if (q.physicalSpecular) defines += "#define TF_GGX\n";
        if (q.toneMapping) defines += "#define TF_TONE_MAPPING\n";
        std::string fragment = gl_shaders::kMeshFragment;
        // GLSL wants the version ahead of everything else, so the first line of the shader text is
        // swapped for the version and the defines.
        fragment.replace(0, fragment.find('\n') + 1, defines);
        if (!p.Build(gl_shaders::kMeshVertex, fragment, "mesh")) {
            // Removing the failed entry makes the next call build it again instead of finding an
            // empty program.
            meshVariants.erase(it);
            return false;
        }
        glUseProgram(p.id);
        p.Set("uMainTex", 0);
        p.Set("uShadowMap", 1);
        p.Set("uProjectorTex", 2);
        glUseProgram(0);
    }
    if (!p.id) return false;
    // Points into meshVariants, which is why Release sets it to null when the map is cleared.
    meshProgram = &p;
    return true;
}

// Frees GL objects by name, so their context has to be current. SetSurface destroys the backend
// right after.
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
    for (auto& [k, p] : meshVariants)
        p.Release();
    meshVariants.clear();
    meshProgram = nullptr;
    depth.Release();
    sky.Release();
    sprite.Release();
    fxaa.Release();
    ambientOcclusion.Release();
    flare.Release();
    glowFlat.Release();
    glowBlur.Release();
    glowComposite.Release();
    ReleaseGlow();
    if (flareVbo) glDeleteBuffers(1, &flareVbo);
    if (flareVao) glDeleteVertexArrays(1, &flareVao);
    flareVbo = flareVao = 0;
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

// Draws one camera into its rectangle of the target: clear, opaque, transparent, particles, then
// the world-space interface. It sets most state afresh, since the camera before it may have had
// other needs.
void Renderer::Backend::DrawCamera(Camera& camera, const Target& target, Scene& scene,
                                   const RenderSettings& settings, const UiDrawQueue* ui) {
    Vec4 r = camera.PixelRect();
    GLint x = static_cast<GLint>(std::floor(r.x)), y = static_cast<GLint>(std::floor(r.y));
    GLsizei w = static_cast<GLsizei>(std::round(r.z)), h = static_cast<GLsizei>(std::round(r.w));
    // An empty rectangle draws nothing and is not counted as a camera.
    if (w <= 0 || h <= 0) return;
    ++stats->cameras;
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(x, y, w, h);
    // glClear ignores the viewport; without the scissor, a camera covering half the target would
    // wipe the other half too.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    // The depth clear has an effect only while depth writes are on.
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
        // Keeps the colours, so this camera's picture lies over what earlier cameras drew.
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
    // Blending needs the opaque colours and depth to be in place, so this pass goes first.
    DrawItems(Pass::Opaque, camera, settings, frustum);
    DrawItems(Pass::Transparent, camera, settings, frustum);
    DrawParticles(scene, camera);
    if (ui) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        // Overlay panels skip the depth test and show through anything in front of them.
        const bool overlay = ui->worldShader == UiDrawQueue::kOverlayShader;
        if (overlay) glDisable(GL_DEPTH_TEST);
        for (const UiDrawList* list : ui->Lists()) {
            if (!list->worldSpace) continue;
            // Points go from the list's own space to the world and then to clip space, read from
            // right to left.
            DrawUiList(*list, camera.ViewProjectionMatrix() * list->localToWorld, 0, true);
            ++stats->uiLists;
        }
        if (overlay) glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
    }
}

// ---- Renderer ----------------------------------------------------------------------

Renderer::Renderer(Scene& scene) : scene_(scene) {
    // The callback keeps this pointer, so the renderer must stay at its address and outlive the
    // last Draw stage the scene runs.
    scene.AddStage(Scene::Stage::Draw, [this](float) { Draw(); });
}

Renderer::~Renderer() {
    // Goes through SetSurface so that the GL objects are freed while their context is current.
    SetSurface(nullptr);
}

// Changes or drops the surface, with null meaning none. The old backend is released first, under
// the old surface's context. On failure surface_ ends up null and Drawing reports false.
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
    // At least 1, so a surface of zero size cannot lead to a division by zero.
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

// Effects run in the order they were added.
void Renderer::AddPostEffect(PostEffect effect) {
    postEffects_.push_back(std::move(effect));
}

void Renderer::Draw() {
    UiDrawQueue* ui = scene_.FindService<UiDrawQueue>();
    if (!Drawing() || !surface_->MakeCurrent()) {
        // The queue is emptied even when nothing is drawn; otherwise lists would pile up from
        // frame to frame.
        if (ui) ui->Clear();
        return;
    }
    Backend& b = *backend_;
    RenderStats frameStats;
    frameStats.frames = stats_.frames + 1;
    // The passes count into this local, which is valid during this call. stats_ is replaced at the
    // end, so a frame given up early leaves the previous numbers.
    b.stats = &frameStats;
    Display& display = scene_.Service<Display>();
    int width = std::max(surface_->Width(), 1), height = std::max(surface_->Height(), 1);
    display.width = width;
    display.height = height;
    display.dpi = surface_->Dpi();
    const RenderSettings& settings = scene_.Service<RenderSettings>();

    // A request of 8 on a device limited to 4 gives 4. sampleLimit is at least 1, as clamp needs
    // the bounds in order.
    int samples = std::clamp(antiAliasing, 1, b.sampleLimit);
    if (!b.frame.Ensure(width, height, 1, true)) {
        Log::Error("Renderer: the frame picture cannot be made");
        if (ui) ui->Clear();
        return;
    }
    // If the multisampled target cannot be made, the frame goes on with one sample and draws
    // straight into b.frame.
    if (samples > 1 && !b.msaa.Ensure(width, height, samples, true)) samples = 1;
    if (samples <= 1) b.msaa.Release();
    const Target& sceneTarget = samples > 1 ? b.msaa : b.frame;

    b.EnsureShadowMap(std::clamp(shadowMapSize, 64, 8192));
    // Settings whose program does not build fall back to level 1 before the frame is given up.
    if (!b.UseQuality(quality) && !b.UseQuality(RenderQuality::Level(1))) {
        if (ui) ui->Clear();
        return;
    }

    b.Purge();
    b.Gather(scene_);
    std::vector<Camera*> cameras = Camera::AllCameras(scene_);
    Camera* mainCamera = Camera::Main(scene_);
    b.GatherLights(scene_, settings, mainCamera);
    b.GatherProjector(scene_);
    if (quality.shadows && quality.perPixelLights) {
        b.DrawShadowMap(settings, mainCamera);
    } else {
        // A negative index tells the mesh program that no light casts shadows.
        b.lights.shadowLight = -1;
    }

    // Cameras that draw into render textures go first, so that the screen shows this
    // frame's pictures.
    for (Camera* c : cameras) {
        if (!c->targetTexture) continue;
        if (GpuRenderTexture* rt = b.RenderTextureFor(c->targetTexture)) {
            b.DrawCamera(*c, rt->target, scene_, settings, ui);
            // Marks the picture as readable for ReadRenderTexture.
            rt->drawn = true;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, sceneTarget.fbo);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glDepthMask(GL_TRUE);
    // Clears the whole target, so parts no camera covers come out black.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (Camera* c : cameras) {
        if (!c->targetTexture) b.DrawCamera(*c, sceneTarget, scene_, settings, ui);
    }
    if (samples > 1) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, b.msaa.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, b.frame.fbo);
        // Blitting from many samples to one merges them; the two rectangles must have equal size.
        // The effects below work on b.frame, so this comes first.
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
    if (quality.ambientOcclusion && samples <= 1 && mainCamera && !mainCamera->targetTexture)
        b.OccludeAmbient(*mainCamera);
    if (quality.lensFlares && mainCamera && !mainCamera->targetTexture) {
        if (samples > 1) {  // the flares look at the depth of what was drawn
            glBindFramebuffer(GL_READ_FRAMEBUFFER, b.msaa.fbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, b.frame.fbo);
            glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_DEPTH_BUFFER_BIT,
                              GL_NEAREST);
        }
        b.DrawLensFlares(scene_, *mainCamera);
    }
    if (glow.enabled && mainCamera && !mainCamera->targetTexture) {
        b.DrawGlow(glow, *mainCamera);
    } else {
        b.ReleaseGlow();
    }
    // Multisampling already softens edges, so this covers the frames without it.
    if (quality.edgeSmoothing && samples <= 1) b.SmoothEdges();
    b.RunPostEffects(postEffects_, static_cast<float>(scene_.GetTime().time));

    if (ui) {
        std::vector<const UiDrawList*> screen;
        for (const UiDrawList* list : ui->Lists()) {
            if (!list->worldSpace && drawScreenInterface) screen.push_back(list);
        }
        // Lists with the same sortOrder keep their order in the queue.
        std::stable_sort(
            screen.begin(), screen.end(),
            [](const UiDrawList* a, const UiDrawList* c) { return a->sortOrder < c->sortOrder; });
        glBindFramebuffer(GL_FRAMEBUFFER, b.frame.fbo);
        glViewport(0, 0, width, height);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Height is passed as the bottom and 0 as the top, so y grows downwards: pixel (0, 0)
        // lands in the top left corner, at clip position (-1, 1).
        Mat4 pixels = glm::ortho(0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f,
                                 -1.0f, 1.0f);
        for (const UiDrawList* list : screen) {
            b.DrawUiList(*list, pixels, height, false);
            ++frameStats.uiLists;
        }
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        // Each camera and the screen pass read the queue, so it can be emptied no earlier than
        // here.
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
    // Gives up the shared ownership; the bare pointers in materials must not be used until Gather
    // refills them.
    b.materialHolds.clear();
    b.stats = nullptr;
    stats_ = frameStats;
}

void Renderer::Finish() {
    // Waits until the GPU has completed the commands given so far.
    if (Drawing() && surface_->MakeCurrent()) glFinish();
}

std::optional<Texture> Renderer::ReadScreen() {
    // The frame target holds a picture only after a Draw has reached its end.
    if (!Drawing() || !backend_->drewFrame || !surface_->MakeCurrent()) return std::nullopt;
    return ReadTarget(backend_->frame, "screen");
}

std::optional<Texture> Renderer::ReadRenderTexture(const RenderTexture& target) {
    if (!Drawing() || !surface_->MakeCurrent()) return std::nullopt;
    // Looked up by address, so it has to be the same RenderTexture object the camera drew into,
    // not a copy.
    auto it = backend_->renderTextures.find(&target);
    if (it == backend_->renderTextures.end() || !it->second.drawn) return std::nullopt;
    return ReadTarget(it->second.target, target.name);
}

}  // namespace tf
