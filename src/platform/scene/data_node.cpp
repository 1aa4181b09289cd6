/*
 * Reads a JSON value held behind an untyped pointer. The readers check the kind first and give
 * false, 0, an empty result or a missing node when it does not fit, so lookups can be chained
 * without tests between: Member("a").At(2).AsNumber() is 0 if a step fails. Nodes point into the
 * parsed document and own nothing, so it must outlive them.
 */
#include <nlohmann/json.hpp>

#include "platform/scene/reflect.h"

namespace tf {
namespace {
const nlohmann::json* J(const void* p) {
    return static_cast<const nlohmann::json*>(p);
}
}  // namespace

DataNode::Type DataNode::GetType() const {
    // A null pointer stands for a value that was not found, kept apart from a JSON null, which is
    // present.
    if (!json_) return Type::Missing;
    switch (J(json_)->type()) {
        case nlohmann::json::value_t::null:
            return Type::Null;
        case nlohmann::json::value_t::boolean:
            return Type::Bool;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return Type::Number;
        case nlohmann::json::value_t::string:
            return Type::String;
        case nlohmann::json::value_t::array:
            return Type::Array;
        case nlohmann::json::value_t::object:
            return Type::Object;
        // The library's remaining kinds, binary and discarded, read as null.
        default:
            return Type::Null;
    }
}

// Nothing is converted: the number 1 and the string "true" both give false.
bool DataNode::AsBool() const {
    return GetType() == Type::Bool && J(json_)->get<bool>();
}
// Integers become doubles too, so beyond 2^53 they may be rounded.
double DataNode::AsNumber() const {
    return GetType() == Type::Number ? J(json_)->get<double>() : 0.0;
}
std::string DataNode::AsString() const {
    return GetType() == Type::String ? J(json_)->get<std::string>() : std::string();
}
std::size_t DataNode::Size() const {
    Type t = GetType();
    return (t == Type::Array || t == Type::Object) ? J(json_)->size() : 0;
}
DataNode DataNode::At(std::size_t index) const {
    if (GetType() != Type::Array || index >= J(json_)->size()) return {};
    return Wrap(&(*J(json_))[index]);
}
DataNode DataNode::Member(std::string_view name) const {
    if (GetType() != Type::Object) return {};
    auto it = J(json_)->find(name);
    return it == J(json_)->end() ? DataNode() : Wrap(&*it);
}
// Names come sorted, as nlohmann::json keeps its keys, not in the order of the source text.
std::vector<std::string> DataNode::MemberNames() const {
    std::vector<std::string> out;
    if (GetType() != Type::Object) return out;
    for (auto it = J(json_)->begin(); it != J(json_)->end(); ++it)
        out.push_back(it.key());
    return out;
}
std::string_view DataNode::TypeName() const {
    switch (GetType()) {
        case Type::Missing:
            return "nothing";
        case Type::Null:
            return "null";
        case Type::Bool:
            return "a flag";
        case Type::Number:
            return "a number";
        case Type::String:
            return "a string";
        case Type::Array:
            return "an array";
        case Type::Object:
            return "an object";
    }
    return "?";
}

}  // namespace tf
