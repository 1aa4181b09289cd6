// Timed sequences: C++20 coroutines owned by a behaviour.
//
//   Sequence Blink() {
//       lamp->SetActive(true);
//       co_await seconds(0.5f);          // game time, slowed by slow motion
//       lamp->SetActive(false);
//   }
//   ... StartSequence(Blink());
//
// The first step runs inside StartSequence. A sequence ends when its body returns or its
// owner is destroyed; it keeps running while its owner is switched off.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/scene/object.h"
#include "platform/scene/time.h"

namespace tf {

class Behaviour;
struct SequenceState;

class Sequence {
public:
    struct promise_type {
        SequenceState* state = nullptr;
        Sequence get_return_object() {
            return Sequence(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Sequence(Sequence&& other) noexcept : handle_(other.handle_) { other.handle_ = {}; }
    Sequence& operator=(Sequence&&) = delete;
    ~Sequence() {
        if (handle_) handle_.destroy();
    }
    Handle Release() {
        Handle h = handle_;
        handle_ = {};
        return h;
    }

private:
    explicit Sequence(Handle h) : handle_(h) {}
    Handle handle_;
};

enum class SequenceWait {
    Running,
    GameTime,
    RealTime,
    NextFrame,
    EndOfFrame,
    PhysicsStep,
    Condition
};

class SequenceRunner;

struct SequenceState {
    Sequence::Handle handle;
    SequenceRunner* runner = nullptr;
    Ref<Behaviour> owner;
    SequenceWait wait = SequenceWait::Running;
    double until = 0;              // GameTime, RealTime
    std::uint64_t afterFrame = 0;  // timed waits: resume only in a later frame than this;
                                   // EndOfFrame: the frame at whose end to resume
    std::uint64_t afterStep = 0;   // PhysicsStep: resumes after this step count
    std::function<bool()> condition;
    bool finished = false;
    bool running = false;  // its body is executing now; never destroyed while so
};

// Runs the sequences of one scene at the points of the frame where they wait.
class SequenceRunner {
public:
    explicit SequenceRunner(const Time& time) : time_(time) {}
    ~SequenceRunner();
    SequenceRunner(const SequenceRunner&) = delete;
    SequenceRunner& operator=(const SequenceRunner&) = delete;

    // Starts `sequence` for `owner` and runs its first step at once.
    void Start(Behaviour& owner, Sequence sequence);
    // Resumes the sequences that wait for one of these points and are due.
    void ResumeTimed();  // game time, real time, next frame, conditions
    void ResumeEndOfFrame();
    void ResumePhysicsStep();
    // Ends every sequence of `owner` (the coroutine frames go at the next Compact).
    void Stop(const Behaviour& owner);
    // Frees finished sequences and those whose owner is gone; never call from inside one.
    void Compact();
    std::size_t Running() const;
    const Time& GetTime() const { return time_; }
    // Whether the phase being resumed is the end of the frame (for waits started there).
    bool InEndOfFrame() const { return inEndOfFrame_; }

private:
    void Resume(SequenceState& s);
    template <class Due>
    void ResumeWhere(Due due);
    const Time& time_;
    std::vector<std::unique_ptr<SequenceState>> states_;
    bool inEndOfFrame_ = false;
};

// Awaitables for sequences.
struct SequenceAwait {
    SequenceWait wait;
    double amount = 0;
    std::function<bool()> condition;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Sequence::Handle h);
    void await_resume() const noexcept {}
};

// Waits `s` seconds of game time (0 waits until the next frame).
inline SequenceAwait seconds(float s) {
    return {SequenceWait::GameTime, s, {}};
}
// Waits `s` seconds of real time, unaffected by the time scale.
inline SequenceAwait real_seconds(float s) {
    return {SequenceWait::RealTime, s, {}};
}
inline SequenceAwait next_frame() {
    return {SequenceWait::NextFrame, 0, {}};
}
// Waits until the frame has been drawn, before deferred destroys are swept.
inline SequenceAwait end_of_frame() {
    return {SequenceWait::EndOfFrame, 0, {}};
}
inline SequenceAwait next_physics_step() {
    return {SequenceWait::PhysicsStep, 0, {}};
}
// Waits until `condition` holds, checked once a frame from the next frame on. A condition
// that owns what it captures (a shared_ptr, a string) is named before the co_await:
// GCC 12 destroys a closure or aggregate made inside a co_await operand twice.
//   std::function<bool()> done = [load] { return load->isDone; };
//   co_await until(std::move(done));
inline SequenceAwait until(std::function<bool()> condition) {
    return {SequenceWait::Condition, 0, std::move(condition)};
}

}  // namespace tf
