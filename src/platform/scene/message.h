// Named messages: interned names and the one value a message may carry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/object.h"

namespace tf {

class SceneObject;
class Behaviour;
class Collider;

// A message or operation name, interned once; comparing two names compares integers.
class MessageName {
public:
    MessageName() = default;  // the empty name ""
    explicit MessageName(std::string_view name);
    std::uint32_t Id() const { return id_; }
    std::string_view Text() const;
    bool operator==(const MessageName&) const = default;
    // Number of names interned so far; ids run from 0 to Count() - 1.
    static std::uint32_t Count();
    // The id of an already interned name, or -1; never interns.
    static std::int64_t Find(std::string_view name);
    // The name if it was interned before; never interns.
    static std::optional<MessageName> Lookup(std::string_view name) {
        std::int64_t id = Find(name);
        if (id < 0) return std::nullopt;
        MessageName n;
        n.id_ = static_cast<std::uint32_t>(id);
        return n;
    }

private:
    std::uint32_t id_ = 0;
};

// One point of a contact between two colliders.
struct ContactPoint {
    Vec3 point{0};
    Vec3 normal{0};
    Ref<Collider> thisCollider;
    Ref<Collider> otherCollider;
};

// The details of a contact that has just begun.
struct CollisionRecord {
    std::vector<ContactPoint> contacts;
    Vec3 relativeVelocity{0};
    Ref<Collider> collider;  // the other collider
};

enum class MessageKind : std::uint8_t {
    None,
    Number,
    Flag,
    PartState,
    Rotation,
    Vector3,
    Object,
    Collider,
    Collision,
    Bomb,
    PartComponent,
    ColliderList,
    PlaneList,
    ObjectList,
};
std::string_view KindName(MessageKind kind);

// Behaviour types that travel as a value kind of their own declare it by specialising
// this (the part component and the bomb do; colliders are declared here).
template <class B>
struct BehaviourMessageKind;
template <>
struct BehaviourMessageKind<Collider> {
    static constexpr MessageKind kind = MessageKind::Collider;
};

// Enums that travel as a value kind of their own (the part state) specialise this.
template <class E>
struct EnumMessageKind;

template <class T>
concept MessageBehaviourRef = requires {
    BehaviourMessageKind<T>::kind;
};
template <class T>
concept MessageEnum = std::is_enum_v<T> && requires {
    EnumMessageKind<T>::kind;
};

// None or one tagged value. Collision records and lists are held by pointer: a message
// lives only while it is delivered, and the sender keeps the data alive until then.
class MessageValue {
public:
    MessageValue() = default;
    template <class N>
    requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool>) MessageValue(N number)
        : kind_(MessageKind::Number) {
        pod_.number = static_cast<float>(number);
    }
    MessageValue(bool flag) : kind_(MessageKind::Flag) { pod_.flag = flag; }
    template <MessageEnum E>
    MessageValue(E state) : kind_(EnumMessageKind<E>::kind) {
        pod_.state = static_cast<std::int32_t>(state);
    }
    MessageValue(Quat rotation) : kind_(MessageKind::Rotation) { pod_.rotation = rotation; }
    MessageValue(Vec3 vector) : kind_(MessageKind::Vector3) { pod_.vector = vector; }
    MessageValue(const Ref<SceneObject>& object);
    MessageValue(SceneObject* object);
    template <MessageBehaviourRef B>
    MessageValue(const Ref<B>& behaviour)
        : kind_(BehaviourMessageKind<B>::kind),
          ref_(behaviour.Raw()),
          life_(behaviour.LifeToken()) {}
    MessageValue(const CollisionRecord& record) : kind_(MessageKind::Collision) {
        pod_.collision = &record;
    }
    MessageValue(std::span<const Ref<Collider>> colliders) : kind_(MessageKind::ColliderList) {
        pod_.list = {colliders.data(), colliders.size()};
    }
    MessageValue(std::span<const Plane> planes) : kind_(MessageKind::PlaneList) {
        pod_.list = {planes.data(), planes.size()};
    }
    MessageValue(std::span<const Ref<SceneObject>> objects) : kind_(MessageKind::ObjectList) {
        pod_.list = {objects.data(), objects.size()};
    }

    MessageKind Kind() const { return kind_; }
    float Number() const { return kind_ == MessageKind::Number ? pod_.number : 0.0f; }
    // For delivery, which has checked the kind already.
    float NumberUnchecked() const { return pod_.number; }
    bool Flag() const { return kind_ == MessageKind::Flag && pod_.flag; }
    std::int32_t State() const { return kind_ == MessageKind::PartState ? pod_.state : 0; }
    Quat Rotation() const { return kind_ == MessageKind::Rotation ? pod_.rotation : Identity(); }
    Vec3 Vector() const { return kind_ == MessageKind::Vector3 ? pod_.vector : Vec3(0); }
    // The referenced object or behaviour (for the reference kinds), empty once destroyed.
    const void* RawRef() const { return life_ && life_->alive ? ref_ : nullptr; }
    const std::shared_ptr<LifeFlag>& RefLife() const { return life_; }
    const CollisionRecord* Collision() const {
        return kind_ == MessageKind::Collision ? pod_.collision : nullptr;
    }
    std::span<const Ref<Collider>> Colliders() const;
    std::span<const Plane> Planes() const;
    std::span<const Ref<SceneObject>> Objects() const;

    // Human-readable form for log lines and the inspector.
    std::string Describe() const;

private:
    struct List {
        const void* data;
        std::size_t size;
    };
    MessageKind kind_ = MessageKind::None;
    union Pod {
        float number;
        bool flag;
        std::int32_t state;
        Quat rotation;
        Vec3 vector;
        const CollisionRecord* collision;
        List list;
        Pod() : list{nullptr, 0} {}
    } pod_;
    const void* ref_ = nullptr;  // Object-derived target for the reference kinds
    std::shared_ptr<LifeFlag> life_;
};

}  // namespace tf
