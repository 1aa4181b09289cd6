// Frees or takes off a part when another part has been moved far enough: a screw that must
// be turned out before the lid lifts, a latch that must slide before the door comes off.
// The object carrying it is one of the driving part's listeners.
#pragma once

#include <string>

#include "parts/disassemble.h"
#include "platform/scene/scene.h"

namespace tf {

class LinkedDisassemble : public Behaviour {
public:
    // The message that drives it: "OnLinkedMovement", "OnLinkedRotation" or "OnDragStop".
    std::string linkedDisassembleMode = "OnLinkedMovement";
    // Distance (metres) or angle (degrees) that the driving part's position must exceed,
    // in either direction.
    float thresholdDistance = 0;
    // True: take the target off completely; false: only let it come off (canDisassemble),
    // following the driving part back and forth.
    bool fullDisassemble = true;
    Ref<Disassemble> dis;  // the target; none: the part on this object

    void OnLinkedMovement(float distance);
    void OnLinkedRotation(float degrees);
    void OnDragStop();

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    Disassemble* Target();
    void Moved(float value);
};

}  // namespace tf
