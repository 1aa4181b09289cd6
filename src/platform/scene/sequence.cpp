/*
 * Drives coroutines from one wait to the next. Start takes over the coroutine handle and runs the
 * first step; each co_await records in the SequenceState what it waits for, and the matching
 * resume call continues it once due. Ending a sequence only marks it finished, and Compact later
 * frees the coroutine frame, so a sequence can be stopped from within its own body.
 */
#include "platform/scene/sequence.h"

#include <algorithm>

#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace tf {

// The exception goes no further: the coroutine moves on to its final suspend, and Resume then
// marks it finished.
void Sequence::promise_type::unhandled_exception() {
    Log::Error("A timed sequence ended with an exception");
}

SequenceRunner::~SequenceRunner() {
    for (auto& s : states_) {
        if (s->handle) s->handle.destroy();
    }
}

void SequenceRunner::Start(Behaviour& owner, Sequence sequence) {
    // Release empties the Sequence, so its destructor does not destroy the frame the runner now
    // owns.
    Sequence::Handle h = sequence.Release();
    if (!h) return;
    auto state = std::make_unique<SequenceState>();
    state->handle = h;
    state->runner = this;
    state->owner = Ref<Behaviour>(&owner);
    // Must be set before the first resume, because await_suspend finds the state through the
    // promise.
    h.promise().state = state.get();
    SequenceState& s = *state;
    states_.push_back(std::move(state));
    Resume(s);
}

void SequenceRunner::Resume(SequenceState& s) {
    s.wait = SequenceWait::Running;
    s.running = true;
    s.handle.resume();
    s.running = false;
    // The final suspend keeps the frame alive, which is what makes done() valid to ask here.
    if (s.handle.done()) s.finished = true;
}

void SequenceAwait::await_suspend(Sequence::Handle h) {
    SequenceState& s = *h.promise().state;
    const Time& t = s.runner->GetTime();
    s.wait = wait;
    s.afterFrame = t.frameCount;
    s.afterStep = t.physicsStepCount;
    switch (wait) {
        case SequenceWait::GameTime:
            // Negative amounts count as 0. At time 10, a wait of 0.5 is due from 10.5 on.
            s.until = t.time + std::max(0.0, amount);
            break;
        case SequenceWait::RealTime:
            s.until = t.realTime + std::max(0.0, amount);
            break;
        case SequenceWait::Condition:
            s.condition = std::move(condition);
            break;
        case SequenceWait::EndOfFrame:
            // The end of this frame; of the next when asked for during the end itself or
            // between frames.
            s.afterFrame = t.frameCount + (t.inFrame && !s.runner->InEndOfFrame() ? 0 : 1);
            break;
        default:
            break;
    }
}

template <class Due>
void SequenceRunner::ResumeWhere(Due due) {
    // Sequences started while resuming are appended and wait for their own next point.
    for (std::size_t i = 0, n = states_.size(); i < n; ++i) {
        // The state lives on the heap, so this reference survives states_ growing during Resume.
        SequenceState& s = *states_[i];
        if (s.finished || s.running) continue;
        if (!s.owner) {
            s.finished = true;
            continue;
        }
        if (due(s)) Resume(*states_[i]);
    }
}

void SequenceRunner::ResumeTimed() {
    const Time& t = time_;
    ResumeWhere([&](SequenceState& s) {
        // A wait of 0 seconds begun in frame 7 therefore resumes in frame 8.
        if (t.frameCount <= s.afterFrame) return false;  // not in the frame it began waiting
        switch (s.wait) {
            case SequenceWait::GameTime:
                return t.time >= s.until;
            case SequenceWait::RealTime:
                return t.realTime >= s.until;
            case SequenceWait::NextFrame:
                return true;
            case SequenceWait::Condition:
                // An empty condition counts as met.
                return !s.condition || s.condition();
            default:
                return false;
        }
    });
}

void SequenceRunner::ResumeEndOfFrame() {
    inEndOfFrame_ = true;
    ResumeWhere([&](SequenceState& s) {
        return s.wait == SequenceWait::EndOfFrame && time_.frameCount >= s.afterFrame;
    });
    inEndOfFrame_ = false;
}

void SequenceRunner::ResumePhysicsStep() {
    ResumeWhere([&](SequenceState& s) {
        // A wait begun at step count 12 is due once the count reaches 13.
        return s.wait == SequenceWait::PhysicsStep && time_.physicsStepCount > s.afterStep;
    });
}

void SequenceRunner::Stop(const Behaviour& owner) {
    for (auto& s : states_) {
        if (s->owner.Raw() == &owner) s->finished = true;
    }
}

void SequenceRunner::Compact() {
    auto gone = [](const std::unique_ptr<SequenceState>& s) {
        return (s->finished || !s->owner) && !s->running;
    };
    for (auto& s : states_) {
        if (gone(s)) {
            s->handle.destroy();
            s->handle = {};
        }
    }
    // Tests the handle rather than gone, so only entries whose frame was destroyed above are
    // removed.
    states_.erase(
        std::remove_if(states_.begin(), states_.end(),
                       [](const std::unique_ptr<SequenceState>& s) { return !s->handle; }),
        states_.end());
}

std::size_t SequenceRunner::Running() const {
    std::size_t n = 0;
    for (const auto& s : states_)
        n += (!s->finished && s->owner) ? 1 : 0;
    return n;
}

}  // namespace tf
