// Maps a linked value from a source range onto an output range and writes it into a
// number field of another behaviour, found by type and field name (its reflected fields);
// listeners hear the written value as OnLinkedVariable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/scene.h"

namespace tf {

enum class LinkedCondition : std::int32_t { Movement = 0, Rotation = 1 };
template <>
struct EnumNames<LinkedCondition> {
    static constexpr std::string_view names[] = {"Movement", "Rotation"};
};

class LinkedVariable : public Behaviour {
public:
    // Movement: driven by OnLinkedMovement; Rotation: by OnLinkedRotation.
    LinkedCondition linkedCondition = LinkedCondition::Movement;
    Ref<SceneObject> targetObj;  // none: nothing is written, listeners still hear the value
    std::string componentName;   // behaviour type on targetObj
    std::string variableName;    // its float, double or whole-number field
    float minSource = 0;         // input range; the two must differ
    float maxSource = 0;
    float variableMin = 0;  // output range
    float variableMax = 0;
    std::vector<Ref<SceneObject>> listeners;

    void OnLinkedMovement(float v);
    void OnLinkedRotation(float v);

    static void Reflect(TypeBuilder& t);

private:
    void Apply(float v);
    bool Write(float a);
    // Drags send every frame: each kind of problem is reported once.
    void Report(bool& reported, std::string_view problem);
    bool badRange_ = false;
    bool badField_ = false;
};

}  // namespace tf
