/*
 * Shifts and stretches a material's textures by the difference between successive linked values.
 * The handler that matches the mode passes its value to Apply, which adds the difference times a
 * direction to what the material already holds, so the offset and scale it began with are kept.
 * The reference then moves on to the new value, even when no material was found.
 */
#include "messaging/linked_texture.h"

#include <string>

#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(LinkedTexture);

namespace {
// Texture properties that scroll along with the main texture where a material has them.
constexpr std::string_view kFollowers[] = {"_BumpMap", "_DetailAlbedoMap"};
}  // namespace

void LinkedTexture::Reflect(TypeBuilder& t) {
    t.Field<&LinkedTexture::linkedMovementMode>("linkedMovementMode");
    t.Field<&LinkedTexture::linkedTranslationDirection>("linkedTranslationDirection");
    t.Field<&LinkedTexture::linkedScaleDirection>("linkedScaleDirection");
    t.Field<&LinkedTexture::materialIndex>("materialIndex");
    t.Handler<&LinkedTexture::OnLinkedRotation>(msg::OnLinkedRotation);
    t.Handler<&LinkedTexture::OnLinkedMovement>(msg::OnLinkedMovement);
}

void LinkedTexture::Start() {
    // Values that arrive before this lookup find dis empty, so the part state does not hold them
    // back.
    dis = GetBehaviour<Disassemble>();
}

void LinkedTexture::OnLinkedRotation(float v) {
    if (linkedMovementMode == LinkedMovementMode::Rotation) Apply(v);
}

void LinkedTexture::OnLinkedMovement(float v) {
    if (linkedMovementMode == LinkedMovementMode::Translation) Apply(v);
}

void LinkedTexture::Apply(float v) {
    if (dis && dis->GetDisassembled()) return;
    if (!IsFinite(v)) {
        // Taken as the reference it would turn every later offset into NaN.
        if (!reported_) {
            Log::Error("LinkedTexture on " + Owner().Path() + ": value is not a number; ignored");
            reported_ = true;
        }
        return;
    }
    // A first value of 30 followed by 35 moves the texture by 5 units of change, not by 35.
    if (!init) {
        prevangle = v;
        init = true;
        return;
    }
    if (v == prevangle) return;
    float d = (v - prevangle) + deltaangle;
    bool scroll = linkedTranslationDirection != Vec2(0);
    bool stretch = linkedScaleDirection != Vec2(0);
    // With both directions zero no material is looked up, so a bad slot is not reported either.
    if (scroll || stretch) {
        if (Material* m = TargetMaterial()) {
            if (scroll) {
                // Going from 10 to 12.5 with a direction of (0.1, 0) adds (0.25, 0) to the offset.
                Vec2 by = d * linkedTranslationDirection;
                m->SetMainTextureOffset(m->MainTextureOffset() + by);
                // Each follower adds the step to its own offset, which keeps any difference from
                // the main texture that the material was set up with.
                for (std::string_view p : kFollowers) {
                    if (m->HasTexture(p)) m->SetTextureOffset(p, m->GetTextureOffset(p) + by);
                }
            }
            if (stretch) {
                Vec2 by = d * linkedScaleDirection;
                m->SetMainTextureScale(m->MainTextureScale() + by);
                for (std::string_view p : kFollowers) {
                    if (m->HasTexture(p)) m->SetTextureScale(p, m->GetTextureScale(p) + by);
                }
            }
        }
    }
    deltaangle = 0;
    prevangle = v;
}

Material* LinkedTexture::TargetMaterial() {
    MeshRenderer* renderer = GetBehaviour<MeshRenderer>();
    // With two materials only slots 0 and 1 pass. A missing renderer ends in the same error as a
    // bad slot.
    if (renderer && materialIndex >= 0 &&
        static_cast<std::size_t>(materialIndex) < renderer->MaterialCount()) {
        return renderer->MutableMaterial(static_cast<std::size_t>(materialIndex));
    }
    // The flag is shared with the finiteness test in Apply and is not cleared, so whichever
    // problem comes first is the only one logged.
    if (!reported_) {
        Log::Error("LinkedTexture on " + Owner().Path() + ": no material in slot " +
                   std::to_string(materialIndex));
        reported_ = true;
    }
    return nullptr;
}

}  // namespace tf
