// Quality actions of a level: each names scene objects, a behaviour type and a field or
// operation, and runs once when the level starts if its condition names the active quality
// level, the platform ("Linux") or "*". A bad item logs an error naming it and the rest of
// the table still runs.
#pragma once

#include <string>
#include <vector>

#include "platform/scene/scene.h"

namespace tf {

struct QualityItem {
    std::string qualityName;    // "|"-separated: level names, the platform's name, "*"
    std::string qualityAction;  // "Enable", "Disable", "SetProperty", "SetField", "CallMethod"
    std::vector<Ref<SceneObject>> targets;
    std::string component;  // a behaviour type; may be empty for Enable and Disable
    std::string variableName;
    std::string variableValue;
    bool recursive = false;  // the type on the target and all its descendants

    static void Reflect(RecordBuilder& r);
};

class DynamicQuality : public Behaviour {
public:
    static constexpr const char* kPlatformName = "Linux";
    std::vector<QualityItem> qualityList;

    static void Reflect(TypeBuilder& t);
    void Start() override;
    // Whether the item's condition holds for the active level `current`.
    static bool Matches(const QualityItem& item, const std::string& current);
    static void PerformQualityAction(const QualityItem& item);
};

}  // namespace tf
