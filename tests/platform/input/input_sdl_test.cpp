// The window path: SDL events built by hand, as the window's event pump hands them over.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/scene/log.h"

namespace tf {
namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr SDL_TouchID kScreen = 5;  // a touch screen's device id

// The device defaults to a real screen. Passing SDL_MOUSE_TOUCHID instead makes the finger one
// that SDL derived from the mouse.
SDL_Event Finger(Uint32 type, SDL_FingerID finger, float x, float y, SDL_TouchID device = kScreen) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = device;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// A zero in which stands for a real mouse, while SDL_TOUCH_MOUSEID marks an event that SDL derived
// from a finger.
SDL_Event MouseButton(Uint32 type, Uint8 button, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.which = which;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event MouseMotion(int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// SDL sends further key-down events while a key is held and marks them as repeats.
SDL_Event KeyEvent(Uint32 type, SDL_Scancode code, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event ControllerButton(Uint32 type, SDL_JoystickID id, Uint8 button) {
    SDL_Event e{};
    e.type = type;
    e.cbutton.which = id;
    e.cbutton.button = button;
    return e;
}

// SDL counts a stick from -32768 to 32767, with y growing downwards.
SDL_Event ControllerAxisEvent(SDL_JoystickID id, Uint8 axis, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = id;
    e.caxis.axis = axis;
    e.caxis.value = value;
    return e;
}

// An 800 × 600 screen; each frame's events go through the event pump, as the window does it.
class InputSdlTest : public testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        scene.Service<Display>().width = 800;
        scene.Service<Display>().height = 600;
        // Set once and used for every frame. The list is emptied after delivery, so a frame
        // without new events does not receive the old ones again.
        input.SetEventPump([this] {
            for (const SDL_Event& e : pending)
                input.HandleSdlEvent(&e);
            pending.clear();
        });
    }
    void TearDown() override { Log::SetEcho(true); }

    // Without an argument, a frame passes in which the window reports nothing, which lets queued
    // or one-frame states move on.
    void Frame(std::vector<SDL_Event> events = {}) {
        pending = std::move(events);
        scene.RunFrame(kFrame);
    }

    Scene scene;
    Input& input = scene.Service<Input>();
    std::vector<SDL_Event> pending;
};

TEST_F(InputSdlTest, OneFingerNeverCountsTwice) {
    // A finger as SDL reports it: the touch, then the mouse events it synthesizes.
    Frame({Finger(SDL_FINGERDOWN, 77, 0.25f, 0.75f), MouseMotion(200, 450, SDL_TOUCH_MOUSEID),
           MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 200, 450, SDL_TOUCH_MOUSEID)});
    ASSERT_EQ(input.TouchCount(), 1);
    // A quarter of 800 is 200. Three quarters down of 600 is 450 from the top, which leaves 150
    // from the bottom.
    EXPECT_EQ(input.GetTouch(0).position, Vec2(200, 150));  // bottom-left pixels
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
    // The mouse events derived from the finger are dropped, both the press and the position, or
    // one tap would act as a touch and a click.
    EXPECT_FALSE(input.GetMouseButton(0));
    EXPECT_EQ(input.MousePosition(), Vec2(0));

    Frame({Finger(SDL_FINGERMOTION, 77, 0.3f, 0.75f), MouseMotion(240, 450, SDL_TOUCH_MOUSEID)});
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Moved);
    // From 0.25 to 0.3 of 800 pixels.
    EXPECT_FLOAT_EQ(input.GetTouch(0).deltaPosition.x, 40);
    EXPECT_EQ(input.MouseDelta(), Vec2(0));

    Frame({Finger(SDL_FINGERUP, 77, 0.3f, 0.75f),
           MouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 240, 450, SDL_TOUCH_MOUSEID)});
    // A lifted finger stays in the list for one frame, so the game can see that it ended.
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_FALSE(input.GetMouseButtonUp(0));

    // The mouse as SDL reports it: the click, then the touch it synthesizes.
    Frame({MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 50),
           Finger(SDL_FINGERDOWN, 1, 0.125f, 0.0833f, SDL_MOUSE_TOUCHID)});
    // The other way round, the touch derived from the mouse is dropped and the click stands.
    EXPECT_EQ(input.TouchCount(), 0);
    EXPECT_TRUE(input.GetMouseButtonDown(0));
    EXPECT_EQ(input.MousePosition(), Vec2(100, 550));
}

TEST_F(InputSdlTest, PressAndReleaseInOneFrameAreSeenInTwoFrames) {
    Frame({Finger(SDL_FINGERDOWN, 9, 0.5f, 0.5f), Finger(SDL_FINGERUP, 9, 0.5f, 0.5f),
           KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_SPACE), KeyEvent(SDL_KEYUP, SDL_SCANCODE_SPACE),
           MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 10),
           MouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 10, 10),
           ControllerButton(SDL_CONTROLLERBUTTONDOWN, 3, SDL_CONTROLLER_BUTTON_A),
           ControllerButton(SDL_CONTROLLERBUTTONUP, 3, SDL_CONTROLLER_BUTTON_A)});
    // Each input shows its press first; the releases from the same batch are held back, as a game
    // that polls by frame would otherwise miss the whole tap.
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
    EXPECT_TRUE(input.GetKeyDown(Key::Space));
    EXPECT_TRUE(input.GetButtonDown("Jump"));
    EXPECT_TRUE(input.GetMouseButtonDown(1));
    EXPECT_TRUE(input.GetKeyDown("joystick button 0"));

    // No new events arrive: the releases seen here are the ones kept from the frame before.
    Frame();
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_TRUE(input.GetKeyUp(Key::Space));
    EXPECT_TRUE(input.GetMouseButtonUp(1));
    EXPECT_TRUE(input.GetButtonUp("Fire1"));

    Frame();
    EXPECT_EQ(input.TouchCount(), 0);
    EXPECT_FALSE(input.AnyKey());

    // Down, up, down in one frame: each step gets its own frame, in order.
    Frame({KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_W), KeyEvent(SDL_KEYUP, SDL_SCANCODE_W),
           KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_W)});
    EXPECT_TRUE(input.GetKeyDown("w"));
    Frame();
    EXPECT_TRUE(input.GetKeyUp("w"));
    Frame();
    EXPECT_TRUE(input.GetKeyDown("w"));
    // Nothing is left waiting now. The second press lasts, and its fourth frame counts as held,
    // not as pressed.
    Frame();
    EXPECT_TRUE(input.GetKey("w"));
    EXPECT_FALSE(input.GetKeyDown("w"));
}

TEST_F(InputSdlTest, FingersGetTheLowestFreeIdInTheOrderTheyWentDown) {
    // SDL's own finger numbers are large and arbitrary; the game gets 0 for finger 1000 and 1 for
    // finger 2000.
    Frame({Finger(SDL_FINGERDOWN, 1000, 0.1f, 0.1f), Finger(SDL_FINGERDOWN, 2000, 0.2f, 0.2f)});
    Frame({Finger(SDL_FINGERUP, 1000, 0.1f, 0.1f)});
    // The finger that ended in the frame before has given its id back by now, so this one takes 0.
    Frame({Finger(SDL_FINGERDOWN, 3000, 0.3f, 0.3f)});
    ASSERT_EQ(input.TouchCount(), 2);
    // The list is ordered by when fingers went down, not by id, so id 1 comes ahead of the newer
    // id 0. Code that follows a finger must go by its id, not its index.
    EXPECT_EQ(input.GetTouch(0).fingerId, 1);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Stationary);
    EXPECT_EQ(input.GetTouch(1).fingerId, 0);  // finger 0 was free again
    EXPECT_EQ(input.GetTouch(1).phase, TouchPhase::Began);
    EXPECT_EQ(input.Touches().size(), 2u);
    EXPECT_EQ(input.GetTouch(5).phase, TouchPhase::Began);  // out of range: a zero touch
}

TEST_F(InputSdlTest, MouseMovesInBottomLeftPixelsAndTheWheelCountsPerFrame) {
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.preciseY = 1;
    // A flipped wheel reports the opposite sign, so each step of 1 counts as -1. The two real ones
    // add up to -2, and the one derived from touch adds nothing.
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_Event touchWheel = wheel;
    touchWheel.wheel.which = SDL_TOUCH_MOUSEID;
    Frame({MouseMotion(100, 100), wheel, wheel, touchWheel});
    EXPECT_EQ(input.MousePosition(), Vec2(100, 500));
    EXPECT_EQ(input.MouseScrollDelta(), Vec2(0, -2));
    Frame({MouseMotion(110, 120)});
    // Moving 20 pixels down the window is -20 here, because y grows upwards. The axes take a tenth
    // of that.
    EXPECT_EQ(input.MouseDelta(), Vec2(10, -20));
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse X"), 1.0f);
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Mouse Y"), -2.0f);
    EXPECT_EQ(input.MouseScrollDelta(), Vec2(0));
    // Without a motion event the position stays, and the movement must return to zero instead of
    // repeating.
    Frame();
    EXPECT_EQ(input.MouseDelta(), Vec2(0));
}

TEST_F(InputSdlTest, SimulatedTouchFollowsTheLeftButton) {
    // Off unless a game asks for it: in the first test of this fixture the same click gives no
    // touch.
    input.simulateTouchesWithMouse = true;
    Frame({MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 100)});
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.GetTouch(0).fingerId, 0);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(input.GetTouch(0).position, Vec2(100, 500));
    Frame({MouseMotion(130, 100)});
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(input.GetTouch(0).deltaPosition, Vec2(30, 0));
    Frame({MouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 130, 100)});
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
    // The ended touch is gone in this frame, and neither the motion nor the right button starts a
    // new one.
    Frame({MouseMotion(10, 10), MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 10)});
    EXPECT_EQ(input.TouchCount(), 0);  // only the left button is a finger
}

TEST_F(InputSdlTest, KeyRepeatsAndUnknownKeysChangeNothing) {
    Frame({KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_A)});
    // A repeat must not look like a second press, and a key the game has no name for must not
    // count as any key.
    Frame({KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_A, true), KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_F24)});
    EXPECT_TRUE(input.GetKey(Key::A));
    EXPECT_FALSE(input.GetKeyDown(Key::A));
    EXPECT_FALSE(input.AnyKeyDown());
    Frame({KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_0), KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT)});
    EXPECT_TRUE(input.GetKeyDown("0"));
    EXPECT_TRUE(input.GetKeyDown("left shift"));
    EXPECT_TRUE(input.AnyKeyDown());
}

TEST_F(InputSdlTest, ControllerSticksButtonsAndRemoval) {
    // The controller joins the list with its first event, without having been announced. The stick
    // pushed up reads -32767 and is turned over to 1; 3000 of 32767 is about 0.09 and counts as
    // rest.
    Frame({ControllerAxisEvent(7, SDL_CONTROLLER_AXIS_LEFTY, -32767),
           ControllerAxisEvent(7, SDL_CONTROLLER_AXIS_LEFTX, 3000),  // inside the dead zone
           ControllerAxisEvent(7, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767),
           ControllerButton(SDL_CONTROLLERBUTTONDOWN, 7, SDL_CONTROLLER_BUTTON_DPAD_LEFT)});
    ASSERT_EQ(input.Controllers().size(), 1u);
    EXPECT_TRUE(input.ControllersChanged());
    EXPECT_FLOAT_EQ(input.GetControllerAxis(ControllerAxis::LeftY), 1.0f);  // pushed up
    EXPECT_FLOAT_EQ(input.GetAxis("Vertical"), 1.0f);
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), 0.0f);
    EXPECT_FLOAT_EQ(input.GetControllerAxis(ControllerAxis::RightTrigger), 1.0f);
    EXPECT_TRUE(input.GetButtonDown("WeaponLeft"));

    SDL_Event removed{};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    removed.cdevice.which = 7;
    // Removal has to let go of what the device held, as no release or centring event will follow
    // it.
    Frame({removed});
    EXPECT_TRUE(input.Controllers().empty());
    EXPECT_TRUE(input.GetButtonUp("WeaponLeft"));
    EXPECT_FLOAT_EQ(input.GetAxis("Vertical"), 0.0f);

    // A device that cannot be opened is reported and skipped.
    SDL_Event added{};
    added.type = SDL_CONTROLLERDEVICEADDED;
    // For an added device SDL puts a device index in which, not the id that its later events
    // carry. There is no device at 99, so opening fails.
    added.cdevice.which = 99;
    Frame({added});
    EXPECT_TRUE(input.Controllers().empty());
    EXPECT_EQ(Log::Count("Game controller 99", true), 1u);
}

TEST_F(InputSdlTest, LosingFocusReleasesEverythingAndCancelsTouches) {
    Frame({KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_D), Finger(SDL_FINGERDOWN, 4, 0.5f, 0.5f),
           MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1)});
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    // No key-up or finger-up events are sent here: the release comes from losing focus alone,
    // since the window will not hear of keys let go elsewhere. The touch is cancelled, not ended,
    // so a game need not take it for a finished tap.
    Frame({focus});
    EXPECT_TRUE(input.GetKeyUp(Key::D));
    EXPECT_TRUE(input.GetMouseButtonUp(0));
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Canceled);
    Frame();
    EXPECT_EQ(input.TouchCount(), 0);
}

TEST_F(InputSdlTest, WindowEventsAreIgnoredWhileAReplayRuns) {
    input.ReplayText("1: keys a\n");
    // The pump still delivers during a replay, but the events have no effect on what the game
    // reads.
    Frame({KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_B), Finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f)});
    EXPECT_TRUE(input.GetKey(Key::A));
    EXPECT_FALSE(input.GetKey(Key::B));
    EXPECT_EQ(input.TouchCount(), 0);
    input.StopReplay();
    Frame({KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_B)});
    // B counts as newly pressed, so its earlier press was dropped and not kept until the replay
    // stopped. The replay's A is let go as well.
    EXPECT_TRUE(input.GetKeyDown(Key::B));
    EXPECT_FALSE(input.GetKey(Key::A));
}

}  // namespace
}  // namespace tf
