// Pieces that change how they are held once their fasteners are gone.
//
// JigsawPlate: a plate that turns while screws hold it; when the last of `state` parts it
// listens to is released, it takes `roller` along as a child and its own part becomes a
// mandatory slide of 1 m along its own +z that releases at the end.
//
// JigsawRod: a rod that, once slid past `threshold`, carries `attachedObjects` with it.
#pragma once

#include <vector>

#include "parts/disassemble.h"
#include "platform/scene/scene.h"

namespace tf {

class JigsawPlate : public Behaviour {
public:
    int state = 2;  // releases it waits for
    Ref<SceneObject> roller;

    void OnLinkedDisassemble(DisassembleState partState);

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    Disassemble* Part();

    Ref<Disassemble> dis;
};

class JigsawRod : public Behaviour {
public:
    std::vector<Ref<SceneObject>> attachedObjects;
    float threshold = 0;  // slide position (metres) past which they are taken along

    void OnLinkedMovement(float distance);

    static void Reflect(TypeBuilder& t);

private:
    bool done = false;
};

}  // namespace tf
