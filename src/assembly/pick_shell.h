// The tap target of an imported part whose convex hull would cover smaller parts: a static
// copy of the part's exact (concave) mesh on the picking layer, kept beside the model, that
// follows the part (with ConcaveRehit on the same object) and stands in for it while it is
// on. The part's own hull collides but is not picked, so what sits in its hollows can be
// tapped. Once the part comes off the copy switches itself off, before the part's body is
// made, so that the two never push each other.
#pragma once

#include "platform/scene/scene.h"

namespace tf {

class Disassemble;

class PickShell : public Behaviour {
public:
    Ref<Disassemble> part;  // the part it stands for

    void FixedUpdate() override;  // before each physics step
    void LateUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    void Check();
};

}  // namespace tf
