/*
 * Plays clips of keyed curves onto an object and its descendants, and sends the clips' timed
 * messages. Play picks a clip, resolves its curves to targets with Bind and poses the first frame;
 * each Update then moves the time through Advance, which applies the pose before firing events.
 * The playing time is kept unwrapped for looping clips, so that events can be counted per cycle,
 * and is folded into the clip only for evaluating curves. Message handlers may stop, restart or
 * destroy the player, so a generation counter tells running code when to give up.
 */
#include "platform/render/animation.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/log.h"

namespace tf {

void AnimationTrack::Reflect(RecordBuilder& r) {
    r.Field<&AnimationTrack::path>("path");
    r.Field<&AnimationTrack::property>("property");
    r.Field<&AnimationTrack::curve>("curve");
}

void AnimationEvent::Reflect(RecordBuilder& r) {
    r.Field<&AnimationEvent::time>("time");
    r.Field<&AnimationEvent::message>("message");
    r.Field<&AnimationEvent::value>("value");
}

void AnimationClip::Reflect(RecordBuilder& r) {
    r.Field<&AnimationClip::name>("name");
    r.Field<&AnimationClip::length>("length");
    r.Field<&AnimationClip::wrapMode>("wrapMode");
    r.Field<&AnimationClip::curves>("curves");
    r.Field<&AnimationClip::events>("events");
}

float AnimationClip::Duration() const {
    // An explicit length wins even when keys lie beyond it; otherwise the latest key of any curve
    // decides, and a clip without keys lasts 0.
    if (length > 0) return length;
    float last = 0;
    for (const AnimationTrack& t : curves)
        last = std::max(last, t.curve.LastKeyTime());
    return last;
}

float AnimationClip::WrapTime(double seconds) const {
    const double l = Duration();
    // Written as a negation so that a NaN length is caught as well as zero.
    if (!(l > 0) || !std::isfinite(seconds)) return 0;
    switch (wrapMode) {
        case WrapMode::Loop: {
            // fmod keeps the sign of its first argument, so a negative time is moved up one
            // length: -0.5 in a clip of 2 seconds gives 1.5.
            double m = std::fmod(seconds, l);
            return static_cast<float>(m < 0 ? m + l : m);
        }
        case WrapMode::PingPong: {
            // One cycle is there and back, twice the length. With length 2, a time of 3 is on the
            // way back and gives 1, and -0.5 becomes 3.5 and then 0.5.
            double m = std::fmod(seconds, 2 * l);
            if (m < 0) m += 2 * l;
            return static_cast<float>(m <= l ? m : 2 * l - m);
        }
        case WrapMode::Once:
        case WrapMode::ClampForever:
            break;
    }
    return static_cast<float>(std::clamp(seconds, 0.0, l));
}

// ---- the player

void AnimationPlayer::Reflect(TypeBuilder& t) {
    t.Field<&AnimationPlayer::clips>("clips");
    t.Field<&AnimationPlayer::clip>("clip");
    t.Field<&AnimationPlayer::playAutomatically>("playAutomatically");
    t.Field<&AnimationPlayer::speed>("speed");
}
TF_BEHAVIOUR(AnimationPlayer);

// The first match wins. The pointer leads into clips, so it holds only until that vector changes.
const AnimationClip* AnimationPlayer::FindClip(std::string_view name) const {
    for (const AnimationClip& c : clips) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// A clip of the same name is replaced in place and a new one goes to the end, so current_ keeps
// pointing at the same slot.
void AnimationPlayer::AddClip(AnimationClip added) {
    for (AnimationClip& c : clips) {
        if (c.name == added.name) {
            c = std::move(added);
            return;
        }
    }
    clips.push_back(std::move(added));
}

const AnimationClip* AnimationPlayer::CurrentClip() const {
    // The clip is held as an index, which survives a reallocation of clips; the range check covers
    // a list that has since become shorter.
    return current_ < clips.size() ? &clips[current_] : nullptr;
}

bool AnimationPlayer::IsPlaying(std::string_view name) const {
    const AnimationClip* c = CurrentClip();
    return playing_ && c && c->name == name;
}

bool AnimationPlayer::Play() {
    // A name set in clip takes precedence. If no clip has that name the call fails, without
    // falling back to the first one.
    if (!clip.empty()) return Play(clip);
    if (clips.empty()) {
        Log::Error("AnimationPlayer on " + Owner().Path() + " has no clips to play");
        return false;
    }
    return Play(clips.front().name);
}

bool AnimationPlayer::Play(std::string_view name) {
    const AnimationClip* found = FindClip(name);
    if (!found) {
        Log::Error("AnimationPlayer on " + Owner().Path() + " has no clip \"" + std::string(name) +
                   "\"");
        return false;
    }
    // Marks a new playback, so an Advance or FireEvents further up the call stack, whose handler
    // called this, leaves the new state alone.
    ++generation_;
    current_ = static_cast<std::size_t>(found - clips.data());
    bindings_.clear();
    Bind(*found, bindings_);
    // Backward playback starts at the end.
    time_ = speed < 0 ? found->Duration() : 0.0;
    playing_ = true;
    // Makes the first Advance count events lying exactly on the start time, which later frames
    // leave out.
    fresh_ = true;
    Apply(*found, bindings_, found->WrapTime(time_));
    return true;
}

// The clip, its bindings and the time are kept, so Sample can still pose the object afterwards.
void AnimationPlayer::Stop() {
    ++generation_;
    playing_ = false;
    fresh_ = false;
}

// Only the time moves: the pose follows at the next Advance or Sample, and events in the skipped
// stretch are not sent because the next frame starts from here.
void AnimationPlayer::SetTime(float seconds) {
    time_ = std::isfinite(seconds) ? seconds : 0.0;
}

float AnimationPlayer::NormalizedTime() const {
    const AnimationClip* c = CurrentClip();
    float l = c ? c->Duration() : 0.0f;
    // Not wrapped: 5 seconds into a looping clip of 2 seconds gives 2.5.
    return l > 0 ? static_cast<float>(time_ / l) : 0.0f;
}

void AnimationPlayer::SetNormalizedTime(float t) {
    const AnimationClip* c = CurrentClip();
    if (c && std::isfinite(t)) time_ = static_cast<double>(t) * c->Duration();
}

void AnimationPlayer::Sample() {
    if (const AnimationClip* c = CurrentClip()) Apply(*c, bindings_, c->WrapTime(time_));
}

// Uses bindings of its own, so current playback is undisturbed, at the price of resolving each
// curve on every call. The time goes to the curves unwrapped, and curves that cannot be bound do
// not make the result false.
bool AnimationPlayer::Sample(std::string_view name, float clipTime) {
    const AnimationClip* c = FindClip(name);
    if (!c) return false;
    std::vector<Binding> bindings;
    Bind(*c, bindings);
    Apply(*c, bindings, clipTime);
    return true;
}

void AnimationPlayer::Start() {
    if (playAutomatically && !clips.empty()) Play();
}

void AnimationPlayer::Update() {
    if (playing_) Advance(GetScene().GetTime().deltaTime * static_cast<double>(speed));
}

void AnimationPlayer::Advance(double seconds) {
    if (current_ >= clips.size()) {
        playing_ = false;
        return;
    }
    const AnimationClip& c = clips[current_];
    const double l = c.Duration();
    const double from = time_;
    double to = time_ + seconds;
    bool finished = false;
    // Loops and ping-pongs skip this and let the time run on past the length. A clip without
    // length is clamped to 0 whatever its mode.
    if (c.wrapMode == WrapMode::Once || c.wrapMode == WrapMode::ClampForever || !(l > 0)) {
        to = std::clamp(to, 0.0, std::max(l, 0.0));
        // Which end finishes the clip depends on the direction. At speed 0 a clip of 2 seconds
        // resting at 0 goes on playing, since 0 has not reached 2. ClampForever holds its end pose
        // and still counts as playing.
        finished = c.wrapMode != WrapMode::ClampForever && (seconds >= 0 ? to >= l : to <= 0);
    }
    time_ = to;
    // Posing comes before the events, so handlers find the objects as they are at the new time.
    Apply(c, bindings_, c.WrapTime(time_));
    const std::uint64_t generation = generation_;
    FireEvents(c, from, to);  // may stop, restart or destroy this player
    // After a restart by a handler, the lines below would clear the fresh_ and playing_ flags of
    // the new playback.
    if (!IsAlive() || generation != generation_) return;
    fresh_ = false;
    if (finished) playing_ = false;
}

void AnimationPlayer::FireEvents(const AnimationClip& c, double from, double to) {
    if (c.events.empty()) return;
    const double l = c.Duration();
    const bool forward = to >= from;
    const bool inclusive = fresh_;
    // The starting time is excluded and the end included, so an event exactly on a frame boundary
    // is sent by the earlier frame and not again by the next. On the first frame the start counts
    // too.
    auto reached = [&](double p) {
        if (forward) return (p > from || (inclusive && p == from)) && p <= to;
        return (p < from || (inclusive && p == from)) && p >= to;
    };
    struct Due {
        double at;
        double cycle;  // an end and the next start meet at one time: the end goes first
        std::string message;
        float value;
    };
    // Messages are copied out before any is sent, because a handler may change clips and with it
    // the events being read.
    std::vector<Due> due;
    const bool cycles = l > 0 && (c.wrapMode == WrapMode::Loop || c.wrapMode == WrapMode::PingPong);
    const double period = c.wrapMode == WrapMode::PingPong ? 2 * l : l;
    // A frame spans at most a few cycles; a huge jump fires each event at most 64 times.
    const double lo = std::min(from, to);
    const double hi = std::max(from, to);
    // Each cycle the frame touches is searched. With a loop of 2 seconds, going from 3.9 to 4.1
    // covers cycles 1 and 2, so an event at 0 is found at 4.0 in cycle 2. Other clips have the
    // single cycle 0, which also avoids dividing by a zero period.
    double firstCycle = cycles ? std::floor(lo / period) : 0;
    double lastCycle = cycles ? std::floor(hi / period) : 0;
    if (lastCycle - firstCycle > 64) firstCycle = lastCycle - 64;
    for (const AnimationEvent& e : c.events) {
        if (!(e.time >= 0 && e.time <= l)) continue;  // outside the clip: never reached
        for (double k = firstCycle; k <= lastCycle; ++k) {
            double base = k * period;
            if (reached(base + e.time)) due.push_back({base + e.time, k, e.message, e.value});
            // The way back passes each event a second time: at length 2, an event at 0.5 is due at
            // 0.5 and 3.5. The two ends are left out because their mirror image falls on the end
            // itself or on the next cycle's start, and would be sent twice.
            if (c.wrapMode == WrapMode::PingPong && e.time > 0 && e.time < l &&
                reached(base + 2 * l - e.time)) {
                due.push_back({base + 2 * l - e.time, k, e.message, e.value});
            }
        }
    }
    // Events are sent in the order playback meets them, so backward playback reverses both time
    // and cycle. Being stable, the sort keeps the clip's own order for events at the same time in
    // one cycle.
    std::stable_sort(due.begin(), due.end(), [forward](const Due& a, const Due& b) {
        if (a.at != b.at) return forward ? a.at < b.at : a.at > b.at;
        return forward ? a.cycle < b.cycle : a.cycle > b.cycle;
    });
    const std::uint64_t generation = generation_;
    SceneObject& owner = Owner();
    for (const Due& d : due) {
        Send(&owner, d.message, MessageValue(d.value));
        // Checked after every message: once a handler has stopped or restarted playback, the
        // remaining events belong to the old run and are dropped.
        if (!IsAlive() || generation != generation_) return;
    }
}

namespace {

// Accepts exactly one lower-case letter; on failure axis is left as it was.
bool ParseAxis(std::string_view s, int& axis) {
    if (s == "x")
        axis = 0;
    else if (s == "y")
        axis = 1;
    else if (s == "z")
        axis = 2;
    else
        return false;
    return true;
}

}  // namespace

void AnimationPlayer::Bind(const AnimationClip& c, std::vector<Binding>& out) const {
    // One entry per curve, including those that fail, because Apply pairs curves and bindings by
    // index.
    out.assign(c.curves.size(), Binding{});
    for (std::size_t i = 0; i < c.curves.size(); ++i) {
        const AnimationTrack& track = c.curves[i];
        Binding& b = out[i];
        auto fail = [&](const std::string& why) {
            Log::Error("AnimationPlayer on " + Owner().Path() + ": clip \"" + c.name + "\" curve " +
                       std::to_string(i) + " (\"" + track.path + "\" " + track.property +
                       "): " + why);
            // Drops whatever was filled in before the failure, such as the object, while the other
            // curves still get bound.
            b = Binding{};
        };
        SceneObject* object = track.path.empty() ? &Owner() : Owner().FindChild(track.path);
        if (!object) {
            fail("no such object below the player");
            continue;
        }
        b.object = Ref<SceneObject>(object);
        std::string_view p = track.property;
        // Splits at the first dot: "position.x" gives "position" and "x". Without a dot the whole
        // text is the head and the tail is empty, so a bare "position" is refused for lacking an
        // axis.
        std::size_t dot = p.find('.');
        std::string_view head = p.substr(0, dot);
        std::string_view tail =
            dot == std::string_view::npos ? std::string_view() : p.substr(dot + 1);
        if (p == "active") {
            b.target = Target::Active;
        } else if (head == "position" || head == "rotation" || head == "scale") {
            if (!ParseAxis(tail, b.axis)) {
                fail("unknown property (" + std::string(head) + ".x, .y or .z)");
                continue;
            }
            b.target = head == "position"   ? Target::Position
                       : head == "rotation" ? Target::Rotation
                                            : Target::Scale;
        } else if (dot != std::string_view::npos && !tail.empty()) {
            Behaviour* found = nullptr;
            for (const auto& behaviour : object->Behaviours()) {
                // With several living behaviours of the same type on one object, the first is
                // taken.
                if (behaviour->IsAlive() && behaviour->Type().Name() == head) {
                    found = behaviour.get();
                    break;
                }
            }
            if (!found) {
                fail("no behaviour " + std::string(head) + " on " + object->Path());
                continue;
            }
            b.behaviour = Ref<Behaviour>(found);
            // Handled before the field lookup, so a field named "enabled" cannot be reached by a
            // curve.
            if (tail == "enabled") {
                b.target = Target::Enabled;
                continue;
            }
            const FieldInfo* field = found->Type().FindField(tail);
            void* self = found;
            // The type is settled here, once, which lets Apply use the field's address without
            // testing it for null.
            if (!field) {
                fail("no field " + std::string(tail));
            } else if (FieldAddress<float>(*field, self)) {
                b.target = Target::Float;
            } else if (FieldAddress<bool>(*field, self)) {
                b.target = Target::Bool;
            } else if (FieldAddress<int>(*field, self)) {
                b.target = Target::Int;
            } else {
                fail("field " + std::string(tail) + " is not a number, flag or whole number");
                continue;
            }
            b.field = field;
        } else {
            fail("unknown property (position.x, rotation.y, scale.z, active or Type.field)");
        }
    }
}

void AnimationPlayer::Apply(const AnimationClip& c, const std::vector<Binding>& bindings,
                            float clipTime) {
    // AddClip may have replaced the clip by one with a different number of curves since it was
    // bound; the smaller count keeps both indices in range.
    const std::size_t n = std::min(c.curves.size(), bindings.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Binding& b = bindings[i];
        if (b.target == Target::None) continue;
        SceneObject* object = b.object.Get();
        // An object destroyed since binding is skipped, and the other curves go on.
        if (!object) continue;
        const float v = c.curves[i].curve.Evaluate(clipTime);
        Transform& t = object->GetTransform();
        switch (b.target) {
            case Target::Position: {
                // A curve drives one axis, so the vector is read, changed in that component and
                // written back, keeping what other curves or code put in the other two.
                Vec3 p = t.LocalPosition();
                p[b.axis] = v;
                t.SetLocalPosition(p);
                break;
            }
            case Target::Rotation: {
                Vec3 e = t.LocalEulerAngles();
                e[b.axis] = v;
                t.SetLocalEulerAngles(e);
                break;
            }
            case Target::Scale: {
                Vec3 s = t.LocalScale();
                s[b.axis] = v;
                t.SetLocalScale(s);
                break;
            }
            case Target::Active:
                // Curves give numbers, so a flag is on from 0.5: a ramp from 0 to 1 switches
                // halfway.
                object->SetActive(v >= 0.5f);
                break;
            default: {
                Behaviour* behaviour = b.behaviour.Get();
                if (!behaviour) break;
                void* self = behaviour;
                // Whole numbers are rounded with halves away from zero, 2.5 to 3 and -2.5 to -3.
                // They are clamped first, as the conversion to int must stay in range; the upper
                // limit is the largest float below 2 to the power 31.
                if (b.target == Target::Enabled) {
                    behaviour->SetEnabled(v >= 0.5f);
                } else if (b.target == Target::Float) {
                    *FieldAddress<float>(*b.field, self) = v;
                } else if (b.target == Target::Bool) {
                    *FieldAddress<bool>(*b.field, self) = v >= 0.5f;
                } else if (b.target == Target::Int) {
                    *FieldAddress<int>(*b.field, self) =
                        static_cast<int>(std::lround(std::clamp(v, -2147483648.0f, 2147483520.0f)));
                }
                // The value was stored straight through the field's address, so the write has to
                // be reported separately. Enabled goes through its own setter, and Bind gives it
                // no field.
                if (b.target != Target::Enabled) FieldWrittenByAddress(*b.field, self);
                break;
            }
        }
    }
}

}  // namespace tf
