/*
 * Plays the smash game by feeding input: each call of Feed adds at most one touch event or key
 * press to the record and advances a phase machine. A round waits for the weapon bar, repeats
 * select, aim, tap and check until no more weapons are to be placed, then presses Detonate and
 * watches the parts count. Bombs go where most parts are in reach, launchers where a predicted
 * flight ends among parts. Rounds repeat until the level is completed, a round removes nothing,
 * maxRounds is reached or a step cannot be done; Finish then writes the summary.
 */
#include "camera/smash_play.h"

#include <algorithm>

#include "camera/mouse_orbit.h"
#include "core/game_manager.h"
#include "parts/disassemble.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/scene/log.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_controls.h"
#include "weapons/bomb.h"
#include "weapons/projectile.h"
#include "weapons/projectile_launcher.h"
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
constexpr int kLaunchSlot = 2;         // the slot the launchers are stepped through
constexpr float kFlightStep = 0.02f;   // seconds between the points of a predicted flight
constexpr float kFlightTime = 2.5f;    // seconds of flight looked at
constexpr float kLookAhead = 1000;     // metres to the point a placed weapon faces
constexpr float kLeastFlight = 0.3f;   // metres from the muzzle to the first part hit

// The one test of what is worth aiming at: a hidden part, or one in any other state, adds nothing
// to a point's score.
bool Assembled(const Disassemble& part) {
    return part.GetDisassembleState() == DisassembleState::Assembled &&
           part.Owner().ActiveInHierarchy();
}

// The catalogue entries that fire rounds. Those whose muzzle reaches furthest ahead of
// where they stand go first: they need the most free ground in front of the model.
std::vector<int> LauncherEntries(const WeaponUI& bar) {
    std::vector<std::pair<float, int>> found;
    // Entries 0 and 1 are passed over. The index kept is the one into weaponList, since
    // SelectLauncher compares it with the button's WeaponIndex.
    for (std::size_t i = 2; i < bar.weaponList.size(); ++i) {
        const Weapon* w = bar.weaponList[i].Get();
        const ProjectileLauncher* l =
            w ? w->Owner().GetBehaviourInChildren<ProjectileLauncher>(true) : nullptr;
        if (!l) continue;
        const SceneObject* round = l->projectileTemplate.Get();
        const Transform& root = w->Owner().GetTransform();
        // Horizontal distance in the weapon's own axes: an offset of (3, 4, 4) loses its height
        // and gives 5. A launcher without a template gets 0 and so sorts behind those with a
        // reach.
        const float reach =
            round
                ? glm::length(glm::inverse(root.Rotation()) *
                              (round->GetTransform().Position() - root.Position()) * Vec3(1, 0, 1))
                : 0;
        found.emplace_back(reach, static_cast<int>(i));
    }
    // Equal reaches keep catalogue order, which gives launcherTurn_ a steady meaning although
    // SelectLauncher rebuilds this list on each call.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<int> out;
    for (const auto& [reach, index] : found)
        out.push_back(index);
    return out;
}
}  // namespace

SmashPlay::SmashPlay(Scene& scene, bool feedInput) : scene_(scene), feeds_(feedInput) {
    // The feeder holds a bare pointer to this object, so it has to be cleared before the object
    // goes; the destructor does that.
    if (feeds_) scene_.Service<Input>().SetFeeder([this](InputRecord& r) { return Feed(r); });
}

SmashPlay::~SmashPlay() {
    // An instance that set no feeder must not clear one that somebody else set.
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
    // On a screen 1000 pixels wide, x from 40 to 960 passes.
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
    // Gathered once, so that the scene is not searched again at each grid point.
    std::vector<Vec3> parts;
    for (const Disassemble* part : scene_.FindAll<Disassemble>())
        if (Assembled(*part)) parts.push_back(part->GetTransform().Position());
    if (parts.empty()) return false;
    const Display& d = scene_.Service<Display>();
    PhysicsWorld& physics = scene_.Service<PhysicsWorld>();
    int best = 0;
    // The grid starts one step in from the edge: 1920 by 1080 pixels gives 79 columns and 44 rows,
    // 3476 points before any are ruled out.
    for (float y = kGridStep; y < static_cast<float>(d.height); y += kGridStep) {
        for (float x = kGridStep; x < static_cast<float>(d.width); x += kGridStep) {
            const Vec2 p(x, y);
            if (!FreeForTouch(p)) continue;
            const Ray ray = orbit->FindCameraScreenPointToRay(Vec3(p, 0));
            const auto hit = physics.Raycast(ray.origin, ray.direction,
                                             orbit->weaponRaycastDistance, orbit->TapMask());
            if (!hit || !hit->object || !hit->object->GetBehaviourInParent<Disassemble>()) continue;
            bool used = false;
            // Spreads the weapons of a round: with radius 2, a hit closer than 1 to an earlier
            // target is passed over.
            for (Vec3 u : usedPoints_)
                used = used || glm::distance(u, hit->point) < radius * 0.5f;
            if (used) continue;
            int n = 0;
            for (Vec3 q : parts)
                n += glm::distance(q, hit->point) <= radius ? 1 : 0;
            // Starting from 0 with a strict comparison, a point that reaches no part is not
            // chosen, the first of equal points wins, and both outputs stay untouched when the
            // result is false.
            if (n > best) {
                best = n;
                point = p;
                world = hit->point;
            }
        }
    }
    return best > 0;
}

// Tries a grid of screen points on the ground: the weapon would stand there as the camera
// places it (facing the camera's heading, upright on the surface), and its first round
// flies from its loaded round or its template under its push and gravity. The point is
// worth the parts still on within the round's blast of where the flight first meets a part.
bool SmashPlay::ChooseLaunchSite(const SceneObject& clone, Vec2& point, Vec3& world) const {
    const MouseOrbit* orbit = Orbit();
    const ProjectileLauncher* launcher = clone.GetBehaviourInChildren<ProjectileLauncher>(true);
    const SceneObject* round = launcher ? launcher->projectileTemplate.Get() : nullptr;
    const Projectile* projectile = round ? round->GetBehaviour<Projectile>() : nullptr;
    if (!orbit || !projectile) return false;
    // The first active loaded round marks the muzzle; with none, the template's own place is used.
    const SceneObject* muzzle = round;
    for (const Ref<SceneObject>& d : launcher->projectileDummy) {
        if (d && d->ActiveInHierarchy()) {
            muzzle = d.Get();
            break;
        }
    }
    const Bomb* blast = round->GetBehaviour<Bomb>();
    // A round without a bomb, or with a tiny one, is still credited with parts within 0.5 of the
    // impact.
    const float reach = std::max(blast ? blast->radius : 0.0f, 0.5f);
    const Rigidbody* body = round->GetBehaviour<Rigidbody>();
    // Thrust is divided by this further down, so a missing body or a mass of 0 counts as 1.
    const float mass = body && body->mass > 0 ? body->mass.Get() : 1;
    PhysicsWorld& physics = scene_.Service<PhysicsWorld>();
    const Vec3 gravity = body && body->useGravity ? physics.Gravity() : Vec3(0);

    // The round's place and turn within the weapon, which keep when the weapon is placed.
    const Transform& root = clone.GetTransform();
    const Quat unturn = glm::inverse(root.Rotation());
    // Dividing by the present scale lets the offset be multiplied by the placing scale later: a
    // muzzle 1 ahead at scale 2 is kept as 0.5 and lies 1.5 ahead when k is 3. Only the x scale is
    // read, so the weapon is taken as evenly scaled.
    const float rootScale = std::max(root.LossyScale().x, 1e-4f);
    const Vec3 localMuzzle =
        unturn * (muzzle->GetTransform().Position() - root.Position()) / rootScale;
    const Quat localTurn = unturn * muzzle->GetTransform().Rotation();
    const float k = orbit->WeaponScale();
    const Transform& cam = orbit->GetTransform();
    // So distant a point makes weapons at different grid points face nearly the same way.
    const Vec3 facing = cam.Position() + cam.Forward() * kLookAhead;

    std::vector<std::pair<const Disassemble*, Vec3>> parts;
    for (const Disassemble* part : scene_.FindAll<Disassemble>())
        if (Assembled(*part)) parts.emplace_back(part, part->GetTransform().Position());
    if (parts.empty()) return false;

    const Display& d = scene_.Service<Display>();
    int best = 0;
    float bestFlight = 0;
    for (float y = kGridStep; y < static_cast<float>(d.height); y += kGridStep) {
        for (float x = kGridStep; x < static_cast<float>(d.width); x += kGridStep) {
            const Vec2 p(x, y);
            if (!FreeForTouch(p)) continue;
            const Ray ray = orbit->FindCameraScreenPointToRay(Vec3(p, 0));
            // The limit of 0.8 on the normal's y lets through slopes of up to about 37 degrees.
            const auto hit = physics.Raycast(ray.origin, ray.direction,
                                             orbit->weaponRaycastDistance, orbit->TapMask());
            // Level ground only, clear of the model and of the weapons already standing.
            if (!hit || !hit->object || hit->normal.y < 0.8f ||
                hit->object->GetBehaviourInParent<Disassemble>() ||
                hit->object->GetBehaviourInParent<Weapon>())
                continue;
            bool used = false;
            for (Vec3 u : usedPoints_)
                used = used || glm::distance(u, hit->point) < 0.6f;
            if (used) continue;

            const Vec3 at = hit->point + hit->normal * (k * orbit->bombGroundOffset);
            // Heading first, then tilt: the second rotation is applied on the left, in world
            // space, and brings the weapon's up direction onto the surface normal. In the other
            // order the heading would undo the tilt.
            Quat turn = LookRotation(facing - at);
            turn = FromToRotation(turn * kUp, hit->normal) * turn;
            const Quat shotTurn = turn * localTurn;
            Vec3 from = at + turn * (localMuzzle * k);
            const Vec3 muzzlePoint = from;
            Vec3 v = shotTurn * projectile->velocity;
            // Worked out once per flight, so the thrust keeps its launch direction even where the
            // path curves.
            const Vec3 a = gravity + shotTurn * projectile->thrust / mass;
            // The flight ends where it first meets anything solid: a part still on, or a
            // loose piece or the ground, whose blast may still reach parts nearby.
            const Disassemble* first = nullptr;
            Vec3 impact{0};
            bool met = false;
            for (float t = 0; t < kFlightTime && !met; t += kFlightStep) {
                // The position uses the speed from before this step, and the speed is updated
                // afterwards; together that is exact for constant acceleration. At 10 forward and
                // 10 downward pull, one step of 0.02 s moves 0.2 ahead and 0.002 down, and the
                // fall speed becomes 0.2.
                const Vec3 to = from + v * kFlightStep + 0.5f * a * kFlightStep * kFlightStep;
                v += a * kFlightStep;
                const Vec3 step = to - from;
                const float length = glm::length(step);
                // The whole stretch between two points is cast, so a fast round cannot skip a thin
                // part. A step of no length has no direction to cast along.
                if (length > 0) {
                    if (const auto meet = physics.Raycast(from, step, length)) {
                        const Disassemble* part =
                            meet->object ? meet->object->GetBehaviourInParent<Disassemble>()
                                         : nullptr;
                        if (part && Assembled(*part)) first = part;
                        impact = meet->point;
                        met = true;
                    }
                }
                from = to;
            }
            // A round needs room to arm; the longer its flight, the more of it is seen.
            const float flight = glm::distance(muzzlePoint, impact);
            // Without a meeting, impact is still the origin and the flight length means nothing,
            // hence the test of met.
            if (!met || flight < kLeastFlight) continue;
            int n = 0;
            // The part struck counts even when its own position is further than reach from the
            // impact, as with a large part. When first is null it matches no entry.
            for (const auto& [part, q] : parts)
                n += part == first || glm::distance(q, impact) <= reach ? 1 : 0;
            // Equal counts are settled by the longer flight: 3 parts after 4 metres beat 3 parts
            // after 2.
            if (n > best || (n == best && flight > bestFlight)) {
                best = n;
                bestFlight = flight;
                point = p;
                world = hit->point;
            }
        }
    }
    return best > 0;
}

bool SmashPlay::DetonatePoint(Vec2& point) const {
    return ButtonPoint("Detonate", point);
}

bool SmashPlay::ButtonPoint(std::string_view name, Vec2& point) const {
    for (Button* b : scene_.FindAll<Button>()) {
        if (b->Owner().Name() != name || !b->interactable) continue;
        const UiRect* rect = b->GetBehaviour<UiRect>();
        if (!rect) continue;
        const Vec2 topLeft = rect->ScreenRect().Center();
        // Touch points count y from the bottom while the rectangle counts from the top: on a
        // screen 1080 high, a centre at 100 becomes 980.
        point = Vec2(topLeft.x, static_cast<float>(scene_.Service<Display>().height) - topLeft.y);
        return true;
    }
    return false;
}

void SmashPlay::Finish(const std::string& why) {
    GameManager& game = GameManager::GetInstance();
    completed_ = game.IsLevelCompleted();
    summary_ = "smashed: " + std::to_string(thrownOff_) + " parts thrown off in " +
               std::to_string(rounds_) + " rounds, " +
               (launchers ? std::to_string(shots_) + " shots fired, " : std::string()) + "score " +
               std::to_string(game.GetScore()) + ", " + std::to_string(game.GetParts()) +
               " parts left (" + why + ")";
    for (const Disassemble* d : scene_.FindAll<Disassemble>()) {
        // Lists the parts that were counted in at assembly and have neither been counted out nor
        // come off.
        if (d->GetAssembleCounted() && !d->GetDisassembleCounted() && !d->GetDisassembled())
            summary_ += "\n  " + d->Owner().Path();
    }
    Log::Trace("smash self-player " + summary_);
    // From the next call on, Feed returns false.
    phase_ = Phase::Done;
}

void SmashPlay::CountShots() {
    // Drops references whose projectile is gone, so the list does not grow over a long run.
    std::erase_if(seenShots_, [](const Ref<Behaviour>& r) { return !r; });
    for (Projectile* p : scene_.FindAll<Projectile>()) {
        if (!p->IsLaunched()) continue;
        const Ref<Behaviour> ref(p);
        // A round in flight is found again on each call, so it is counted only the first time.
        if (std::find(seenShots_.begin(), seenShots_.end(), ref) != seenShots_.end()) continue;
        seenShots_.push_back(ref);
        ++shots_;
    }
}

// Slot kLaunchSlot is chosen with its key, then stepped with the bar's arrows to the next
// launcher of the catalogue.
void SmashPlay::SelectLauncher(InputRecord& record) {
    WeaponUI* bar = Bar();
    const std::vector<int> entries = bar ? LauncherEntries(*bar) : std::vector<int>{};
    const int count = static_cast<int>(entries.size());
    // tries_ counts launchers placed or given up in this round, so each catalogue entry gets at
    // most one turn per round.
    if (!bar || count == 0 || placed_ >= weaponsPerRound || tries_ >= count) {
        if (placed_ > 0) {
            phase_ = Phase::Detonate;
        } else {
            Finish(count == 0 ? "no launcher in the weapon bar" : "no launcher could be placed");
        }
        frames_ = 0;
        return;
    }
    if (bar->VisibleButtons() <= kLaunchSlot) {
        Finish("no slot for a launcher");
        return;
    }
    // Leaves the bar a few frames between inputs before its state is read.
    if (frames_ < 3) return;
    if (bar->ButtonIndex() != kLaunchSlot) {
        const WeaponButton* button = bar->weaponButtons[kLaunchSlot].Get();
        const Key key = button ? KeyFromName(button->buttonKeyCode) : Key::None;
        if (key == Key::None || frames_ > 120) {
            Finish("the launcher slot cannot be chosen");
            return;
        }
        // The key is pressed at frames 3, 13, 23 and so on up to 113, not held down; past frame
        // 120 the slot is given up.
        if (frames_ % 10 == 3) record.keys.push_back(key);
        return;
    }
    // The turn runs on from round to round and wraps: with 3 launchers, turn 4 means entries[1].
    const int wanted = entries[static_cast<std::size_t>(launcherTurn_ % count)];
    const WeaponButton* button = bar->weaponButtons[kLaunchSlot].Get();
    const int holds = button ? button->WeaponIndex() : -1;
    if (holds == wanted) {
        arrowTaps_ = 0;
        Go(Phase::Aim);
        return;
    }
    Vec2 p;
    // More taps than the catalogue has entries means the wanted launcher is not coming up, so the
    // next one gets its turn.
    if (arrowTaps_ > static_cast<int>(bar->weaponList.size()) ||
        !ButtonPoint(holds < wanted ? "Right" : "Left", p)) {
        ++launcherTurn_;
        ++tries_;
        arrowTaps_ = 0;
        return;
    }
    tap_ = p;
    // Only the press is fed here; CycleUp feeds the release at the same point in a later frame.
    record.touches.push_back({0, tap_, TouchPhase::Began});
    Go(Phase::CycleUp);
}

bool SmashPlay::Feed(InputRecord& record) {
    ++frames_;
    GameManager& game = GameManager::GetInstance();
    WeaponUI* bar = Bar();
    if (launchers) CountShots();
    switch (phase_) {
        case Phase::WaitBar: {
            // At frame 1200 the wait for spent launchers below no longer holds, so a round can
            // still start; one frame later the run ends.
            if (frames_ > 1200) {
                Finish("no weapon bar");
                break;
            }
            if (!bar || bar->Preloading() || !bar->Owner().ActiveInHierarchy() || !Orbit()) break;
            // Spent launchers linger a while; the next ones need the ground they stand on.
            if (launchers && frames_ < 1200 && !scene_.FindAll<ProjectileLauncher>().empty()) break;
            // Set in the first round only, so that thrownOff_ covers the whole run, while
            // partsAtRound_ is renewed each round.
            if (partsAtStart_ < 0) partsAtStart_ = game.GetParts();
            if (game.IsLevelCompleted()) {
                Finish("nothing left");
                break;
            }
            partsAtRound_ = game.GetParts();
            // launcherTurn_ is left out on purpose of this reset, so a new round goes on with the
            // next launcher.
            placed_ = failures_ = tries_ = arrowTaps_ = 0;
            slot_ = 2;
            usedPoints_.clear();
            Go(Phase::Select);
            break;
        }
        case Phase::Select: {
            if (launchers) {
                SelectLauncher(record);
                break;
            }
            // The next slot that holds a bomb set off from the HUD.
            const int visible = bar ? bar->VisibleButtons() : 0;
            while (slot_ < visible) {
                const Weapon* w = bar->GetWeapon(slot_);
                const Bomb* bomb = w ? w->Owner().GetBehaviourInChildren<Bomb>(true) : nullptr;
                const bool fires = w && w->Owner().GetBehaviourInChildren<ProjectileLauncher>(true);
                if (bomb && !bomb->bombTrigger && !fires) break;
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
            Go(Phase::Aim);
            break;
        }
        case Phase::CycleUp:
            record.touches.push_back({0, tap_, TouchPhase::Ended});
            ++arrowTaps_;
            Go(Phase::Select);
            break;
        case Phase::Aim: {
            if (frames_ < 2) break;
            MouseOrbit* orbit = Orbit();
            SceneObject* clone = orbit ? orbit->weaponClone.Get() : nullptr;
            if (launchers) {
                Vec3 world{0};
                if (!clone || !ChooseLaunchSite(*clone, tap_, world)) {
                    // The turn moves on to another launcher, while tries_ brings the selection to
                    // an end when none finds a site.
                    ++launcherTurn_;
                    ++tries_;
                    Go(Phase::Select);
                    break;
                }
                // Kept so that Check can tell whether this very weapon left the camera's object.
                clone_ = clone;
                usedPoints_.push_back(world);
                record.touches.push_back({0, tap_, TouchPhase::Began});
                Go(Phase::TapUp);
                break;
            }
            const Bomb* bomb = clone ? clone->GetBehaviourInChildren<Bomb>(true) : nullptr;
            Vec3 world{0};
            if (!bomb || !ChooseTarget(std::max(bomb->radius, 0.5f), tap_, world)) {
                ++slot_;
                Go(Phase::Select);
                break;
            }
            clone_ = clone;
            usedPoints_.push_back(world);
            record.touches.push_back({0, tap_, TouchPhase::Began});
            Go(Phase::TapUp);
            break;
        }
        case Phase::TapUp:
            record.touches.push_back({0, tap_, TouchPhase::Ended});
            Go(Phase::Check);
            break;
        case Phase::Check: {
            if (frames_ < 3) break;
            const MouseOrbit* orbit = Orbit();
            SceneObject* c = clone_.Get();
            // A weapon still held is a child of the orbit's object; once placed it has another
            // parent. A clone that no longer exists counts as a failure.
            const bool placedIt = c && orbit && c->Parent() != &orbit->Owner();
            if (placedIt) {
                ++placed_;
                ++slot_;
                if (launchers) {
                    ++launcherTurn_;
                    ++tries_;
                }
            } else if (++failures_ >= kMaxFailures) {
                ++slot_;
                if (launchers) {
                    ++launcherTurn_;
                    ++tries_;
                }
            }
            Go(Phase::Select);
            break;
        }
        case Phase::Detonate: {
            if (frames_ < 3) break;
            Vec2 p;
            if (!DetonatePoint(p)) {
                // The button may take a while to become usable, so its absence ends the run only
                // after 120 frames.
                if (frames_ > 120) Finish("no Detonate button");
                break;
            }
            tap_ = p;
            record.touches.push_back({0, tap_, TouchPhase::Began});
            Go(Phase::DetonateUp);
            break;
        }
        case Phase::DetonateUp:
            record.touches.push_back({0, tap_, TouchPhase::Ended});
            ++rounds_;
            Go(Phase::Watch);
            break;
        case Phase::Watch: {
            // The bar comes back when the HUD ends the blast; then the pieces settle a while.
            // A level completed by the blast keeps the bar away.
            ++watched_;
            // A completed level needs no bar: the watch ends on the 61st call.
            const bool over = game.IsLevelCompleted() && watched_ > kWatchFrames;
            if (!over && (!bar || !bar->Owner().ActiveInHierarchy()) &&
                watched_ < kMaxWatchFrames) {
                // Holds the settling count down while the bar is away. It reads 2 on the first
                // call with the bar back and lets the code below run at 60.
                frames_ = std::min(frames_, 1);
                break;
            }
            if (frames_ < kWatchFrames && !over) break;
            watched_ = 0;
            // Total over all rounds: 40 parts at the start and 31 now give 9.
            thrownOff_ = partsAtStart_ - game.GetParts();
            const bool progress = game.GetParts() < partsAtRound_;
            idleRounds_ = progress ? 0 : idleRounds_ + 1;
            if (game.IsLevelCompleted()) {
                // Completion is tested first, so a last round that clears the level is not
                // reported as rounds used up.
                Finish("nothing left");
            } else if (idleRounds_ >= 1) {
                Finish("nothing more comes off");
            } else if (rounds_ >= maxRounds) {
                Finish("rounds used up");
            } else {
                Go(Phase::WaitBar);
            }
            break;
        }
        case Phase::Done:
            return false;
    }
    return true;
}

}  // namespace tf
