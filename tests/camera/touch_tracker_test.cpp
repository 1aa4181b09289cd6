/*
 * Steps a scene through scripted touches and mouse clicks and compares, frame by frame, the tap
 * counts and phases that the two trackers report with a table of expected ones. A helper object
 * loads a script into the scene's input and hooks the stylus tracker to the interface; the test
 * bodies then run the frames and read the results through the trackers' static methods. Because
 * those trackers live outside the scene, the helper clears them both before a script starts and
 * after it ends. The first test also has to call the touch tracker itself once a frame has run,
 * whereas stylus results are ready as soon as the frame returns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/touch_tracker.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/ui/ui_events.h"
#include "platform/ui/ui_immediate.h"

namespace tf {
namespace {

// Frames of a tenth of a second of real time.
constexpr float kFrame = 0.1f;

// A scene whose scripted input reaches both trackers: the touch tracker after each frame,
// the stylus tracker from every interface event, as the HUD calls them.
class Trackers {
public:
    // The trackers are cleared before anything else, since a tap remembered from the previous case
    // could turn the first tap here into a double tap. The scripted points all lie inside the 800
    // by 600 display set up here.
    explicit Trackers(std::string_view script) {
        TouchTracker::Clear();
        StylusTracker::Clear();
        Display& d = scene.Service<Display>();
        d.width = 800;
        d.height = 600;
        // The label is the text the first test searches the log for, to see whether the script
        // caused complaints.
        scene.Service<Input>().ReplayText(script, "tracker script");
        // The result is dropped: the call is made for the service itself, which the interface
        // events come through.
        scene.Service<EventSystem>();
        // The callback captures this, so the object must stay where it was built for as long as
        // the scene runs. The tests keep it as a local variable and never copy it.
        scene.Service<ImmediateGui>().Add(
            [this](ImmediateGui& gui) { StylusTracker::UpdateTapCount(scene, &gui.Current(), 1); });
    }
    // A destructor body runs before the members are destroyed, so the trackers are emptied while
    // the scene still exists.
    ~Trackers() {
        TouchTracker::Clear();
        StylusTracker::Clear();
    }
    Scene scene;
};

// The number before each script line is the frame it acts in, and entry n - 1 of taps is the count
// after frame n. The count is held between taps: in the 0.4 s case it becomes 1 in frame 2, stays
// 1 through frame 5 and turns 2 with the release in frame 6. The pair at scale 2 pins the tap
// limit from both sides, as 19 pixels count and 20 do not. In the finger that comes back, only the
// 5 pixels between press and release matter, not the 80 reached on the way.
TEST(TouchTracker, CountsTapsAndDoubleTapsOfOneFinger) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<int> taps;         // after each frame
        // Left out, it means one call at scale 1. With {1, 2} the tracker is called twice a frame:
        // 15 pixels are too far at scale 1 but would pass at scale 2, so the 0 in frame 2 shows
        // that the second call changed nothing.
        std::vector<float> scales{1};  // one call each frame per entry
    };
    const Case cases[] = {
        {"19 pixels at scale 2 is a tap",
         "1: touch 0 300 300 began\n"
         "2: touch 0 319 300 ended\n",
         {0, 1},
         {2}},
        {"20 pixels at scale 2 is none",
         "1: touch 0 300 300 began\n"
         "2: touch 0 300 320 ended\n",
         {0, 0},
         {2}},
        {"a finger that moves away and comes back still taps",
         "1: touch 0 300 300 began\n"
         "2: touch 0 380 300 moved\n"
         "3: touch 0 305 300 ended\n",
         {0, 0, 1}},
        {"two taps 0.4 s apart are a double tap",
         "1: touch 0 300 300 began\n"
         "2: touch 0 300 300 ended\n"
         "5: touch 0 302 301 began\n"
         "6: touch 0 302 301 ended\n",
         {0, 1, 1, 1, 1, 2}},
        {"two taps 0.6 s apart are two taps",
         "1: touch 0 300 300 began\n"
         "2: touch 0 300 300 ended\n"
         "7: touch 0 300 300 began\n"
         "8: touch 0 300 300 ended\n",
         {0, 1, 1, 1, 1, 1, 1, 1}},
        {"a third quick tap starts afresh",
         "1: touch 0 300 300 began\n"
         "2: touch 0 300 300 ended\n"
         "3: touch 0 300 300 began\n"
         "4: touch 0 300 300 ended\n"
         "5: touch 0 300 300 began\n"
         "6: touch 0 300 300 ended\n",
         {0, 1, 1, 2, 2, 1}},
        {"a second tap 25 pixels away at scale 2 is a single tap",
         "1: touch 0 300 300 began\n"
         "2: touch 0 300 300 ended\n"
         "3: touch 0 325 300 began\n"
         "4: touch 0 325 300 ended\n",
         {0, 1, 1, 1},
         {2}},
        {"a second tap 15 pixels away at scale 2 is a double tap",
         "1: touch 0 300 300 began\n"
         "2: touch 0 300 300 ended\n"
         "3: touch 0 315 300 began\n"
         "4: touch 0 315 300 ended\n",
         {0, 1, 1, 2},
         {2}},
        {"a second finger stops the count, which keeps its value",
         "1: touch 0 300 300 began\n"
         "2: touch 0 300 300 ended\n"
         "3: touch 0 300 300 began\n"
         "4: touch 1 500 500 began\n"
         "5: touch 1 500 500 ended\n"
         "6: touch 0 300 300 ended\n",
         {0, 1, 1, 1, 1, 1}},
        {"a cancelled touch is no tap",
         "1: touch 0 300 300 began\n"
         "2: touch 0 300 300 canceled\n",
         {0, 0}},
        {"a finger that lands beside a held one is not tracked",
         "1: touch 0 300 300 began; touch 1 500 500 began\n"
         "2: touch 0 300 300 ended\n"
         "3: touch 1 500 500 ended\n",
         {0, 0, 0}},
        {"the first call of a frame counts (15 pixels at scale 1, then 2)",
         "1: touch 0 300 300 began\n"
         "2: touch 0 315 300 ended\n"
         "3: touch 0 300 300 began\n"
         "4: touch 0 300 300 ended\n",
         {0, 0, 0, 1},
         {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case makes its script start again from frame 1.
        Trackers t(c.script);
        std::vector<int> seen;
        for (std::size_t f = 0; f < c.taps.size(); ++f) {
            // The frame has to run before the tracker is called, because it brings in the touches
            // that the tracker looks at.
            t.scene.RunFrame(kFrame);
            for (float scale : c.scales)
                TouchTracker::UpdateTapCount(t.scene, scale);
            seen.push_back(TouchTracker::GetTapCount());
        }
        EXPECT_EQ(seen, c.taps);
        // A script line that was not understood would deliver no touch, and a case that expects no
        // tap would then pass for the wrong reason.
        EXPECT_EQ(Log::Count("tracker script", true), 0u);
    }
}

// The script holds two quick taps, but the first loop stops after frame 2, so that the reset falls
// between them. The second loop continues the same script with frames 3 and 4.
TEST(TouchTracker, ResetClearsTheCountOnly) {
    Trackers t(
        "1: touch 0 300 300 began\n"
        "2: touch 0 300 300 ended\n"
        "3: touch 0 300 300 began\n"
        "4: touch 0 300 300 ended\n");
    for (int f = 0; f < 2; ++f) {
        t.scene.RunFrame(kFrame);
        TouchTracker::UpdateTapCount(t.scene, 1);
    }
    // An assertion that stops the test, since a reset of a count that was already 0 would show
    // nothing.
    ASSERT_EQ(TouchTracker::GetTapCount(), 1);
    TouchTracker::Reset();
    EXPECT_EQ(TouchTracker::GetTapCount(), 0);
    // The remembered tap survives, so the next one is still a double tap.
    for (int f = 0; f < 2; ++f) {
        t.scene.RunFrame(kFrame);
        TouchTracker::UpdateTapCount(t.scene, 1);
    }
    EXPECT_EQ(TouchTracker::GetTapCount(), 2);
}

// MouseButton(2, 0, 2) holds button 0 for two frames from frame 2: Began in 2, Moved in 3 even if
// the mouse stays still, Ended in 4 on release. Canceled is also the resting state before and
// after a click. Unlike the finger's count, this one lasts a single frame and falls back to 0.
TEST(StylusTracker, TheMouseButtonActsAsAPseudoTouch) {
    using P = TouchPhase;
    struct Case {
        const char* name;
        InputScript script;
        std::vector<P> phases;  // after each frame
        std::vector<int> taps;
    };
    // The drag and the finger case go through the same phases as the plain click, so the 0 in
    // frame 4 is what tells them apart: Ended alone does not mean a tap.
    const Case cases[] = {
        {"a click: began, moved while held, ended with a tap, then cancelled",
         InputScript().Mouse(1, Vec2(100, 100)).MouseButton(2, 0, 2),
         {P::Canceled, P::Began, P::Moved, P::Ended, P::Canceled},
         {0, 0, 0, 1, 0}},
        {"two quick clicks are a double tap",
         InputScript().Mouse(1, Vec2(100, 100)).MouseButton(2, 0).MouseButton(4, 0),
         {P::Canceled, P::Began, P::Ended, P::Began, P::Ended, P::Canceled},
         {0, 0, 1, 0, 2, 0}},
        {"a drag moves the pseudo-touch and ends without a tap",
         InputScript().Mouse(1, Vec2(100, 100)).MouseButton(2, 0, 2).Mouse(3, Vec2(130, 100)),
         {P::Canceled, P::Began, P::Moved, P::Ended, P::Canceled},
         {0, 0, 0, 0, 0}},
        {"a finger on the screen ends the pseudo-touch without a tap",
         InputScript()
             .Mouse(1, Vec2(100, 100))
             .MouseButton(2, 0, 2)
             .Touch(3, 0, Vec2(400, 300), P::Began),
         {P::Canceled, P::Began, P::Moved, P::Ended, P::Canceled},
         {0, 0, 0, 0, 0}},
        {"a press while a finger touches starts nothing",
         InputScript()
             .Mouse(1, Vec2(100, 100))
             .Touch(1, 0, Vec2(400, 300), P::Began)
             .MouseButton(2, 0),
         {P::Canceled, P::Canceled, P::Canceled, P::Canceled},
         {0, 0, 0, 0}},
        {"the right button is no stylus",
         InputScript().Mouse(1, Vec2(100, 100)).MouseButton(2, 1),
         {P::Canceled, P::Canceled, P::Canceled},
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trackers t(c.script.Text());
        std::vector<P> phases;
        std::vector<int> taps;
        for (std::size_t f = 0; f < c.phases.size(); ++f) {
            // No tracker call follows, because the callback registered in the helper has already
            // run within the frame.
            t.scene.RunFrame(kFrame);
            phases.push_back(StylusTracker::Phase());
            taps.push_back(StylusTracker::GetTapCount());
            // Checked in every frame, so the one-frame Ended phase must count as valid too.
            EXPECT_EQ(StylusTracker::IsValidTouchPhase(), phases.back() != P::Canceled);
        }
        EXPECT_EQ(phases, c.phases);
        EXPECT_EQ(taps, c.taps);
    }
}

TEST(StylusTracker, ResetCancelsThePseudoTouch) {
    // The button is held for three frames from frame 2, so it is still down when the reset comes
    // and the pseudo-touch is cancelled in mid-press.
    Trackers t(InputScript().Mouse(1, Vec2(100, 100)).MouseButton(2, 0, 3).Text());
    t.scene.RunFrame(kFrame);
    t.scene.RunFrame(kFrame);
    ASSERT_EQ(StylusTracker::Phase(), TouchPhase::Began);
    StylusTracker::Reset();
    EXPECT_FALSE(StylusTracker::IsValidTouchPhase());
    EXPECT_EQ(StylusTracker::GetTapCount(), 0);
}

}  // namespace
}  // namespace tf
