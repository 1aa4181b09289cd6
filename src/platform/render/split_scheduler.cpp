/*
 * Cuts wait in a first-in, first-out queue, and an Update takes from its front until the frame's
 * allowance is spent or the queue is empty.
 */
#include "platform/render/split_scheduler.h"

#include <algorithm>
#include <span>
#include <utility>

namespace tf {

TF_BEHAVIOUR(SplitScheduler);

namespace {
const MessageName kSplit{"Split"};
}

void SplitScheduler::Reflect(TypeBuilder& t) {
    t.Field<&SplitScheduler::tasksPerFrame>("tasksPerFrame");
}

void SplitScheduler::Queue(SceneObject& object, std::vector<Plane> planes) {
    if (planes.empty()) return;
    tasks_.push_back({Ref<SceneObject>(&object), std::move(planes)});
}

void SplitScheduler::Update() {
    for (int done = 0, limit = std::max(1, tasksPerFrame); done < limit && !tasks_.empty();) {
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        // Skipped without counting: with a limit of 1 and two dead tasks in front, the third is
        // still sent this frame.
        if (!task.object) continue;
        Send(task.object, kSplit, std::span<const Plane>(task.planes));
        ++done;
    }
}

}  // namespace tf
