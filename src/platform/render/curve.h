// Keyframe curves: a number as a function of time (or of any other input), made of keys with
// a value and a slope on each side, interpolated by cubic Hermite segments between
// neighbouring keys and held at the end values outside them.
//
// In level files a curve is a list of keys, each [time, value], [time, value, inTangent,
// outTangent] or {"time": t, "value": v, "inTangent": a, "outTangent": b}; tangents left out
// are 0 (the curve flattens at that key). {"keys": [...]} is accepted too.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/scene/reflect.h"

namespace tf {

struct Keyframe {
    float time = 0;
    float value = 0;
    // Slopes in value units per time unit, arriving at and leaving the key. A slope that is
    // not finite holds the earlier key's value over the whole segment (a step).
    float inTangent = 0;
    float outTangent = 0;

    friend bool operator==(const Keyframe&, const Keyframe&) = default;
    static void Reflect(RecordBuilder& r);
};

class AnimationCurve {
public:
    AnimationCurve() = default;
    // Keys are kept sorted by time; keys with equal times keep their order.
    explicit AnimationCurve(std::vector<Keyframe> keys);

    // No keys: 0. One key: its value everywhere. Before the first key: the first value;
    // after the last: the last value; a NaN input gives the first value. O(log keys).
    float Evaluate(float time) const;

    // Inserts in time order (after keys of the same time); returns the key's index.
    std::size_t AddKey(Keyframe key);
    std::size_t AddKey(float time, float value) { return AddKey(Keyframe{time, value, 0, 0}); }
    // Out-of-range indices are ignored.
    void RemoveKey(std::size_t index);
    void Clear() { keys_.clear(); }

    const std::vector<Keyframe>& Keys() const { return keys_; }
    std::size_t Length() const { return keys_.size(); }
    bool Empty() const { return keys_.empty(); }
    // 0 when there are no keys.
    float FirstKeyTime() const { return keys_.empty() ? 0.0f : keys_.front().time; }
    float LastKeyTime() const { return keys_.empty() ? 0.0f : keys_.back().time; }

    // A straight line from (t0, v0) to (t1, v1), held outside; t0 == t1 gives one key.
    static AnimationCurve Linear(float t0, float v0, float t1, float v1);
    // From (t0, v0) to (t1, v1) with flat ends (3s^2 - 2s^3 on the normalised segment).
    static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);
    // The same value everywhere, keyed at t0 and t1.
    static AnimationCurve Constant(float t0, float t1, float value);

    friend bool operator==(const AnimationCurve&, const AnimationCurve&) = default;

private:
    void Sort();
    std::vector<Keyframe> keys_;
};

template <>
struct FieldOps<AnimationCurve> {
    static void Load(AnimationCurve& v, const DataNode& n, LoadContext& c);
    static void Dump(const AnimationCurve& v, std::string& out);
    static void Remap(AnimationCurve&, const RefRemap&) {}
};

}  // namespace tf
