// A projector: throws a picture along its object's +z onto the lit surfaces inside its
// box (orthographic, `orthographicSize` metres from the middle to each side, from
// `nearClipPlane` to `farClipPlane` ahead), adding the picture's colour as light. Without
// a picture it throws the built-in caustics: the bright net of light that rippling water
// casts on the ground below it. The picture's scale and offset come from the projector's
// own material (its main texture), which behaviours may animate.
#pragma once

#include <memory>

#include "platform/render/material.h"
#include "platform/render/texture.h"
#include "platform/render/texture_loader.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Projector : public Behaviour {
public:
    AssetRef<Texture> texture;
    Color color{0.6f, 0.75f, 0.8f, 1};
    float intensity = 1;
    float orthographicSize = 1;
    float nearClipPlane = 0;
    float farClipPlane = 10;

    void Created() override;
    static void Reflect(TypeBuilder& t);

    // The projector's material: its main texture is the picture thrown, with its scale
    // and offset (tiles across the box).
    Material& GetMaterial() { return material_; }
    const Material& GetMaterial() const { return material_; }
    // World point to the projector's box: x and y from 0 to 1 across it, z from 0 at the
    // near plane to 1 at the far one.
    Mat4 WorldToProjector() const;

private:
    Material material_{"Unlit"};
};

// A tileable caustics picture `size` pixels square: bright thin lines where the light
// gathers, dark cells between them.
std::shared_ptr<Texture> CausticsPattern(int size = 128);

}  // namespace tf
