/*
 * Keeps keyframes sorted by time and interpolates a value between them. Evaluate and AddKey rely
 * on that order for their binary searches: the constructor sorts, AddKey inserts in place and
 * RemoveKey leaves the rest in order. Level data enters through Load, which checks each key and
 * hands the good ones to the sorting constructor; Dump writes every key as four numbers.
 */
#include "platform/render/curve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tf {

void Keyframe::Reflect(RecordBuilder& r) {
    r.Field<&Keyframe::time>("time");
    r.Field<&Keyframe::value>("value");
    r.Field<&Keyframe::inTangent>("inTangent");
    r.Field<&Keyframe::outTangent>("outTangent");
}

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : keys_(std::move(keys)) {
    Sort();
}

void AnimationCurve::Sort() {
    // Stable, because two keys at one time make a jump: times before it run towards the earlier
    // key, times after it start from the later one.
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

float AnimationCurve::Evaluate(float time) const {
    if (keys_.empty()) return 0;
    const Keyframe& first = keys_.front();
    const Keyframe& last = keys_.back();
    if (!(time > first.time)) return first.value;  // also NaN
    if (time >= last.time) return last.value;
    // The first key later than `time`; it exists and is not the first key.
    auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                                 [](float t, const Keyframe& k) { return t < k.time; });
    const Keyframe& k1 = *next;
    const Keyframe& k0 = *(next - 1);
    const float dt = k1.time - k0.time;
    if (!(dt > 0)) return k1.value;
    // The step ends exactly at k1: at that time the search already picks the next segment, or the
    // last-key test returns.
    if (!std::isfinite(k0.outTangent) || !std::isfinite(k1.inTangent)) return k0.value;
    const float s = (time - k0.time) / dt;
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1;
    const float h10 = s3 - 2 * s2 + s;
    const float h01 = -2 * s3 + 3 * s2;
    const float h11 = s3 - s2;
    // Slopes are per time unit while s spans the segment, hence the factor dt. From (0, 0) to (2,
    // 10) at time 0.5, s is 0.25: flat tangents give 1.5625, tangents of 5 give the straight
    // line's 2.5.
    return h00 * k0.value + h10 * dt * k0.outTangent + h01 * k1.value + h11 * dt * k1.inTangent;
}

std::size_t AnimationCurve::AddKey(Keyframe key) {
    // Adding time 1 to keys at 0, 1, 1 and 2 returns index 3.
    auto at = std::upper_bound(keys_.begin(), keys_.end(), key.time,
                               [](float t, const Keyframe& k) { return t < k.time; });
    auto index = at - keys_.begin();  // before the insert, which may move the keys
    keys_.insert(at, key);
    return static_cast<std::size_t>(index);
}

void AnimationCurve::RemoveKey(std::size_t index) {
    if (index < keys_.size()) keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(index));
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    if (t0 == t1) return AnimationCurve({Keyframe{t0, v1, 0, 0}});
    // Reversed times work too: both differences change sign, the slope stays, and the constructor
    // sorts the keys.
    const float slope = (v1 - v0) / (t1 - t0);
    return AnimationCurve({Keyframe{t0, v0, slope, slope}, Keyframe{t1, v1, slope, slope}});
}

AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
    if (t0 == t1) return AnimationCurve({Keyframe{t0, v1, 0, 0}});
    return AnimationCurve({Keyframe{t0, v0, 0, 0}, Keyframe{t1, v1, 0, 0}});
}

AnimationCurve AnimationCurve::Constant(float t0, float t1, float value) {
    if (t0 == t1) return AnimationCurve({Keyframe{t0, value, 0, 0}});
    return AnimationCurve({Keyframe{t0, value, 0, 0}, Keyframe{t1, value, 0, 0}});
}

// ---- level data

namespace {

// [time, value] or [time, value, inTangent, outTangent], or a key record.
bool LoadKey(Keyframe& key, const DataNode& n, LoadContext& c) {
    if (n.GetType() == DataNode::Type::Object) {
        // Any error counted during the record's load rejects the key.
        int before = c.Errors();
        FieldOps<Keyframe>::Load(key, n, c);
        return c.Errors() == before;
    }
    if (n.GetType() != DataNode::Type::Array || (n.Size() != 2 && n.Size() != 4)) {
        c.Error("expected a key [time, value] or [time, value, inTangent, outTangent], got " +
                std::string(n.TypeName()));
        return false;
    }
    float f[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < n.Size(); ++i) {
        DataNode e = n.At(i);
        double d = e.AsNumber();
        // Checked as a double before narrowing: 1e39 is finite but too large for a float. The
        // negated comparison catches NaN as well.
        if (e.GetType() != DataNode::Type::Number || !(std::fabs(d) <= FLT_MAX)) {
            c.Error("key element " + std::to_string(i) + " is not a finite number");
            return false;
        }
        f[i] = static_cast<float>(d);
    }
    key = Keyframe{f[0], f[1], f[2], f[3]};
    return true;
}

}  // namespace

void FieldOps<AnimationCurve>::Load(AnimationCurve& v, const DataNode& n, LoadContext& c) {
    DataNode list = n;
    bool wrapped = false;
    if (n.GetType() == DataNode::Type::Object) {
        for (const std::string& name : n.MemberNames()) {
            if (name != "keys") {
                c.PushField(name);
                c.Error("unknown field (a curve has only \"keys\")");
                c.Pop();
            }
        }
        list = n.Member("keys");
        // Leaves before "keys" is pushed, so no Pop is owed; the curve keeps its value.
        if (list.IsMissing()) return;
        wrapped = true;
        c.PushField("keys");
    }
    if (list.GetType() != DataNode::Type::Array) {
        c.Error("expected a list of keys, got " + std::string(list.TypeName()));
    } else {
        std::vector<Keyframe> keys;
        for (std::size_t i = 0; i < list.Size(); ++i) {
            // The index is the place in the file's list, so errors after a skipped key still name
            // the right element.
            c.PushIndex(i);
            Keyframe key;
            if (LoadKey(key, list.At(i), c)) keys.push_back(key);  // a bad key is skipped
            c.Pop();
        }
        // Replaces the whole curve even when keys were skipped; an empty list gives a curve that
        // evaluates to 0.
        v = AnimationCurve(std::move(keys));
    }
    if (wrapped) c.Pop();
}

void FieldOps<AnimationCurve>::Dump(const AnimationCurve& v, std::string& out) {
    out += '[';
    bool first = true;
    for (const Keyframe& k : v.Keys()) {
        if (!first) out += ", ";
        first = false;
        out += '[';
        FieldOps<float>::Dump(k.time, out);
        out += ", ";
        FieldOps<float>::Dump(k.value, out);
        out += ", ";
        FieldOps<float>::Dump(k.inTangent, out);
        out += ", ";
        FieldOps<float>::Dump(k.outTangent, out);
        out += ']';
    }
    out += ']';
}

}  // namespace tf
