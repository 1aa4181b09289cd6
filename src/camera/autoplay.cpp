#include "camera/autoplay.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "camera/mouse_orbit.h"
#include "camera/touch_anim.h"
#include "core/game_manager.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/scene/log.h"
#include "weapons/weapon_ui.h"

namespace tf {

namespace {

// Whether a tap or a drag on `picked` works `part`: it is the part's own object, or a
// segment of the rope the part is that has no body of its own (its drag goes to the rope).
bool Works(SceneObject* picked, const Disassemble& part) {
    if (!picked) return false;
    if (picked == &part.Owner()) return true;
    auto* segment = picked->GetBehaviour<TouchAnimSegment>();
    return segment && part.GetBehaviour<TouchAnimRope>() && !picked->GetBehaviour<Rigidbody>() &&
           !picked->GetBehaviour<PrepRigidbody>() && segment->Rope() == &part.Owner();
}

constexpr float kMargin = 0.07f;        // of the screen, kept free of touches on each side
constexpr float kTopMargin = 0.1f;      // the score line sits at the top
constexpr float kLookTolerance = 4;     // degrees off the view centre that count as looked at
constexpr float kMaxLookStep = 4;       // degrees a frame
constexpr float kMinStrokePixels = 30;  // a stroke lifted nearer its start would be a tap
constexpr int kReaimFrames = 150;       // frames spent turning back to a part out of reach
constexpr int kBackOffFrames = 40;      // frames stepped back when a stroke ran out of room
constexpr int kMaxAttempts = 6;         // tries per part before it is left for good
constexpr int kMaxStrokes = 14;         // touches per drag attempt
constexpr int kStallFrames = 5;         // frames without progress that end a stroke
constexpr int kPullFrames = 24;         // frames a free part is pulled away
constexpr float kPullPixels = 9;        // a frame
constexpr int kSettleFrames = 12;       // frames watched after the finger is up
constexpr float kTurnStep = 12;         // degrees a frame at most
constexpr float kTurnOvershoot = 4;     // degrees past the end, so that the end is reached
constexpr int kVisibleCheckEvery = 3;   // frames, while seeking
constexpr float kDoubleTapReach = 24;   // pixels
constexpr double kDoubleTapWait = 0.6;  // real seconds
constexpr int kHomeFrames = 90;         // frames the glide back to the model takes
constexpr int kStartFrames = 120;       // frames a level has to bring up its camera and HUD
constexpr int kScanRays = 240;          // rays a frame's look for a showing part may cast

// What the camera does while it seeks a hidden part: hold a key for so many frames (none:
// only look), one after the other.
struct SeekMove {
    Key key;
    int frames;
};
constexpr SeekMove kSeekMoves[] = {
    {Key::None, 45}, {Key::D, 150}, {Key::E, 45},  {Key::D, 150}, {Key::Q, 90},
    {Key::A, 330},   {Key::W, 60},  {Key::S, 120}, {Key::Q, 45},  {Key::D, 150},
};

float SignedAngle(Vec3 from, Vec3 to, Vec3 axis) {
    return std::atan2(glm::dot(glm::cross(from, to), axis), glm::dot(from, to)) * kRad2Deg;
}

std::string PartName(const Disassemble& d) {
    return d.Owner().Path();
}

}  // namespace

Autoplay::Autoplay(Scene& scene, bool feedInput) : scene_(scene), feeds_(feedInput) {
    if (feeds_) scene_.Service<Input>().SetFeeder([this](InputRecord& r) { return Feed(r); });
}

Autoplay::~Autoplay() {
    if (!feeds_) return;
    if (Input* in = scene_.FindService<Input>()) in->SetFeeder({});
}

MouseOrbit* Autoplay::Orbit() const {
    if (MouseOrbit* cached = orbit_.Get(); cached && cached->Enabled()) return cached;
    orbit_ = nullptr;
    for (MouseOrbit* orbit : scene_.FindAll<MouseOrbit>()) {
        if (orbit->Enabled()) {
            orbit_ = orbit;
            return orbit;
        }
    }
    return nullptr;
}

Camera* Autoplay::View() const {
    if (viewFrame_ != frame_ || !view_) {
        view_ = Camera::Main(scene_);
        viewFrame_ = frame_;
    }
    return view_.Get();
}

Vec2 Autoplay::ScreenSize() const {
    const Display& d = scene_.Service<Display>();
    return {static_cast<float>(d.width), static_cast<float>(d.height)};
}

bool Autoplay::Feed(InputRecord& record) {
    if (Finished()) {
        if (!touchDown_) return false;
        Lift(record);
        return true;
    }
    // A person waits while the weapon bar loads its weapons behind the loading screen: a
    // tap then would place whichever weapon is being loaded.
    if (const WeaponUI* bar = scene_.FindFirst<WeaponUI>(); bar && bar->Preloading()) return true;
    Step(record);
    return true;
}

// ---- what the game shows --------------------------------------------------------------

int Autoplay::Attempts(const Disassemble& part) const {
    const auto found = attempts_.find(&part);
    return found == attempts_.end() ? 0 : found->second;
}

bool Autoplay::Usable(const Disassemble& part) const {
    return part.Enabled() && part.Owner().ActiveInHierarchy() && part.CanDisassemble() &&
           part.GetBehaviour<TouchAnim>() && !unreachable_.contains(&part) &&
           Attempts(part) < kMaxAttempts;
}

std::vector<Disassemble*> Autoplay::Wanted(bool alsoUnneeded) const {
    // Needed: the counted parts still on, and whatever holds them.
    std::vector<Disassemble*> all = scene_.FindAll<Disassemble>();
    std::set<const Disassemble*> needed;
    std::deque<const Disassemble*> open;
    for (const Disassemble* d : all) {
        if (d->GetAssembleCounted() && !d->GetDisassembleCounted() && !d->GetDisassembled()) {
            needed.insert(d);
            open.push_back(d);
        }
    }
    while (!open.empty()) {
        const Disassemble* d = open.front();
        open.pop_front();
        for (const Ref<SceneObject>& p : d->prerequisites) {
            const SceneObject* o = p.Get();
            const Disassemble* held = o ? o->GetBehaviour<Disassemble>() : nullptr;
            if (held && !held->GetDisassembled() && needed.insert(held).second)
                open.push_back(held);
        }
    }
    std::vector<Disassemble*> out;
    for (Disassemble* d : all) {
        if (needed.contains(d) != !alsoUnneeded) continue;
        if (Usable(*d)) out.push_back(d);
    }
    return out;
}

Bounds Autoplay::PartBounds(const Disassemble& part) const {
    bool any = false;
    Vec3 lo{0}, hi{0};
    for (const Collider* c : part.Owner().GetBehavioursInChildren<Collider>()) {
        if (!Works(MouseOrbit::SelectableFor(&c->Owner()), part)) continue;  // a part of its own
        const Bounds b = c->Bounds();
        lo = any ? glm::min(lo, b.Min()) : b.Min();
        hi = any ? glm::max(hi, b.Max()) : b.Max();
        any = true;
    }
    if (!any) return {part.GetTransform().Position(), Vec3(0)};
    return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

bool Autoplay::FreeForTouch(Vec2 p) const {
    const Vec2 size = ScreenSize();
    if (p.x < size.x * kMargin || p.x > size.x * (1 - kMargin) || p.y < size.y * kMargin ||
        p.y > size.y * (1 - kTopMargin))
        return false;
    const MouseOrbit* orbit = Orbit();
    return orbit && !orbit->ProcessHitCameraLook(p) && !orbit->ProcessHitDeadZone(p) &&
           !orbit->ProcessHitGUI(Vec3(p, 0));
}

SceneObject* Autoplay::PickAt(Vec2 p, std::uint32_t mask, float* distance, Vec3* world) const {
    const MouseOrbit* orbit = Orbit();
    if (!orbit) return nullptr;
    const Ray ray = orbit->FindCameraScreenPointToRay(Vec3(p, 0));
    ++rays_;
    const auto hit = scene_.Service<PhysicsWorld>().Raycast(ray.origin, ray.direction,
                                                            orbit->raycastDistance, mask);
    if (!hit) return nullptr;
    if (distance) *distance = hit->distance;
    if (world) *world = hit->point;
    return MouseOrbit::SelectableFor(hit->object);
}

std::optional<Vec2> Autoplay::VisiblePoint(const Disassemble& part, Vec2 behind) const {
    const Camera* cam = View();
    if (!cam || !Orbit()) return std::nullopt;
    const bool all = glm::length(behind) > 0;
    std::optional<Vec2> back;
    auto tryPoint = [&](Vec3 w) -> std::optional<Vec2> {
        const Vec3 s = cam->WorldToScreenPoint(w);
        if (!(s.z > 0) || !StillOn(Vec2(s.x, s.y), part)) return std::nullopt;
        const Vec2 p(s.x, s.y);
        if (!all) return p;
        // Looking at every point, keeping the one furthest back.
        if (!back || glm::dot(p, behind) < glm::dot(*back, behind)) back = p;
        return std::nullopt;
    };
    // The middle of each of its own colliders first: thin pieces (a wing nut, a clip) are
    // missed by points spread over the whole part.
    for (const Collider* c : part.Owner().GetBehavioursInChildren<Collider>()) {
        if (!Works(MouseOrbit::SelectableFor(&c->Owner()), part)) continue;
        if (auto p = tryPoint(c->Bounds().center)) return p;
    }
    const Bounds b = PartBounds(part);
    for (int steps : {3, 5}) {
        for (int i = 0; i < steps * steps * steps; ++i) {
            const Vec3 f{static_cast<float>(i % steps), static_cast<float>(i / steps % steps),
                         static_cast<float>(i / (steps * steps))};
            // The coarse grid's points are also the fine grid's even ones: tried already.
            if (steps == 5 && i % 2 == 0 && i / 5 % 2 == 0 && i / 25 % 2 == 0) continue;
            if (auto p =
                    tryPoint(b.center + b.extents * (f / float(steps - 1) * 2.0f - 1.0f) * 0.8f))
                return p;
        }
    }
    return back;
}

bool Autoplay::StillOn(Vec2 p, const Disassemble& part) const {
    const MouseOrbit* orbit = Orbit();
    return orbit && FreeForTouch(p) && Works(PickAt(p, orbit->TapMask()), part) &&
           Works(PickAt(p, orbit->DragMask()), part);
}

std::optional<float> Autoplay::NearestOnScreen(const Disassemble& part, Vec2 centre) const {
    const Camera* cam = View();
    if (!cam) return std::nullopt;
    const Bounds b = PartBounds(part);
    Vec2 lo{0}, hi{0};
    for (int i = 0; i < 8; ++i) {
        const Vec3 corner =
            b.center + b.extents * Vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
        const Vec3 s = cam->WorldToScreenPoint(corner);
        if (!(s.z > 0)) return 0.0f;  // round the camera: no bound from the corners
        lo = i ? glm::min(lo, Vec2(s)) : Vec2(s);
        hi = i ? glm::max(hi, Vec2(s)) : Vec2(s);
    }
    const Vec2 size = ScreenSize();
    if (hi.x < size.x * kMargin || lo.x > size.x * (1 - kMargin) || hi.y < size.y * kMargin ||
        lo.y > size.y * (1 - kTopMargin))
        return std::nullopt;
    return glm::length(glm::max(glm::max(lo - centre, centre - hi), Vec2(0)));
}

void Autoplay::BeginScan(bool unneeded, bool firstOnly) {
    scan_ = {};
    scan_.active = true;
    scan_.unneeded = unneeded;
    scan_.firstOnly = firstOnly;
    const Vec2 centre = ScreenSize() * 0.5f;
    std::vector<std::pair<float, Disassemble*>> order;
    for (Disassemble* d : Wanted(unneeded)) {
        if (auto nearest = NearestOnScreen(*d, centre)) order.emplace_back(*nearest, d);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [nearest, d] : order) {
        scan_.parts.emplace_back(d);
        scan_.nearest.push_back(nearest);
    }
}

bool Autoplay::ContinueScan() {
    const Vec2 centre = ScreenSize() * 0.5f;
    while (scan_.next < scan_.parts.size() && rays_ < kScanRays) {
        const std::size_t at = scan_.next++;
        // Sorted by how near they may show: none further on can be nearer than the best.
        if (scan_.best && scan_.nearest[at] >= scan_.bestDistance) {
            scan_.next = scan_.parts.size();
            break;
        }
        Disassemble* d = scan_.parts[at].Get();
        if (!d || !Usable(*d)) continue;
        if (auto p = VisiblePoint(*d)) {
            const float dist = glm::distance(*p, centre);
            if (!scan_.best || dist < scan_.bestDistance) {
                scan_.best = d;
                scan_.bestPoint = *p;
                scan_.bestDistance = dist;
            }
            if (scan_.firstOnly) scan_.next = scan_.parts.size();
        }
    }
    return scan_.next >= scan_.parts.size();
}

// ---- the finger -----------------------------------------------------------------------

void Autoplay::Touch(InputRecord& record, Vec2 position, TouchPhase phase) {
    record.touches.push_back({0, position, phase});
    touch_ = position;
    if (phase == TouchPhase::Began) {
        touchDown_ = true;
        touchBegan_ = position;
    } else if (phase == TouchPhase::Ended || phase == TouchPhase::Canceled) {
        touchDown_ = false;
        looking_ = false;
    }
}

// Lifts the finger without tapping: a finger lifted near where it went down would count as
// a tap on whatever lies there now, so that one is called off instead.
void Autoplay::Lift(InputRecord& record) {
    if (!touchDown_) return;
    const bool farEnough = glm::distance(touch_, touchBegan_) >= kMinStrokePixels;
    Touch(record, touch_, farEnough ? TouchPhase::Ended : TouchPhase::Canceled);
}

void Autoplay::EndLook(InputRecord& record) {
    if (looking_) Lift(record);
}

void Autoplay::LookToward(InputRecord& record, Vec3 world) {
    Camera* cam = View();
    MouseOrbit* orbit = Orbit();
    if (!cam || !orbit) return;
    const Transform& ct = cam->GetTransform();
    const Vec3 local = ct.InverseTransformDirection(world - ct.Position());
    const float yaw = std::atan2(local.x, local.z) * kRad2Deg;
    const float pitch = std::atan2(local.y, std::hypot(local.x, local.z)) * kRad2Deg;
    if (std::abs(yaw) < kLookTolerance && std::abs(pitch) < kLookTolerance) return;
    if (looking_ && touchDown_) {
        // A finger dragged right turns the camera right, dragged up tilts it up, by the
        // orbit's own degrees a pixel.
        const Vec2 step{Clamp(0.15f * yaw, -kMaxLookStep, kMaxLookStep),
                        Clamp(0.15f * pitch, -kMaxLookStep, kMaxLookStep)};
        const float degreesPerPixel = std::max(orbit->touchLookSpeed, 0.01f) / orbit->scale;
        const Vec2 next = touch_ + step / degreesPerPixel;
        if (!FreeForTouch(next)) {
            EndLook(record);
            return;
        }
        Touch(record, next, TouchPhase::Moved);
        return;
    }
    if (touchDown_) return;  // the finger is busy
    // Begin a stroke where it has room to go and does not start a drag.
    const Vec2 size = ScreenSize();
    const Vec2 dir{yaw > 0 ? -1.0f : 1.0f, pitch > 0 ? -1.0f : 1.0f};
    const SceneObject* selected = orbit->target.Get();
    for (float f : {0.3f, 0.2f, 0.1f, 0.0f}) {
        const Vec2 p = size * 0.5f + dir * size * f;
        if (!FreeForTouch(p)) continue;
        if (selected && PickAt(p, orbit->DragMask()) == selected) continue;
        looking_ = true;
        Touch(record, p, TouchPhase::Began);
        return;
    }
}

// ---- the plan of a frame ------------------------------------------------------------------

void Autoplay::Step(InputRecord& record) {
    rays_ = 0;
    ++frame_;
    ++phaseFrames_;
    const Phase before = phase_;
    GameManager& game = GameManager::GetInstance();
    const double now = scene_.GetTime().time;
    if (!game.IsLevelDestroyed() && game.IsLevelCompleted()) {
        if (touchDown_) Lift(record);
        if (completedAt_ < 0) completedAt_ = now;
        if (now - completedAt_ >= finishDelay) Stop(true);
        return;
    }
    MouseOrbit* orbit = Orbit();
    if (!orbit || !View() || game.IsLevelDestroyed()) {
        // Give a level a moment to start before saying it cannot be played.
        if (frame_ >= kStartFrames) {
            phase_ = Phase::Stuck;
            summary_ = !orbit || !View() ? "the level has no orbit camera to play with"
                                         : "the level was not started as a game level (no HUD)";
            Log::Trace("Autoplay: " + summary_);
        }
        return;
    }
    Disassemble* part = current_.Get();
    switch (phase_) {
        case Phase::Choose: {
            if (touchDown_ && !looking_) {
                Lift(record);
                break;
            }
            // Before any part is worked: the frames its slide and turn are measured in.
            for (Disassemble* d : scene_.FindAll<Disassemble>())
                initialLocal_.try_emplace(d, d->GetTransform().LocalRotation());
            // The needed parts first; the others once no needed one shows and none is left
            // to go and look for.
            if (!scan_.active) BeginScan(false, false);
            if (!ContinueScan()) break;  // goes on in the next frame
            if (Disassemble* best = scan_.best.Get()) {
                EndLook(record);
                current_ = best;
                currentName_ = PartName(*best);
                tapPoint_ = scan_.bestPoint;
                strokes_ = 0;
                backOff_ = 0;
                slideScreen_ = Vec2(0);
                phase_ = Phase::TapDown;
                break;
            }
            if (!scan_.unneeded) {
                // Nothing needed is in view: go and look for the nearest needed part before
                // taking anything else off.
                std::vector<Disassemble*> wanted = Wanted(false);
                if (!wanted.empty()) {
                    const Transform& ct = View()->GetTransform();
                    auto angle = [&](Disassemble* d) {
                        const Vec3 to = Normalized(PartBounds(*d).center - ct.Position());
                        return -glm::dot(to, ct.Forward());
                    };
                    std::sort(wanted.begin(), wanted.end(),
                              [&](Disassemble* a, Disassemble* b) { return angle(a) < angle(b); });
                    current_ = wanted.front();
                    seekFrames_ = 0;
                    phase_ = Phase::Seek;
                    break;
                }
                BeginScan(true, false);
                break;
            }
            if (!wentHome_ && (!unreachable_.empty() || !attempts_.empty())) {
                // Lost its way: the parts given up on get their tries again from the view
                // the Home key glides back to.
                wentHome_ = true;
                unreachable_.clear();
                attempts_.clear();
                EndLook(record);
                record.keys.push_back(Key::Home);
                phase_ = Phase::GoHome;
                break;
            }
            Stop(false);
            break;
        }
        case Phase::GoHome:
            if (phaseFrames_ > kHomeFrames) phase_ = Phase::Choose;
            break;
        case Phase::Seek: {
            if (!part || !Usable(*part)) {
                phase_ = Phase::Choose;
                break;
            }
            ++seekFrames_;
            if (scan_.active || seekFrames_ % kVisibleCheckEvery == 0) {
                // A look over the needed parts as the camera goes, a share of it a frame.
                if (!scan_.active) BeginScan(false, true);
                const bool done = ContinueScan();
                if (scan_.best) {
                    phase_ = Phase::Choose;
                    break;
                }
                if (done) scan_.active = false;  // from where the camera is next
            }
            LookToward(record, PartBounds(*part).center);
            int at = seekFrames_;
            bool moved = false;
            for (const SeekMove& m : kSeekMoves) {
                if (at < m.frames) {
                    if (m.key != Key::None) record.keys.push_back(m.key);
                    moved = true;
                    break;
                }
                at -= m.frames;
            }
            if (!moved) {
                ++attempts_[part];
                GiveUp(part, "not in view from anywhere the camera went");
                phase_ = Phase::Choose;
            }
            break;
        }
        case Phase::TapDown: {
            if (!part || !Usable(*part)) {
                phase_ = Phase::Choose;
                break;
            }
            if (touchDown_) {
                if (looking_)
                    EndLook(record);
                else
                    Lift(record);
                break;
            }
            if (Works(orbit->target.Get(), *part)) {
                // Already selected: a touch on it starts the drag (a tap would too, and a
                // part that lets go of its collider while dragged would miss the tap).
                phase_ = Phase::DragDown;
                break;
            }
            auto p = VisiblePoint(*part);
            if (!p) {
                phase_ = Phase::Choose;
                break;
            }
            // A second tap close to the last one, and soon after it, would be a double tap.
            const double real = scene_.GetTime().realTime;
            if (glm::distance(*p, lastTap_) < kDoubleTapReach &&
                real - lastTapTime_ < kDoubleTapWait)
                break;
            tapPoint_ = *p;
            lastTap_ = *p;
            lastTapTime_ = real;
            Touch(record, tapPoint_, TouchPhase::Began);
            phase_ = Phase::TapUp;
            break;
        }
        case Phase::TapUp:
            Touch(record, tapPoint_, TouchPhase::Ended);
            phase_ = Phase::DragDown;
            break;
        case Phase::DragDown: {
            if (!part || part->GetDisassembled()) {
                phase_ = Phase::Settle;
                break;
            }
            if (touchDown_ && !looking_) {
                Lift(record);
                break;
            }
            if (!Works(orbit->target.Get(), *part)) {
                // The tap did not select it: something else took it.
                ++attempts_[part];
                failures_[part] = "a tap on it did not select it";
                phase_ = Phase::Choose;
                break;
            }
            if (backOff_ > 0) {
                // The last stroke ran out of screen: step back so that the rest of the way
                // shows, still facing the part.
                --backOff_;
                LookToward(record, PartBounds(*part).center);
                record.keys.push_back(Key::S);
                break;
            }
            // Where the tap went, if the part is still there; else anywhere it shows. A
            // part slid partway is gripped as far back as it shows.
            const bool partway = glm::length(slideScreen_) > 0 && part->IsDragging() == false &&
                                 part->GetDisassembleState() == DisassembleState::InProgress;
            auto p = partway                     ? VisiblePoint(*part, slideScreen_)
                     : StillOn(tapPoint_, *part) ? std::optional<Vec2>(tapPoint_)
                                                 : VisiblePoint(*part);
            if (!p && phaseFrames_ < kReaimFrames) {
                // A part worked partway may have moved out of reach of the finger: turn
                // toward it, and step back once it is straight ahead.
                LookToward(record, PartBounds(*part).center);
                if (!looking_ && phaseFrames_ > kReaimFrames / 3) record.keys.push_back(Key::S);
                break;
            }
            if (!p || !BeginDrag(*part, *p)) {
                EndLook(record);
                ++attempts_[part];
                failures_[part] = "no free point on it to drag from";
                phase_ = Phase::Choose;
                break;
            }
            if (touchDown_) {
                EndLook(record);
                break;
            }
            Touch(record, *p, TouchPhase::Began);
            phase_ = Phase::Dragging;
            break;
        }
        case Phase::Dragging:
            DragStep(record);
            break;
        case Phase::PullAway: {
            if (!touchDown_ || phaseFrames_ > kPullFrames) {
                Lift(record);
                phase_ = Phase::Settle;
                break;
            }
            // Away from the middle of the screen, where the model is.
            const Vec2 centre = ScreenSize() * 0.5f;
            Vec2 away = touch_ - centre;
            away = glm::length(away) < 1 ? Vec2(0, 1) : away / glm::length(away);
            Vec2 next = touch_ + away * kPullPixels;
            if (!FreeForTouch(next)) next = touch_ + Vec2(0, kPullPixels);
            if (!FreeForTouch(next)) {
                Lift(record);
                phase_ = Phase::Settle;
                break;
            }
            Touch(record, next, TouchPhase::Moved);
            break;
        }
        case Phase::Settle:
            if (touchDown_) {
                Lift(record);
                break;
            }
            if (phaseFrames_ < kSettleFrames) break;
            if (!part || part->GetDisassembled()) {
                ++taken_;
                Log::Trace("Autoplay: took off " + currentName_);
                // Something came off: what was out of reach may be reachable now.
                unreachable_.clear();
                wentHome_ = false;
            } else {
                ++attempts_[part];
                if (failures_[part].empty()) failures_[part] = "it stayed on when dragged";
                if (attempts_[part] >= kMaxAttempts) GiveUp(part, failures_[part]);
            }
            phase_ = Phase::Choose;
            break;
        case Phase::Done:
        case Phase::Stuck:
            break;
    }
    if (phase_ != before) {
        phaseFrames_ = 0;
        scan_.active = false;
    }
}

// ---- working a part ---------------------------------------------------------------------

bool Autoplay::BeginDrag(Disassemble& part, Vec2 point) {
    const MouseOrbit* orbit = Orbit();
    float distance = 0;
    Vec3 world{0};
    if (!orbit || !Works(PickAt(point, orbit->DragMask(), &distance, &world), part)) return false;
    drag_ = {};
    drag_.part = &part;
    drag_.start = world;
    drag_.distance = distance;
    const Transform& tr = part.GetTransform();
    drag_.pivot = tr.Position();
    const SceneObject* parent = part.Owner().Parent();
    const Quat parentRotation = parent ? parent->GetTransform().Rotation() : Identity();
    const auto initial = initialLocal_.find(&part);
    const Quat frame =
        parentRotation * (initial != initialLocal_.end() ? initial->second : tr.LocalRotation());
    drag_.slideAxis = Normalized(frame * part.constrainDirection);
    drag_.turnAxis = Normalized(frame * part.rotationDirection);
    drag_.slideAtStart = part.GetDistanceMoved();
    drag_.turnAtStart = part.GetDistanceRotated();
    drag_.lastRadial = Disassemble::ProjectOntoPlane(world - drag_.pivot, drag_.turnAxis);
    drag_.way = part.GetPullWay();
    drag_.way.origin = world;
    drag_.slideAxis =
        glm::length(drag_.way.slideDirection) > 0 ? drag_.way.slideDirection : drag_.slideAxis;
    PlanGoal();
    ++strokes_;
    return true;
}

// Turn first (a screw turns, then slides out), then slide; a part that waits for neither
// is pulled and let go.
void Autoplay::PlanGoal() {
    const Disassemble& d = *drag_.part;
    const bool toMax = d.disassembleOnExceedConstraint || !d.disassembleOnExceedMinConstraint;
    drag_.mode = DragPlan::Mode::Pull;
    if (d.rotationAngle != 0 && d.rotationMandatory && !d.freeRotation &&
        glm::length(drag_.turnAxis) > 0) {
        const float goal = toMax ? d.rotationAngle : d.rotationMinAngle;
        const float done = d.GetDistanceRotated();
        if (toMax ? done < goal : done > goal) {
            drag_.mode = DragPlan::Mode::Turn;
            drag_.goal = goal;
            return;
        }
    }
    if (d.constrainDistance > 0 && glm::length(drag_.slideAxis) > 0 &&
        (d.constrainMandatory || d.rotationMandatory)) {
        const float goal = toMax ? d.constrainDistance : d.constrainMinDistance;
        const float done = d.GetDistanceMoved();
        if (toMax ? done < goal : done > goal) {
            drag_.mode = DragPlan::Mode::Slide;
            drag_.goal = goal;
        }
    }
}

Vec3 Autoplay::PullAt(Vec2 point) const {
    const MouseOrbit* orbit = Orbit();
    const Disassemble* part = drag_.part.Get();
    if (!orbit || !part) return Vec3(0);
    // While dragged the part knows its way best; before, the plan's own copy stands in.
    const Disassemble::PullWay way = part->IsDragging() ? part->GetPullWay() : drag_.way;
    if (part->HasConstraints()) return orbit->PullPoint(way, point, drag_.distance);
    return orbit->FindCameraScreenPointToRay(Vec3(point, 0)).GetPoint(drag_.distance);
}

float Autoplay::Progress(Vec3 point, Vec3& radial) const {
    if (drag_.mode == DragPlan::Mode::Slide)
        return drag_.slideAtStart + glm::dot(point - drag_.start, drag_.slideAxis);
    radial = Disassemble::ProjectOntoPlane(point - drag_.pivot, drag_.turnAxis);
    if (glm::length(radial) < 1e-4f || glm::length(drag_.lastRadial) < 1e-4f)
        return drag_.turnAtStart + drag_.turned;
    return drag_.turnAtStart + drag_.turned + SignedAngle(drag_.lastRadial, radial, drag_.turnAxis);
}

void Autoplay::DragStep(InputRecord& record) {
    Disassemble* part = drag_.part.Get();
    ++drag_.frames;
    if (!part) {
        Lift(record);
        phase_ = Phase::Settle;
        return;
    }
    if (part->GetDisassembled()) {
        phase_ = touchDown_ ? Phase::PullAway : Phase::Settle;
        return;
    }
    if (drag_.frames >= 2 && !part->IsDragging()) {
        // The game did not take the drag (or ended it).
        if (drag_.frames == 2) failures_[part] = "a touch on it did not start a drag";
        Lift(record);
        phase_ = Phase::Settle;
        return;
    }
    if (drag_.mode == DragPlan::Mode::Pull) {
        phase_ = Phase::PullAway;
        return;
    }

    const bool up = drag_.goal >=
                    (drag_.mode == DragPlan::Mode::Slide ? drag_.slideAtStart : drag_.turnAtStart);
    const float sign = up ? 1.0f : -1.0f;
    Vec3 radial{0};
    const float now = Progress(PullAt(touch_), radial);
    const float range =
        std::max(std::abs(part->constrainDistance - part->constrainMinDistance), 0.01f);
    const float maxStep = drag_.mode == DragPlan::Mode::Slide ? range / 8 : kTurnStep;
    const float overshoot = drag_.mode == DragPlan::Mode::Slide ? range * 0.05f : kTurnOvershoot;
    if (sign * (now - drag_.goal) >= overshoot) {
        // The end is reached: the part comes free when the finger lifts, or goes on to the
        // slide that follows its turn.
        const DragPlan::Mode was = drag_.mode;
        if (was == DragPlan::Mode::Turn) {
            drag_.turned = now - drag_.turnAtStart;
            drag_.lastRadial = radial;
            Disassemble& d = *part;
            const bool toMax =
                d.disassembleOnExceedConstraint || !d.disassembleOnExceedMinConstraint;
            if (d.constrainDistance > 0 && glm::length(drag_.slideAxis) > 0 &&
                (toMax ? d.GetDistanceMoved() < d.constrainDistance
                       : d.GetDistanceMoved() > d.constrainMinDistance)) {
                // Keep the finger down and slide from here.
                drag_.mode = DragPlan::Mode::Slide;
                drag_.goal = toMax ? d.constrainDistance : d.constrainMinDistance;
                drag_.slideAtStart = d.GetDistanceMoved();
                drag_.start = d.GetPullWay().origin;
                return;
            }
        }
        Lift(record);
        phase_ = Phase::Settle;
        return;
    }

    // Try moves of the finger around where it is and take the one that gets furthest
    // toward the end, at most one step.
    Vec2 best = touch_;
    float bestGain = 0;
    Vec3 bestRadial = radial;
    for (float pixels : {3.0f, 8.0f, 16.0f, 28.0f}) {
        for (int i = 0; i < 16; ++i) {
            const float a = static_cast<float>(i) * kPi / 8;
            const Vec2 p = touch_ + Vec2(std::cos(a), std::sin(a)) * pixels;
            if (!FreeForTouch(p)) continue;
            Vec3 r{0};
            const float at = Progress(PullAt(p), r);
            // Steps longer than one step count less: a part held at an end lets go again
            // only for a finger that comes back slowly.
            const float step = sign * (at - now);
            const float gain =
                (step <= maxStep ? step : 2 * maxStep - step) - pixels * 1e-4f * maxStep;
            if (gain > bestGain) {
                bestGain = gain;
                best = p;
                bestRadial = r;
            }
        }
    }
    if (bestGain < maxStep * 0.02f) {
        if (++drag_.stalled < kStallFrames) return;
        // This stroke can go no further from here: lift and grip again, after a step
        // back when the finger ran out of screen.
        Lift(record);
        if (drag_.mode == DragPlan::Mode::Slide) {
            slideScreen_ = touch_ - touchBegan_;
            if (glm::length(slideScreen_) > 1) {
                slideScreen_ = glm::normalize(slideScreen_);
                backOff_ = kBackOffFrames;
            } else {
                slideScreen_ = Vec2(0);
            }
        }
        if (strokes_ >= kMaxStrokes) {
            failures_[part] = drag_.mode == DragPlan::Mode::Turn
                                  ? "it could not be turned further from where the camera is"
                                  : "it could not be slid further from where the camera is";
            phase_ = Phase::Settle;
        } else {
            phase_ = Phase::DragDown;
        }
        return;
    }
    drag_.stalled = 0;
    if (drag_.mode == DragPlan::Mode::Turn) {
        drag_.turned += SignedAngle(drag_.lastRadial, bestRadial, drag_.turnAxis);
        drag_.lastRadial = bestRadial;
    }
    Touch(record, best, TouchPhase::Moved);
}

void Autoplay::GiveUp(Disassemble* part, const std::string& why) {
    if (!part) return;
    unreachable_.insert(part);
    failures_[part] = why;
    Log::Trace("Autoplay: leaving " + PartName(*part) + " for now: " + why);
}

void Autoplay::Stop(bool completed) {
    phase_ = completed ? Phase::Done : Phase::Stuck;
    if (completed) {
        summary_ = "complete";
        Log::Trace("Autoplay: level complete, " + std::to_string(taken_) + " parts taken off");
        return;
    }
    std::string left;
    int count = 0;
    for (const Disassemble* d : scene_.FindAll<Disassemble>()) {
        if (!d->GetAssembleCounted() || d->GetDisassembleCounted() || d->GetDisassembled())
            continue;
        ++count;
        std::string why;
        if (!d->canDisassemble) {
            why = "it is not allowed to come off";
        } else if (!d->CanDisassemble()) {
            why = "held by";
            for (const Disassemble* h : d->HeldBy())
                why += " " + PartName(*h);
        } else if (!d->GetBehaviour<TouchAnim>()) {
            why = "it cannot be selected";
        } else if (auto f = failures_.find(d); f != failures_.end() && !f->second.empty()) {
            why = f->second;
        } else {
            why = "never seen";
        }
        left += "\n  " + PartName(*d) + ": " + why;
    }
    summary_ = "stopped with " + std::to_string(count) + " part" + (count == 1 ? "" : "s") +
               " left:" + left;
    // The list itself is the run's summary, printed once by whoever ran the player.
    Log::Trace("Autoplay: giving up, " + std::to_string(count) + " left");
}

}  // namespace tf
