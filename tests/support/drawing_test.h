// A scene drawn into an offscreen surface, for the drawing tests: the renderer without
// multisampling (exact colours at the sampled pixels), a main camera clearing to dark grey,
// and frames read back as pictures. Skipped where no offscreen OpenGL is to be had; a
// derived SetUp calls this one first and returns when Ready() is false.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/display/egl_surface.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/scene.h"
#include "platform/scenes/assets.h"

namespace tf {

class DrawingTest : public testing::Test {
protected:
    DrawingTest(int width, int height) : width_(width), height_(height) {}

    void SetUp() override {
        std::string why;
        surface_ = HeadlessSurface::Create(width_, height_, &why);
        if (!surface_) GTEST_SKIP() << "no offscreen OpenGL: " << why;
        scene_ = std::make_unique<Scene>();
        renderer_ = &scene_->Service<Renderer>();
        renderer_->antiAliasing = 1;
        renderer_->SetSurface(surface_.get());
        ASSERT_TRUE(renderer_->Drawing());
        SceneObject& cam = scene_->CreateObject("Main Camera");
        cam.SetTag("MainCamera");
        camera_ = &cam.AddBehaviour<Camera>();
        camera_->clearFlags = CameraClear::SolidColor;
        camera_->backgroundColor = Color{0.1f, 0.1f, 0.1f, 1};
    }
    void TearDown() override {
        scene_.reset();  // the renderer goes while its surface is still there
        surface_.reset();
    }
    bool Ready() const { return !IsSkipped() && !HasFatalFailure(); }

    // One of the built-in primitive meshes ("box", "sphere", "plane"), drawn in a colour.
    MeshRenderer& AddMesh(const char* name, const char* mesh, Vec3 position, Color color) {
        SceneObject& o = scene_->CreateObject(name);
        o.SetSharedMesh(SharedPrimitive(mesh));
        o.GetTransform().SetPosition(position);
        MeshRenderer& r = o.AddBehaviour<MeshRenderer>();
        r.color = color;
        return r;
    }
    Texture Frame(float seconds = 1.0f / 60) {
        scene_->RunFrame(seconds);
        std::optional<Texture> shot = renderer_->ReadScreen();
        EXPECT_TRUE(shot.has_value());
        return shot ? *shot : Texture{};
    }
    Vec2 ScreenOf(Vec3 world) const { return Vec2(camera_->WorldToScreenPoint(world)); }

    int width_, height_;
    std::unique_ptr<HeadlessSurface> surface_;
    std::unique_ptr<Scene> scene_;
    Renderer* renderer_ = nullptr;
    Camera* camera_ = nullptr;
};

}  // namespace tf
