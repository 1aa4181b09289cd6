/*
 * Applies a table of quality items to scene objects by name, using the reflection data of their
 * behaviours. Start reads the current quality name once and hands each matching item to
 * PerformQualityAction in table order, so a later item can overwrite what an earlier one set. That
 * method collects the targets, has ComponentsOf find the behaviours by type name, and then
 * switches them, calls a handler or lets SetField turn the text into a field's value.
 */
#include "graphics/dynamic_quality.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/render/quality_levels.h"
#include "platform/scene/log.h"
#include "platform/scene/reflect.h"

namespace tf {

TF_BEHAVIOUR(DynamicQuality);

void QualityItem::Reflect(RecordBuilder& r) {
    r.Field<&QualityItem::qualityName>("qualityName");
    r.Field<&QualityItem::qualityAction>("qualityAction");
    r.Field<&QualityItem::targets>("targets");
    r.Field<&QualityItem::component>("component");
    r.Field<&QualityItem::variableName>("variableName");
    r.Field<&QualityItem::variableValue>("variableValue");
    r.Field<&QualityItem::recursive>("recursive");
}

void DynamicQuality::Reflect(TypeBuilder& t) {
    t.Field<&DynamicQuality::qualityList>("qualityList");
}

namespace {

// Empty pieces are dropped and spaces are kept: "Good||*" gives "Good" and "*". After the last
// piece start becomes size + 1, which ends the loop.
std::vector<std::string> SplitBars(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find('|', start);
        if (end == std::string::npos) end = s.size();
        if (end > start) out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string Lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
    // and a char outside ASCII may be negative.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Numbers in the "C" way whatever the locale: the whole text must be the number.
template <class N>
bool ParseNumber(const std::string& text, N& out) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars does not accept a leading plus sign, so one is stepped over here.
    if (first != last && *first == '+') ++first;
    // Parsing stops at the first character that does not fit, so comparing end with last rejects
    // trailing text: "1.5" for an int stops at the point and returns false, as does "12 " with its
    // space.
    auto [end, ec] = std::from_chars(first, last, out);
    if (ec != std::errc() || end != last) return false;
    // from_chars reads "inf" and "nan" as valid floats; here they count as bad values.
    if constexpr (std::is_floating_point_v<N>) return std::isfinite(out);
    return true;
}

std::string Describe(const QualityItem& item, const SceneObject& target) {
    return "quality item \"" + item.qualityName + " " + item.qualityAction + "\" on " +
           target.Path() + ", " + (item.component.empty() ? "object" : item.component) + "." +
           item.variableName;
}

// The behaviours of the item's type on the target (and below it, when recursive).
std::vector<Behaviour*> ComponentsOf(const QualityItem& item, SceneObject& target) {
    std::vector<Behaviour*> out;
    // An explicit stack walks the hierarchy depth first, so no recursion is needed. Each object is
    // visited before its children, and the last child comes before its siblings.
    std::vector<SceneObject*> open{&target};
    while (!open.empty()) {
        SceneObject* o = open.back();
        open.pop_back();
        for (const std::unique_ptr<Behaviour>& b : o->Behaviours()) {
            // The type name must be equal, case included.
            if (b && b->IsAlive() && b->Type().Name() == item.component) out.push_back(b.get());
            // Without recursive the first match is enough, so a target carrying two behaviours of
            // the type has just one of them acted on. With recursive all matches are gathered.
            if (!item.recursive && !out.empty()) break;
        }
        if (!item.recursive) break;
        for (SceneObject* child : o->Children())
            open.push_back(child);
    }
    return out;
}

// Writes the text into the field as its type reads it; false for a bad value or a type
// that takes no text.
bool SetField(Behaviour& b, const FieldInfo& field, const std::string& value, bool clearOthers) {
    // FieldAddress gives null when the field is of another type, so these tests pick the
    // conversion by the field's own type.
    if (bool* v = FieldAddress<bool>(field, &b)) {
        const std::string l = Lower(value);
        if (l != "true" && l != "false") return false;
        *v = l == "true";
        return true;
    }
    if (float* v = FieldAddress<float>(field, &b)) return ParseNumber(value, *v);
    if (int* v = FieldAddress<int>(field, &b)) return ParseNumber(value, *v);
    if (std::string* v = FieldAddress<std::string>(field, &b)) {
        *v = value;
        return true;
    }
    // Only the "SetField" action passes clearOthers. It then empties an object reference whatever
    // the text says, while "SetProperty" on the same field ends as a bad value.
    if (clearOthers) {
        if (auto* v = FieldAddress<Ref<SceneObject>>(field, &b)) {
            v->Reset();
            return true;
        }
    }
    return false;
}

}  // namespace

bool DynamicQuality::Matches(const QualityItem& item, const std::string& current) {
    // Pieces are compared whole and with case. An item "Good|Linux" runs at every quality level,
    // because the platform name is a constant; an empty qualityName gives no pieces and so never
    // matches.
    for (const std::string& piece : SplitBars(item.qualityName)) {
        if (piece == "*" || piece == kPlatformName || (!current.empty() && piece == current))
            return true;
    }
    return false;
}

void DynamicQuality::Start() {
    const std::string current = GetScene().Service<QualityLevels>().CurrentName();
    for (const QualityItem& item : qualityList) {
        if (Matches(item, current)) PerformQualityAction(item);
    }
}

void DynamicQuality::PerformQualityAction(const QualityItem& item) {
    std::vector<SceneObject*> targets;
    // References that no longer lead to an object are left out. If none remain the item ends
    // quietly, before the trace line is written.
    for (const Ref<SceneObject>& t : item.targets) {
        if (SceneObject* o = t.Get()) targets.push_back(o);
    }
    if (targets.empty()) return;
    Log::Trace("Dynamic quality, " + item.qualityName + " " + item.qualityAction);
    const std::string& action = item.qualityAction;
    const bool enable = action == "Enable";
    for (SceneObject* target : targets) {
        // With no component named, Enable and Disable switch the whole object. The other actions
        // go on to the search by type name even then.
        if ((enable || action == "Disable") && item.component.empty()) {
            target->SetActive(enable);
            continue;
        }
        if (action != "Enable" && action != "Disable" && action != "SetProperty" &&
            action != "SetField" && action != "CallMethod")
            continue;  // any other action does nothing
        const std::vector<Behaviour*> components = ComponentsOf(item, *target);
        // Finding nothing on one target is logged, and the remaining targets are still handled.
        if (components.empty()) {
            Log::Error("No " + item.component + " for " + Describe(item, *target));
            continue;
        }
        for (Behaviour* b : components) {
            if (enable || action == "Disable") {
                b->SetEnabled(enable);
            } else if (action == "CallMethod") {
                // The handler is called with an empty MessageValue, so one that expects a value is
                // refused along with an unknown name.
                const HandlerInfo* h = b->Type().FindHandler(MessageName(item.variableName));
                if (!h || h->takesValue) {
                    Log::Error("No operation without parameters for " + Describe(item, *target));
                    continue;
                }
                h->call(*b, MessageValue());
            } else {
                // SetProperty and SetField both arrive here and differ only in the last argument
                // given to SetField below.
                const FieldInfo* field = b->Type().FindField(item.variableName);
                if (!field) {
                    Log::Error("No such member for " + Describe(item, *target));
                    continue;
                }
                if (!SetField(*b, *field, item.variableValue, action == "SetField")) {
                    Log::Error("Bad value \"" + item.variableValue + "\" for " +
                               Describe(item, *target));
                }
            }
        }
    }
}

}  // namespace tf
