/*
 * Turns message names into small integers and reads back the value a message carries. A
 * process-wide table hands out ids in order of first use, and a MessageName holds just that id, so
 * its text is fetched from the table on demand. The MessageValue functions look at the kind tag
 * before they touch the union, since the tag tells which member was written. List accessors hand
 * out views of the sender's data, not copies.
 */
#include <cstdio>
#include <deque>
#include <string>
#include <unordered_map>

#include "platform/scene/message.h"

namespace tf {
namespace {

struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Every name ever interned; ids are indexes. Names are never removed.
struct NameTable {
    // A deque does not move its elements when it grows at the end. With a vector, growth would
    // move short strings, whose characters live inside the string object, and leave the keys of
    // ids dangling.
    std::deque<std::string> names;  // stable storage for the views below
    std::unordered_map<std::string_view, std::uint32_t, TransparentHash, std::equal_to<>> ids;
    // The empty name must be interned first: it gets id 0, which is the id a default-constructed
    // MessageName holds.
    NameTable() { Intern(""); }
    std::uint32_t Intern(std::string_view name) {
        auto it = ids.find(name);
        if (it != ids.end()) return it->second;
        // Store the text first, then key the map with a view of the stored copy; a view of the
        // argument could outlive the caller's buffer. With "" and one other name present, the next
        // new name becomes element 2 and gets id 2.
        names.emplace_back(name);
        auto id = static_cast<std::uint32_t>(names.size() - 1);
        ids.emplace(names.back(), id);
        return id;
    }
};

NameTable& Names() {
    // Built on the first call, so a MessageName constructed during static initialisation in
    // another source file finds the table ready.
    static NameTable table;
    return table;
}

}  // namespace

MessageName::MessageName(std::string_view name) : id_(Names().Intern(name)) {}
std::string_view MessageName::Text() const {
    return Names().names[id_];
}
std::uint32_t MessageName::Count() {
    return static_cast<std::uint32_t>(Names().names.size());
}
std::int64_t MessageName::Find(std::string_view name) {
    auto& t = Names();
    auto it = t.ids.find(name);
    // The wider signed type keeps -1 apart from every 32-bit id.
    return it == t.ids.end() ? -1 : static_cast<std::int64_t>(it->second);
}

std::string_view KindName(MessageKind kind) {
    switch (kind) {
        case MessageKind::None:
            return "none";
        case MessageKind::Number:
            return "number";
        case MessageKind::Flag:
            return "flag";
        case MessageKind::PartState:
            return "part state";
        case MessageKind::Rotation:
            return "rotation";
        case MessageKind::Vector3:
            return "3-vector";
        case MessageKind::Object:
            return "scene object";
        case MessageKind::Collider:
            return "collider";
        case MessageKind::Collision:
            return "collision record";
        case MessageKind::Bomb:
            return "bomb";
        case MessageKind::PartComponent:
            return "part component";
        case MessageKind::ColliderList:
            return "collider list";
        case MessageKind::PlaneList:
            return "plane list";
        case MessageKind::ObjectList:
            return "object list";
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind lacks a name.
    return "unknown";
}

std::span<const Ref<Collider>> MessageValue::Colliders() const {
    // Any other kind gives an empty span, because pod_.list would then not be the member that was
    // written. The span is valid only as long as the sender's array.
    if (kind_ != MessageKind::ColliderList) return {};
    return {static_cast<const Ref<Collider>*>(pod_.list.data), pod_.list.size};
}

std::span<const Plane> MessageValue::Planes() const {
    if (kind_ != MessageKind::PlaneList) return {};
    return {static_cast<const Plane*>(pod_.list.data), pod_.list.size};
}

std::span<const Ref<SceneObject>> MessageValue::Objects() const {
    if (kind_ != MessageKind::ObjectList) return {};
    return {static_cast<const Ref<SceneObject>*>(pod_.list.data), pod_.list.size};
}

std::string MessageValue::Describe() const {
    char buf[128];
    switch (kind_) {
        case MessageKind::None:
            return "none";
        case MessageKind::Number:
            std::snprintf(buf, sizeof buf, "%g", pod_.number);
            return buf;
        case MessageKind::Flag:
            return pod_.flag ? "true" : "false";
        case MessageKind::PartState:
            return "part state " + std::to_string(pod_.state);
        case MessageKind::Rotation:
            // %g prints at most six significant digits, so four floats with their separators fit
            // well within the buffer.
            std::snprintf(buf, sizeof buf, "(%g, %g, %g, %g)", pod_.rotation.x, pod_.rotation.y,
                          pod_.rotation.z, pod_.rotation.w);
            return buf;
        case MessageKind::Vector3:
            std::snprintf(buf, sizeof buf, "(%g, %g, %g)", pod_.vector.x, pod_.vector.y,
                          pod_.vector.z);
            return buf;
        case MessageKind::ColliderList:
        case MessageKind::PlaneList:
        case MessageKind::ObjectList:
            return std::string(KindName(kind_)) + " of " + std::to_string(pod_.list.size);
        // Reference kinds and collision records print just their kind name. No pointer is
        // followed, so this works even when the target has been destroyed.
        default:
            return std::string(KindName(kind_));
    }
}

}  // namespace tf
