// Animation clips and their player. A clip is a set of keyframe curves, each bound to one
// property of an object below the player's object, plus named events at times; the player
// plays one clip at a time on game time, in its every-frame hook.
//
// A curve's target is `path` (relative to the player's object: "" for the object itself,
// "Lid/Hinge" for a descendant) and `property`:
//   "position.x" / ".y" / ".z"   local position, metres
//   "rotation.x" / ".y" / ".z"   local Euler angles, degrees
//   "scale.x" / ".y" / ".z"      local scale
//   "active"                     switched on while the value is 0.5 or more
//   "Type.field"                 a number, flag (on at 0.5 or more) or whole-number field
//                                (rounded) of the first behaviour of that type on the target;
//                                "Type.enabled" switches the behaviour on and off
// Targets are looked up when a clip starts playing; a target that is missing then, or
// destroyed later, is skipped (the first with an error line).
//
// Events send their message, with the event's number as value, to the player's object
// when the play head reaches their time (also at time 0 when a clip starts, and every
// cycle of a looping clip), after the pose of that frame is set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/curve.h"
#include "platform/scene/scene.h"

namespace tf {

// What happens when the play head passes the end of a clip (or the start, played backwards).
// Once: the last pose is kept and the clip stops. Loop: it starts over. PingPong: it runs
// back and forth. ClampForever: the last pose is held and the clip counts as playing.
enum class WrapMode { Once, Loop, PingPong, ClampForever };
template <>
struct EnumNames<WrapMode> {
    static constexpr std::string_view names[] = {"Once", "Loop", "PingPong", "ClampForever"};
};

struct AnimationTrack {
    std::string path;
    std::string property;
    AnimationCurve curve;
    static void Reflect(RecordBuilder& r);
};

struct AnimationEvent {
    float time = 0;  // seconds into the clip
    std::string message;
    float value = 0;  // sent with the message
    static void Reflect(RecordBuilder& r);
};

struct AnimationClip {
    std::string name;
    float length = 0;  // seconds; 0 or less: the time of the latest key of its curves
    WrapMode wrapMode = WrapMode::Once;
    std::vector<AnimationTrack> curves;
    std::vector<AnimationEvent> events;

    // The length in seconds, never negative.
    float Duration() const;
    // The clip time shown `seconds` after the start (any sign) under the wrap mode.
    float WrapTime(double seconds) const;
    static void Reflect(RecordBuilder& r);
};

class AnimationPlayer : public Behaviour {
public:
    std::vector<AnimationClip> clips;
    std::string clip;  // played when the behaviour starts; "" for the first clip
    bool playAutomatically = true;
    float speed = 1;  // clip seconds per game second; negative plays backwards

    // Starts the clip from its start (from its end when speed is negative) and poses it
    // at once; a clip already playing starts over. False, with an error line, when there is
    // no clip of the name.
    bool Play(std::string_view name);
    bool Play();  // the default clip (`clip`, else the first)
    // Stops where it is; the pose stays.
    void Stop();
    bool IsPlaying() const { return playing_; }
    bool IsPlaying(std::string_view name) const;
    // The clip last played (playing or not), or null.
    const AnimationClip* CurrentClip() const;

    // Seconds since the current clip started, times the speed; grows past the length while
    // looping (wrapped only for posing).
    float Time() const { return static_cast<float>(time_); }
    void SetTime(float seconds);
    // Time() over the clip's length: 1.5 is halfway through the second cycle.
    float NormalizedTime() const;
    void SetNormalizedTime(float t);

    // Poses the current clip at its current time; sends no events.
    void Sample();
    // Poses a clip at a clip time without playing it; false when there is no such clip.
    bool Sample(std::string_view name, float clipTime);

    const AnimationClip* FindClip(std::string_view name) const;
    // Adds a clip, replacing one of the same name.
    void AddClip(AnimationClip clip);

    void Start() override;
    void Update() override;
    static void Reflect(TypeBuilder& t);

private:
    enum class Target { None, Position, Rotation, Scale, Active, Enabled, Float, Bool, Int };
    struct Binding {
        Ref<SceneObject> object;
        Ref<Behaviour> behaviour;
        Target target = Target::None;
        int axis = 0;
        const FieldInfo* field = nullptr;
    };

    void Advance(double seconds);
    void Bind(const AnimationClip& clip, std::vector<Binding>& out) const;
    static void Apply(const AnimationClip& clip, const std::vector<Binding>& bindings,
                      float clipTime);
    void FireEvents(const AnimationClip& clip, double from, double to);

    std::size_t current_ = ~std::size_t{0};  // index into clips
    std::vector<Binding> bindings_;          // of the current clip
    double time_ = 0;
    bool playing_ = false;
    bool fresh_ = false;            // no advance since Play: events at the start time count
    std::uint64_t generation_ = 0;  // bumped by Play and Stop, so events stop after either
};

}  // namespace tf
