#include "camera/smash_play.h"

#include <algorithm>

#include "camera/mouse_orbit.h"
#include "core/game_manager.h"
#include "parts/disassemble.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/scene/log.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_controls.h"
#include "weapons/bomb.h"
#include "weapons/weapon.h"
#include "weapons/weapon_button.h"
#include "weapons/weapon_ui.h"

namespace tf {

namespace {
constexpr int kWatchFrames = 60;       // frames after the bar is back before counting
constexpr int kMaxWatchFrames = 6000;  // a blast that never ends
constexpr int kMaxFailures = 6;        // taps that place nothing before the round goes on
constexpr float kMargin = 0.04f;       // of the screen kept clear at each edge
constexpr float kGridStep = 24;        // pixels between the points tried for a weapon

bool Assembled(const Disassemble& part) {
    return part.GetDisassembleState() == DisassembleState::Assembled &&
           part.Owner().ActiveInHierarchy();
}
}  // namespace

SmashPlay::SmashPlay(Scene& scene, bool feedInput) : scene_(scene), feeds_(feedInput) {
    if (feeds_) scene_.Service<Input>().SetFeeder([this](InputRecord& r) { return Feed(r); });
}

SmashPlay::~SmashPlay() {
    if (!feeds_) return;
    if (Input* in = scene_.FindService<Input>()) in->SetFeeder({});
}

MouseOrbit* SmashPlay::Orbit() const {
    for (MouseOrbit* orbit : scene_.FindAll<MouseOrbit>())
        if (orbit->Enabled()) return orbit;
    return nullptr;
}

WeaponUI* SmashPlay::Bar() const {
    return scene_.FindFirst<WeaponUI>();
}

bool SmashPlay::FreeForTouch(Vec2 p) const {
    const Display& d = scene_.Service<Display>();
    const float w = static_cast<float>(d.width), h = static_cast<float>(d.height);
    if (p.x < w * kMargin || p.x > w * (1 - kMargin) || p.y < h * kMargin ||
        p.y > h * (1 - kMargin))
        return false;
    const MouseOrbit* orbit = Orbit();
    return orbit && !orbit->ProcessHitCameraLook(p) && !orbit->ProcessHitDeadZone(p) &&
           !orbit->ProcessHitGUI(Vec3(p, 0));
}

// Tries a grid of screen points: the tap ray's hit must be a surface of the model that takes
// a weapon; the point is worth the parts still on within the weapon's reach of the hit.
bool SmashPlay::ChooseTarget(float radius, Vec2& point, Vec3& world) const {
    const MouseOrbit* orbit = Orbit();
    if (!orbit) return false;
    std::vector<Vec3> parts;
    for (const Disassemble* part : scene_.FindAll<Disassemble>())
        if (Assembled(*part)) parts.push_back(part->GetTransform().Position());
    if (parts.empty()) return false;
    const Display& d = scene_.Service<Display>();
    PhysicsWorld& physics = scene_.Service<PhysicsWorld>();
    int best = 0;
    for (float y = kGridStep; y < static_cast<float>(d.height); y += kGridStep) {
        for (float x = kGridStep; x < static_cast<float>(d.width); x += kGridStep) {
            const Vec2 p(x, y);
            if (!FreeForTouch(p)) continue;
            const Ray ray = orbit->FindCameraScreenPointToRay(Vec3(p, 0));
            const auto hit = physics.Raycast(ray.origin, ray.direction,
                                             orbit->weaponRaycastDistance, orbit->TapMask());
            if (!hit || !hit->object || !hit->object->GetBehaviourInParent<Disassemble>()) continue;
            bool used = false;
            for (Vec3 u : usedPoints_)
                used = used || glm::distance(u, hit->point) < radius * 0.5f;
            if (used) continue;
            int n = 0;
            for (Vec3 q : parts)
                n += glm::distance(q, hit->point) <= radius ? 1 : 0;
            if (n > best) {
                best = n;
                point = p;
                world = hit->point;
            }
        }
    }
    return best > 0;
}

bool SmashPlay::DetonatePoint(Vec2& point) const {
    for (Button* b : scene_.FindAll<Button>()) {
        if (b->Owner().Name() != "Detonate" || !b->interactable) continue;
        const UiRect* rect = b->GetBehaviour<UiRect>();
        if (!rect) continue;
        const Vec2 topLeft = rect->ScreenRect().Center();
        point = Vec2(topLeft.x, static_cast<float>(scene_.Service<Display>().height) - topLeft.y);
        return true;
    }
    return false;
}

void SmashPlay::Finish(const std::string& why) {
    GameManager& game = GameManager::GetInstance();
    completed_ = game.IsLevelCompleted();
    summary_ = "smashed: " + std::to_string(thrownOff_) + " parts thrown off in " +
               std::to_string(rounds_) + " rounds, score " + std::to_string(game.GetScore()) +
               ", " + std::to_string(game.GetParts()) + " parts left (" + why + ")";
    for (const Disassemble* d : scene_.FindAll<Disassemble>()) {
        if (d->GetAssembleCounted() && !d->GetDisassembleCounted() && !d->GetDisassembled())
            summary_ += "\n  " + d->Owner().Path();
    }
    Log::Trace("smash self-player " + summary_);
    phase_ = Phase::Done;
}

bool SmashPlay::Feed(InputRecord& record) {
    ++frames_;
    GameManager& game = GameManager::GetInstance();
    WeaponUI* bar = Bar();
    switch (phase_) {
        case Phase::WaitBar: {
            if (frames_ > 1200) {
                Finish("no weapon bar");
                break;
            }
            if (!bar || bar->Preloading() || !bar->Owner().ActiveInHierarchy() || !Orbit()) break;
            if (partsAtStart_ < 0) partsAtStart_ = game.GetParts();
            if (game.IsLevelCompleted()) {
                Finish("nothing left");
                break;
            }
            partsAtRound_ = game.GetParts();
            placed_ = failures_ = 0;
            slot_ = 2;
            usedPoints_.clear();
            phase_ = Phase::Select;
            frames_ = 0;
            break;
        }
        case Phase::Select: {
            // The next slot that holds a bomb set off from the HUD.
            const int visible = bar ? bar->VisibleButtons() : 0;
            while (slot_ < visible) {
                const Weapon* w = bar->GetWeapon(slot_);
                const Bomb* bomb = w ? w->Owner().GetBehaviourInChildren<Bomb>(true) : nullptr;
                if (bomb && !bomb->bombTrigger) break;
                ++slot_;
            }
            if (!bar || slot_ >= visible || placed_ >= weaponsPerRound) {
                phase_ = placed_ > 0 ? Phase::Detonate : Phase::Done;
                if (placed_ == 0) Finish("no weapon could be placed");
                frames_ = 0;
                break;
            }
            const WeaponButton* button = bar->weaponButtons[static_cast<std::size_t>(slot_)].Get();
            const Key key = button ? KeyFromName(button->buttonKeyCode) : Key::None;
            if (key != Key::None) record.keys.push_back(key);
            phase_ = Phase::Aim;
            frames_ = 0;
            break;
        }
        case Phase::Aim: {
            if (frames_ < 2) break;
            MouseOrbit* orbit = Orbit();
            SceneObject* clone = orbit ? orbit->weaponClone.Get() : nullptr;
            const Bomb* bomb = clone ? clone->GetBehaviourInChildren<Bomb>(true) : nullptr;
            Vec3 world{0};
            if (!bomb || !ChooseTarget(std::max(bomb->radius, 0.5f), tap_, world)) {
                ++slot_;
                phase_ = Phase::Select;
                frames_ = 0;
                break;
            }
            clone_ = clone;
            usedPoints_.push_back(world);
            record.touches.push_back({0, tap_, TouchPhase::Began});
            phase_ = Phase::TapUp;
            frames_ = 0;
            break;
        }
        case Phase::TapUp:
            record.touches.push_back({0, tap_, TouchPhase::Ended});
            phase_ = Phase::Check;
            frames_ = 0;
            break;
        case Phase::Check: {
            if (frames_ < 3) break;
            const MouseOrbit* orbit = Orbit();
            SceneObject* c = clone_.Get();
            const bool placedIt = c && orbit && c->Parent() != &orbit->Owner();
            if (placedIt) {
                ++placed_;
                ++slot_;
            } else if (++failures_ >= kMaxFailures) {
                ++slot_;
            }
            phase_ = Phase::Select;
            frames_ = 0;
            break;
        }
        case Phase::Detonate: {
            if (frames_ < 3) break;
            Vec2 p;
            if (!DetonatePoint(p)) {
                if (frames_ > 120) Finish("no Detonate button");
                break;
            }
            tap_ = p;
            record.touches.push_back({0, tap_, TouchPhase::Began});
            phase_ = Phase::DetonateUp;
            frames_ = 0;
            break;
        }
        case Phase::DetonateUp:
            record.touches.push_back({0, tap_, TouchPhase::Ended});
            ++rounds_;
            phase_ = Phase::Watch;
            frames_ = 0;
            break;
        case Phase::Watch: {
            // The bar comes back when the HUD ends the blast; then the pieces settle a while.
            // A level completed by the blast keeps the bar away.
            ++watched_;
            const bool over = game.IsLevelCompleted() && watched_ > kWatchFrames;
            if (!over && (!bar || !bar->Owner().ActiveInHierarchy()) &&
                watched_ < kMaxWatchFrames) {
                frames_ = std::min(frames_, 1);
                break;
            }
            if (frames_ < kWatchFrames && !over) break;
            watched_ = 0;
            thrownOff_ = partsAtStart_ - game.GetParts();
            const bool progress = game.GetParts() < partsAtRound_;
            idleRounds_ = progress ? 0 : idleRounds_ + 1;
            if (game.IsLevelCompleted()) {
                Finish("nothing left");
            } else if (idleRounds_ >= 1) {
                Finish("nothing more comes off");
            } else if (rounds_ >= maxRounds) {
                Finish("rounds used up");
            } else {
                phase_ = Phase::WaitBar;
                frames_ = 0;
            }
            break;
        }
        case Phase::Done:
            return false;
    }
    return true;
}

}  // namespace tf
