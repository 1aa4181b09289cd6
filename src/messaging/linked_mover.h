// A timed driver: switched on, it counts game seconds from 0 up to its duration and sends
// the count to its listeners every frame as a linked distance and a linked angle; switched
// off, it counts back down to 0.
#pragma once

#include <vector>

#include "platform/scene/scene.h"

namespace tf {

class LinkedMover : public Behaviour {
public:
    // ---- settings (level data)
    bool isOn = false;                        // the switch state last received
    bool canOn = true;                        // false: switch messages are ignored
    float duration = 0;                       // length of a run, game seconds
    std::vector<Ref<SceneObject>> listeners;  // hear the count

    // ---- run-time state (fresh in clones)
    bool isMoving = false;  // a run is in progress
    double startTime = 0;   // game time the current run counts from
    float time = 0;         // the count, 0 to duration between runs

    // A switch turned on or off: starts a run from the matching end; during a run it only
    // changes the direction, so the count jumps to the mirrored point and goes on from there.
    void OnLinkedTouch(bool on);

    void Update() override;
    static void Reflect(TypeBuilder& t);

private:
    double Now() const;
    bool refusing_ = false;
};

}  // namespace tf
