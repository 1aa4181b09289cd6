/*
 * Turns switch and disassembly messages into something visible: light sources, material colours or
 * a display texture. Each behaviour compares a switch message with its own `on`, applies the
 * change and then records it, so repeats cost nothing. The two material kinds share one helper
 * that picks the materials and hands each to the caller's change. Coming loose applies a last
 * state and then clears canOn, which blocks On and switch messages from there on, while a direct
 * Off still works.
 */
#include "messaging/led.h"

#include <string>

#include "camera/touch_anim.h"
#include "messaging/messages.h"
#include "platform/render/light.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(LED);
TF_BEHAVIOUR(LEDColor);
TF_BEHAVIOUR(LEDTexture);

namespace {

// The materials a light changes: slot 0 of every renderer on the object and below, or one
// slot of its own renderer. A missing slot is reported once per behaviour.
template <class F>
void ForEachMaterial(Behaviour& self, bool recursive, int materialIndex, bool& reported,
                     const F& change) {
    if (recursive) {
        for (MeshRenderer* r : self.Owner().GetBehavioursInChildren<MeshRenderer>()) {
            if (r->MaterialCount() == 0) continue;
            if (Material* m = r->MutableMaterial(0)) change(*m);
        }
        // An object with no renderers or materials below it is left alone without a report; only
        // the single-slot case complains.
        return;
    }
    MeshRenderer* r = self.GetBehaviour<MeshRenderer>();
    // A missing renderer ends in the same error as an index out of range. A slot that exists but
    // yields no material returns quietly.
    if (r && materialIndex >= 0 && static_cast<std::size_t>(materialIndex) < r->MaterialCount()) {
        if (Material* m = r->MutableMaterial(static_cast<std::size_t>(materialIndex))) change(*m);
        return;
    }
    if (!reported) {
        Log::Error(self.Type().Name() + " on " + self.Owner().Path() + ": no material in slot " +
                   std::to_string(materialIndex));
        reported = true;
    }
}

}  // namespace

// ---- LED ------------------------------------------------------------------------------

void LED::Reflect(TypeBuilder& t) {
    t.Field<&LED::on>("on");
    t.Field<&LED::canOn>("canOn");
    t.Field<&LED::negateLogic>("negateLogic");
    t.Field<&LED::negateTinkerfall>("negateTinkerfall");
    t.Handler<&LED::OnLinkedTouch>(msg::OnLinkedTouch);
    t.Handler<&LED::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
    t.Handler<&LED::On>(msg::On);
    t.Handler<&LED::Off>(msg::Off);
}

void LED::OnLinkedTouch(bool s) {
    if (!canOn) return;
    // Inverted before the comparison, because `on` holds what is shown and not what was heard.
    // With negateLogic set and `on` false, a message of false becomes true and lights up, while a
    // message of true becomes false and changes nothing.
    if (negateLogic) s = !s;
    if (s == on) return;
    if (s) {
        On();
    } else {
        Off();
    }
}

void LED::OnLinkedDisassemble(DisassembleState state) {
    if (state == DisassembleState::Assembled) return;
    // This has to run before canOn is cleared, since On refuses once it is false. If a further
    // loose state arrives later, On does nothing and the lit LED stays lit, while the other branch
    // just switches off again.
    if (negateTinkerfall) {
        On();
    } else {
        Off();
    }
    canOn = false;
}

void LED::On() {
    if (!canOn || on) return;
    for (Light* light : Owner().GetBehavioursInChildren<Light>())
        light->SetEnabled(true);
    for (LensFlare* flare : Owner().GetBehavioursInChildren<LensFlare>())
        flare->SetEnabled(true);
    on = true;
}

// There is no check of `on` either, so lights that the level starts enabled go dark here even
// while `on` is false. On has such a check and leaves the lights alone when `on` starts true.
void LED::Off() {
    for (Light* light : Owner().GetBehavioursInChildren<Light>())
        light->SetEnabled(false);
    for (LensFlare* flare : Owner().GetBehavioursInChildren<LensFlare>())
        flare->SetEnabled(false);
    on = false;
}

// ---- LEDColor -------------------------------------------------------------------------

void LEDColor::Reflect(TypeBuilder& t) {
    t.Field<&LEDColor::on>("on");
    t.Field<&LEDColor::canOn>("canOn");
    t.Field<&LEDColor::recursive>("recursive");
    t.Field<&LEDColor::materialIndex>("materialIndex");
    t.Field<&LEDColor::onMain>("onMain");
    t.Field<&LEDColor::offMain>("offMain");
    t.Field<&LEDColor::onEmissive>("onEmissive");
    t.Field<&LEDColor::offEmissive>("offEmissive");
    t.Handler<&LEDColor::OnLinkedTouch>(msg::OnLinkedTouch);
    t.Handler<&LEDColor::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
    t.Handler<&LEDColor::On>(msg::On);
    t.Handler<&LEDColor::Off>(msg::Off);
}

void LEDColor::OnLinkedTouch(bool s) {
    if (!canOn || s == on) return;
    if (s) {
        On();
    } else {
        Off();
    }
}

// LED can be set to light up at this point, but here a loose part always takes the off colours.
void LEDColor::OnLinkedDisassemble(DisassembleState state) {
    if (state == DisassembleState::Assembled) return;
    Off();
    canOn = false;
}

void LEDColor::On() {
    if (!canOn || on) return;
    Assign(onMain, onEmissive);
    // Recorded even when no material was found, so the state keeps following the messages and the
    // missing slot is not tried again at each repeat.
    on = true;
}

void LEDColor::Off() {
    Assign(offMain, offEmissive);
    on = false;
}

void LEDColor::Assign(Color main, Color emission) {
    ForEachMaterial(*this, recursive, materialIndex, reported_, [&](Material& m) {
        m.SetMainColor(main);
        // Enabled for the off state too, because offEmissive is a colour of its own and need not
        // be black.
        m.EnableKeyword(material_props::kEmissionKeyword);
        m.SetColor(material_props::kEmissionColor, emission);
    });
}

// ---- LEDTexture -----------------------------------------------------------------------

void LEDTexture::Reflect(TypeBuilder& t) {
    t.Field<&LEDTexture::on>("on");
    t.Field<&LEDTexture::canOn>("canOn");
    t.Field<&LEDTexture::recursive>("recursive");
    t.Field<&LEDTexture::materialIndex>("materialIndex");
    t.Field<&LEDTexture::onTexture>("onTexture");
    t.Field<&LEDTexture::offTexture>("offTexture");
    t.Field<&LEDTexture::onTextureOffset>("onTextureOffset");
    t.Field<&LEDTexture::offTextureOffset>("offTextureOffset");
    t.Field<&LEDTexture::highlightOnSelect>("highlightOnSelect");
    t.Handler<&LEDTexture::OnLinkedTouch>(msg::OnLinkedTouch);
    t.Handler<&LEDTexture::OnLinkedToggle>(msg::OnLinkedToggle);
    t.Handler<&LEDTexture::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
    t.Handler<&LEDTexture::On>(msg::On);
    t.Handler<&LEDTexture::Off>(msg::Off);
}

void LEDTexture::OnLinkedTouch(bool s) {
    if (!canOn || s == on) return;
    if (s) {
        On();
    } else {
        Assign(offTexture, offTextureOffset);
        on = false;
    }
}

void LEDTexture::OnLinkedToggle() {
    // Passing the opposite of `on` can never count as a repeat, so only canOn can stop a toggle.
    OnLinkedTouch(!on);
}

void LEDTexture::OnLinkedDisassemble(DisassembleState state) {
    if (state == DisassembleState::Assembled) return;
    Assign(offTexture, offTextureOffset);
    on = false;
    canOn = false;
}

void LEDTexture::On() {
    if (!canOn || on) return;
    Assign(onTexture, onTextureOffset);
    on = true;
}

void LEDTexture::Off() {
    Assign(offTexture, offTextureOffset);
    on = false;
}

void LEDTexture::Assign(const AssetRef<Texture>& texture, Vec2 offset) {
    ForEachMaterial(*this, recursive, materialIndex, reported_, [&](Material& m) {
        m.SetMainTexture(texture.data);
        // Set together with the texture, so both states may use one picture and differ only in the
        // part shown, such as offset (0, 0) for off and (0.5, 0) for on.
        m.SetMainTextureOffset(offset);
    });
    // Reached from every path that assigns a texture, so with highlightOnSelect false even an Off
    // on a dark display takes back a selection.
    if (highlightOnSelect) return;
    // Only a selection that is there is taken back: repeated changes stop at none.
    TouchAnim* anim = GetBehaviour<TouchAnim>();
    if (anim && anim->IsSelected()) anim->OnDeselected();
}

}  // namespace tf
