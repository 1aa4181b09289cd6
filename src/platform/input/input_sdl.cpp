// Window events from SDL turned into the game's input events: keys by scancode, mouse
// buttons, wheel, fingers and game controllers.
#include <SDL2/SDL.h>

#include "platform/display/display.h"
#include "platform/input/input.h"

namespace tf {

namespace {

// One pair for a key that cannot be computed by offset from a run of neighbouring scancodes.
struct ScancodeKey {
    SDL_Scancode scancode;
    Key key;
};

// Searched from the start for each such key. The keypad's enter key maps to Enter, while the main
// one is Return; a scancode absent from here and from the ranges in KeyFromScancode is ignored as
// input.
constexpr ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_SPACE, Key::Space},
    {SDL_SCANCODE_ESCAPE, Key::Escape},
    {SDL_SCANCODE_RETURN, Key::Return},
    {SDL_SCANCODE_KP_ENTER, Key::Enter},
    {SDL_SCANCODE_TAB, Key::Tab},
    {SDL_SCANCODE_BACKSPACE, Key::Backspace},
    {SDL_SCANCODE_DELETE, Key::Delete},
    {SDL_SCANCODE_INSERT, Key::Insert},
    {SDL_SCANCODE_HOME, Key::Home},
    {SDL_SCANCODE_END, Key::End},
    {SDL_SCANCODE_PAGEUP, Key::PageUp},
    {SDL_SCANCODE_PAGEDOWN, Key::PageDown},
    {SDL_SCANCODE_UP, Key::Up},
    {SDL_SCANCODE_DOWN, Key::Down},
    {SDL_SCANCODE_LEFT, Key::Left},
    {SDL_SCANCODE_RIGHT, Key::Right},
    {SDL_SCANCODE_LSHIFT, Key::LeftShift},
    {SDL_SCANCODE_RSHIFT, Key::RightShift},
    {SDL_SCANCODE_LCTRL, Key::LeftCtrl},
    {SDL_SCANCODE_RCTRL, Key::RightCtrl},
    {SDL_SCANCODE_LALT, Key::LeftAlt},
    {SDL_SCANCODE_RALT, Key::RightAlt},
    {SDL_SCANCODE_LGUI, Key::LeftCmd},
    {SDL_SCANCODE_RGUI, Key::RightCmd},
    {SDL_SCANCODE_MINUS, Key::Minus},
    {SDL_SCANCODE_EQUALS, Key::Equals},
    {SDL_SCANCODE_LEFTBRACKET, Key::LeftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, Key::RightBracket},
    {SDL_SCANCODE_SEMICOLON, Key::Semicolon},
    {SDL_SCANCODE_APOSTROPHE, Key::Quote},
    {SDL_SCANCODE_COMMA, Key::Comma},
    {SDL_SCANCODE_PERIOD, Key::Period},
    {SDL_SCANCODE_SLASH, Key::Slash},
    {SDL_SCANCODE_BACKSLASH, Key::Backslash},
    {SDL_SCANCODE_GRAVE, Key::BackQuote},
    {SDL_SCANCODE_SCROLLLOCK, Key::ScrollLock},
};

// Works on the physical key, not the character it types, so the keyboard layout has no effect.
// Letters, digits and function keys are mapped by offset, which needs both enums to keep those
// runs consecutive: SDL_SCANCODE_3 is Digit1 plus 2, so Digit3.
Key KeyFromScancode(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
        return static_cast<Key>(static_cast<int>(Key::A) + (code - SDL_SCANCODE_A));
    // SDL counts 1..9 then 0.
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9)
        return static_cast<Key>(static_cast<int>(Key::Digit1) + (code - SDL_SCANCODE_1));
    if (code == SDL_SCANCODE_0) return Key::Digit0;
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + (code - SDL_SCANCODE_F1));
    for (const ScancodeKey& k : kScancodeKeys) {
        if (k.scancode == code) return k.key;
    }
    return Key::None;
}

// SDL's buttons 1 left, 2 middle, 3 right as the game's 0 left, 1 right, 2 middle.
int MouseButtonFromSdl(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            // Extra buttons, such as the side buttons of a mouse, have no number here; the caller
            // drops the event on -1.
            return -1;
    }
}

// The axes in ControllerAxis order.
int ControllerAxisFromSdl(Uint8 axis) {
    // Mapped by name so that nothing depends on SDL and ControllerAxis numbering their axes alike.
    // An axis outside these six gives -1, and its event is dropped.
    switch (axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
            return static_cast<int>(ControllerAxis::LeftX);
        case SDL_CONTROLLER_AXIS_LEFTY:
            return static_cast<int>(ControllerAxis::LeftY);
        case SDL_CONTROLLER_AXIS_RIGHTX:
            return static_cast<int>(ControllerAxis::RightX);
        case SDL_CONTROLLER_AXIS_RIGHTY:
            return static_cast<int>(ControllerAxis::RightY);
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
            return static_cast<int>(ControllerAxis::LeftTrigger);
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
            return static_cast<int>(ControllerAxis::RightTrigger);
        default:
            return -1;
    }
}
}  // namespace

// ---- window events

void Input::HandleSdlEvent(const void* sdlEvent) {
    // The pointer must be to an SDL_Event, as the cast below cannot check it. Null is ignored.
    if (!sdlEvent) return;
    const SDL_Event& ev = *static_cast<const SDL_Event*>(sdlEvent);
    using K = Event::Kind;
    const float width = static_cast<float>(display_.width);
    const float height = static_cast<float>(display_.height);
    // Window coordinates (top-left) to drawable pixels (bottom-left).
    auto screen = [&](Uint32 windowId, float x, float y) {
        // The scale stays 1 when the window is gone or reports no size, which also avoids dividing
        // by zero.
        Vec2 scale(1);
        if (SDL_Window* window = SDL_GetWindowFromID(windowId)) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window, &w, &h);
            if (w > 0 && h > 0) scale = Vec2(width / w, height / h);
        }
        // With an 800x600 window on a 1600x1200 display the scale is 2, so the point (100, 50)
        // becomes (200, 1200 - 100) = (200, 1100).
        return Vec2(x * scale.x, height - y * scale.y);
    };
    switch (ev.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // While a key is held SDL keeps sending key-down events marked as repeats; only the
            // first press is queued.
            if (ev.key.repeat) return;
            Key key = KeyFromScancode(ev.key.keysym.scancode);
            if (key == Key::None) return;
            QueueEvent(
                {.kind = K::Key, .down = ev.type == SDL_KEYDOWN, .code = static_cast<int>(key)});
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (ev.button.which == SDL_TOUCH_MOUSEID) return;  // a finger, counted as a touch
            int button = MouseButtonFromSdl(ev.button.button);
            if (button < 0) return;
            // The press carries its own position, so it does not depend on a motion event having
            // come before. Designated initializers must follow the order in which Event declares
            // its members.
            QueueEvent({.kind = K::MouseButton,
                        .down = ev.type == SDL_MOUSEBUTTONDOWN,
                        .code = button,
                        .value = screen(ev.button.windowID, static_cast<float>(ev.button.x),
                                        static_cast<float>(ev.button.y))});
            return;
        }
        case SDL_MOUSEMOTION:
            // SDL can imitate a mouse from touches; without this test a finger would also move the
            // mouse.
            if (ev.motion.which == SDL_TOUCH_MOUSEID) return;
            QueueEvent({.kind = K::MouseMove,
                        .value = screen(ev.motion.windowID, static_cast<float>(ev.motion.x),
                                        static_cast<float>(ev.motion.y))});
            return;
        case SDL_MOUSEWHEEL: {
            if (ev.wheel.which == SDL_TOUCH_MOUSEID) return;
            // The precise values keep fractions of a notch, which smooth wheels and touchpads
            // report.
            Vec2 notches(ev.wheel.preciseX, ev.wheel.preciseY);
            // SDL marks the direction as flipped when the system reverses scrolling; negating
            // brings the values back to the usual sign.
            if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            QueueEvent({.kind = K::Wheel, .value = notches});
            return;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            if (ev.tfinger.touchId == SDL_MOUSE_TOUCHID) return;  // the mouse, counted as such
            K kind = ev.type == SDL_FINGERDOWN ? K::FingerDown
                     : ev.type == SDL_FINGERUP ? K::FingerUp
                                               : K::FingerMove;
            // SDL gives finger positions as fractions from 0 to 1, so they are scaled by the
            // display size directly and need no window lookup. On an 800x600 display (0.25, 0.25)
            // becomes (200, 450), y being turned to count from the bottom.
            QueueEvent({.kind = kind,
                        .device = ev.tfinger.touchId,
                        .finger = ev.tfinger.fingerId,
                        .value = Vec2(ev.tfinger.x * width, (1 - ev.tfinger.y) * height)});
            return;
        }
        case SDL_CONTROLLERDEVICEADDED:
            // For an added controller SDL passes a device index, not the instance id that the
            // removal, button and axis events carry, so the two numbers must not be compared.
            QueueEvent({.kind = K::ControllerAdded, .code = ev.cdevice.which});
            return;
        case SDL_CONTROLLERDEVICEREMOVED:
            QueueEvent({.kind = K::ControllerRemoved, .code = ev.cdevice.which});
            return;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            // Button numbers pass through untranslated, so this bound keeps them within the range
            // that InputRecord and the script format use.
            if (ev.cbutton.button >= kControllerButtonCount) return;
            QueueEvent({.kind = K::ControllerButton,
                        .down = ev.type == SDL_CONTROLLERBUTTONDOWN,
                        .code = ev.cbutton.button,
                        .device = ev.cbutton.which});
            return;
        case SDL_CONTROLLERAXISMOTION: {
            int axis = ControllerAxisFromSdl(ev.caxis.axis);
            if (axis < 0) return;
            // SDL's range is lopsided: -32768 / 32767 falls just below -1, so the result is
            // clamped. Triggers report from 0 up and end between 0 and 1.
            float v = std::clamp(ev.caxis.value / 32767.0f, -1.0f, 1.0f);
            if (axis == static_cast<int>(ControllerAxis::LeftY) ||
                axis == static_cast<int>(ControllerAxis::RightY))
                v = -v;  // SDL's sticks point y down
            // An axis has a single value, carried in x with y left at 0.
            QueueEvent({.kind = K::ControllerAxis,
                        .code = axis,
                        .device = ev.caxis.which,
                        .value = Vec2(v, 0)});
            return;
        }
        case SDL_WINDOWEVENT:
            // A key or button let go while another window has the focus may not be reported here,
            // so losing the focus is itself queued as a release.
            if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ReleaseAll();
            return;
        default:
            return;
    }
}

// Goes through the same queue as the device events instead of changing any state on the spot.
void Input::ReleaseAll() {
    QueueEvent({.kind = Event::Kind::ReleaseAll});
}
}  // namespace tf
