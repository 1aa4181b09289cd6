// Spreads cuts over frames: split tasks queued by the game run a few a frame, each by
// sending "Split" with its planes (world space) to its object, whose shattering behaviour
// cuts it. A task whose object is gone by then is dropped.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class SplitScheduler : public Behaviour {
public:
    int tasksPerFrame = 1;  // 0 or less: still one, so that the queue always drains

    void Queue(SceneObject& object, std::vector<Plane> planes);
    std::size_t Pending() const { return tasks_.size(); }

    void Update() override;
    static void Reflect(TypeBuilder& t);

private:
    struct Task {
        Ref<SceneObject> object;
        std::vector<Plane> planes;
    };
    std::deque<Task> tasks_;
};

}  // namespace tf
