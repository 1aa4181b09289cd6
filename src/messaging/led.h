// Three ways of showing an on/off state: LED switches light sources, LEDColor sets the
// main and glow colours of materials, LEDTexture swaps the picture of a display. The start
// value of `on` is not applied; it only decides how the first switch message is judged.
// Once their part comes loose they stay as it leaves them.
#pragma once

#include "parts/disassemble_state.h"
#include "platform/render/material.h"
#include "platform/render/texture_loader.h"
#include "platform/scene/scene.h"

namespace tf {

class LED : public Behaviour {
public:
    bool on = false;
    bool canOn = true;             // cleared for good when the part comes loose
    bool negateLogic = false;      // incoming switch states are inverted
    bool negateTinkerfall = true;  // when the part comes loose: light up (true) or go dark

    void OnLinkedTouch(bool s);
    void OnLinkedDisassemble(DisassembleState state);
    // Enables every Light on its object and below (switched-on objects only).
    void On();
    // Disables them, also when blocked.
    void Off();

    static void Reflect(TypeBuilder& t);
};

class LEDColor : public Behaviour {
public:
    bool on = false;
    bool canOn = true;
    bool recursive = true;  // every renderer on its object and below, else one slot of its own
    int materialIndex = 0;  // the slot used when not recursive
    Color onMain{1, 1, 1, 1};
    Color offMain{1, 1, 1, 1};
    Color onEmissive{0, 0, 0, 1};
    Color offEmissive{0, 0, 0, 1};

    void OnLinkedTouch(bool s);
    void OnLinkedDisassemble(DisassembleState state);
    void On();
    void Off();

    static void Reflect(TypeBuilder& t);

private:
    void Assign(Color main, Color emission);
    bool reported_ = false;
};

class LEDTexture : public Behaviour {
public:
    bool on = false;
    bool canOn = true;
    bool recursive = true;
    int materialIndex = 0;
    AssetRef<Texture> onTexture;
    AssetRef<Texture> offTexture;
    Vec2 onTextureOffset{0};
    Vec2 offTextureOffset{0};
    // When false, every change also takes back one selection of the object's TouchAnim
    // (only while it is selected).
    bool highlightOnSelect = true;

    void OnLinkedTouch(bool s);
    void OnLinkedToggle();
    void OnLinkedDisassemble(DisassembleState state);
    void On();
    void Off();

    static void Reflect(TypeBuilder& t);

private:
    void Assign(const AssetRef<Texture>& texture, Vec2 offset);
    bool reported_ = false;
};

}  // namespace tf
