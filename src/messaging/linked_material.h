// Swaps one material of its object's renderer when its part starts to come loose or comes
// off (any part-state message). An object with a selection highlight keeps its material.
#pragma once

#include "platform/render/material.h"
#include "platform/scene/scene.h"

namespace tf {

class LinkedMaterial : public Behaviour {
public:
    int materialIndex = 0;           // slot of the object's renderer
    AssetRef<Material> setMaterial;  // the material put in; none changes nothing

    // Any value (the part state) is ignored.
    void OnLinkedDisassemble();

    static void Reflect(TypeBuilder& t);
};

}  // namespace tf
