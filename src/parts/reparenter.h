// A bracket or plate that holds loose pieces: it counts the releases of the fasteners that
// hold it (their listener lists include this object) and, at the last one, hands the pieces
// that merely rest on it to the next level up of the model and comes off itself.
#pragma once

#include <vector>

#include "parts/disassemble.h"
#include "platform/scene/scene.h"

namespace tf {

class Reparenter : public Behaviour {
public:
    std::vector<Ref<SceneObject>> attachedObjects;  // children that stay with it
    int state = 4;                                  // releases it waits for
    bool disassembleOnDetach = true;                // its own part comes off completely

    // A part it listens to changed state; counts releases (Disassembled) only.
    void OnLinkedDisassemble(DisassembleState partState);
    // Hands every child not in attachedObjects to this object's parent (keeping world
    // poses), lets its own part fall off and sends "OnDetach" to its own object.
    void Detach();
    void AddAttached(SceneObject* object);

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    bool IsAttached(const SceneObject& object) const;
    Disassemble* Part();

    Ref<Disassemble> dis;
};

}  // namespace tf
