/*
 * Checks animation curves as plain values and as fields read from level text. A table compares
 * evaluated points with numbers worked out by hand, including empty curves, times off the ends and
 * infinite tangents. Another test adds and removes keys to pin down their order. The last one
 * loads a curve through a behaviour's reflected field and checks what survives bad input.
 */
#include "platform/render/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/scene_loader.h"

namespace tf {
namespace {

// Used both as a time beyond the ends and as an out tangent, where it makes the curve hold its
// value until the next key.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct EvalCase {
    // Printed when a row fails, since the rows share one loop.
    const char* what;
    AnimationCurve curve;
    float time;
    float expected;
};

TEST(AnimationCurve, EvaluatesHermiteSegmentsAndHoldsTheEnds) {
    const AnimationCurve ease = AnimationCurve::EaseInOut(0, 0, 1, 1);
    // A key is written as time, value, in tangent, out tangent. The second segment here is 2 long,
    // so time 2 is its middle and gives 5, half way from 10 to 0.
    const AnimationCurve three({{0, 0, 0, 0}, {1, 10, 0, 0}, {3, 0, 0, 0}});
    // Worked rows: the ease at 0.25 is 3 * 0.0625 - 2 * 0.015625 = 0.15625. An in tangent of 2 at
    // the middle of a unit segment weighs -0.125, giving -0.25. Tangents are scaled by the
    // segment's length, so the same out tangent of 2 gives 0.25 over a span of 1 and 0.125 * 2 * 2
    // = 0.5 over a span of 2.
    const EvalCase cases[] = {
        {"no keys", AnimationCurve(), 0.5f, 0},
        {"no keys, far out", AnimationCurve(), -100, 0},
        {"one key before", AnimationCurve({{2, 5, 1, 1}}), -1, 5},
        {"one key at", AnimationCurve({{2, 5, 1, 1}}), 2, 5},
        {"one key after", AnimationCurve({{2, 5, 1, 1}}), 10, 5},
        // Flat tangents: 3s^2 - 2s^3.
        {"ease at start", ease, 0, 0},
        {"ease quarter", ease, 0.25f, 0.15625f},
        {"ease half", ease, 0.5f, 0.5f},
        {"ease three quarters", ease, 0.75f, 0.84375f},
        {"ease at end", ease, 1, 1},
        {"ease before", ease, -3, 0},
        {"ease after", ease, 7, 1},
        {"ease +inf", ease, kInf, 1},
        {"ease -inf", ease, -kInf, 0},
        {"ease NaN", ease, kNaN, 0},
        {"linear", AnimationCurve::Linear(0, 0, 2, 4), 0.5f, 1},
        {"linear later", AnimationCurve::Linear(0, 0, 2, 4), 1.5f, 3},
        {"linear held", AnimationCurve::Linear(0, 0, 2, 4), 3, 4},
        {"linear one time", AnimationCurve::Linear(1, 0, 1, 4), 0, 4},
        // The out tangent of the first key alone: h10(0.5) * dt * 2 = 0.125 * 2.
        {"tangent bends", AnimationCurve({{0, 0, 0, 2}, {1, 0, 0, 0}}), 0.5f, 0.25f},
        {"tangent over a longer span", AnimationCurve({{0, 0, 0, 2}, {2, 0, 0, 0}}), 1, 0.5f},
        {"in tangent", AnimationCurve({{0, 0, 0, 0}, {1, 0, 2, 0}}), 0.5f, -0.25f},
        {"middle key exact", three, 1, 10},
        {"second segment", three, 2, 5},
        {"first segment", three, 0.5f, 5},
        {"step", AnimationCurve({{0, 3, 0, kInf}, {1, 9, 0, 0}}), 0.99f, 3},
        {"step reaches", AnimationCurve({{0, 3, 0, kInf}, {1, 9, 0, 0}}), 1, 9},
        {"keys given out of order", AnimationCurve({{1, 10, 0, 0}, {0, 0, 0, 0}}), 0.5f, 5},
        {"two keys at one time", AnimationCurve({{0, 1, 0, 0}, {1, 2, 0, 0}, {1, 7, 0, 0}}), 1.5f,
         7},
        {"constant", AnimationCurve::Constant(0, 1, 4), 0.3f, 4},
    };
    for (const EvalCase& c : cases) {
        EXPECT_NEAR(c.curve.Evaluate(c.time), c.expected, 1e-5f) << c.what;
    }
}

TEST(AnimationCurve, KeysStayInTimeOrder) {
    AnimationCurve curve;
    // With no keys there is no last time, and 0 is returned.
    EXPECT_EQ(curve.LastKeyTime(), 0);
    // AddKey returns the index at which the key landed, and later inserts can shift it: the key at
    // time 2 starts at index 0 and is at 2 once times 0 and 1 are in.
    EXPECT_EQ(curve.AddKey(2, 20), 0u);
    EXPECT_EQ(curve.AddKey(0, 0), 0u);
    EXPECT_EQ(curve.AddKey(1, 10), 1u);
    EXPECT_EQ(curve.AddKey(2, 30), 3u);  // after the key of the same time
    EXPECT_EQ(curve.FirstKeyTime(), 0);
    EXPECT_EQ(curve.LastKeyTime(), 2);
    // Index 3 is the second key at time 2, with value 30. Index 99 does not exist and is ignored,
    // so three keys remain and the curve ends on 20.
    curve.RemoveKey(3);
    curve.RemoveKey(99);
    EXPECT_EQ(curve.Length(), 3u);
    EXPECT_EQ(curve.Evaluate(5), 20);
}

class CurveHolder : public Behaviour {
public:
    // The default differs from the curves in the level text, so a test can tell a loaded curve
    // from one that was left alone.
    AnimationCurve curve = AnimationCurve::EaseInOut(0, 0, 1, 1);
    static void Reflect(TypeBuilder& t) { t.Field<&CurveHolder::curve>("curve"); }
};
TF_BEHAVIOUR(CurveHolder);

TEST(AnimationCurve, LoadsFromLevelFilesInEitherForm) {
    // There is no fixture here, so the shared log is silenced and cleared by hand and its echo
    // turned back on at the end.
    Log::SetEcho(false);
    Log::Clear();
    Scene scene;
    int problems = LoadSceneText(scene, R"({"objects": [
        {"name": "Pairs", "behaviours": [{"type": "CurveHolder",
            "curve": [[1, 10], [0, 0, 0, 20]]}]},
        {"name": "Records", "behaviours": [{"type": "CurveHolder",
            "curve": {"keys": [{"time": 0, "value": 1}, {"time": 2, "value": 3,
                               "inTangent": 1, "outTangent": 1}]}}]},
        {"name": "Bad", "behaviours": [{"type": "CurveHolder",
            "curve": [[0, 0], [1, "x"], [2], [3, 6]]}]},
        {"name": "Wrong", "behaviours": [{"type": "CurveHolder", "curve": 4}]}]})",
                                 "curves.json");
    // Two bad keys in "Bad" and the plain number in "Wrong" make the three problems.
    EXPECT_EQ(problems, 3);
    const AnimationCurve& pairs = scene.Find("Pairs")->GetBehaviour<CurveHolder>()->curve;
    ASSERT_EQ(pairs.Length(), 2u);
    // The four-number key was listed second but has the earlier time, so it comes first. The
    // two-number key gets zero tangents.
    EXPECT_EQ(pairs.Keys()[0], (Keyframe{0, 0, 0, 20}));
    EXPECT_EQ(pairs.Keys()[1], (Keyframe{1, 10, 0, 0}));
    const AnimationCurve& records = scene.Find("Records")->GetBehaviour<CurveHolder>()->curve;
    ASSERT_EQ(records.Length(), 2u);
    EXPECT_EQ(records.Keys()[1], (Keyframe{2, 3, 1, 1}));
    // Bad keys are skipped; the good ones stay.
    const AnimationCurve& bad = scene.Find("Bad")->GetBehaviour<CurveHolder>()->curve;
    // The keys at times 0 and 3 remain of the four.
    ASSERT_EQ(bad.Length(), 2u);
    EXPECT_EQ(bad.LastKeyTime(), 3);
    // The index in the message is the key's place in the file, counted from zero.
    EXPECT_EQ(Log::Count("curves.json: /Bad: CurveHolder.curve[1]: key element 1 is not a finite"),
              1u);
    EXPECT_EQ(Log::Count("curves.json: /Bad: CurveHolder.curve[2]: expected a key"), 1u);
    // A value of the wrong kind keeps the default.
    EXPECT_EQ(scene.Find("Wrong")->GetBehaviour<CurveHolder>()->curve,
              AnimationCurve::EaseInOut(0, 0, 1, 1));
    Log::SetEcho(true);
}

}  // namespace
}  // namespace tf
