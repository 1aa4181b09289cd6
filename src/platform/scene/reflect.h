// One declaration per behaviour type of its fields and message handlers. The same list
// loads level data, clones templates, delivers named messages and dumps an object as text.
//
//   class Lamp : public Behaviour {
//   public:
//       float brightness = 1;
//       void OnLinkedTouch(bool on);
//       static void Reflect(TypeBuilder& t) {
//           t.Field<&Lamp::brightness>("brightness");
//           t.Handler<&Lamp::OnLinkedTouch>("OnLinkedTouch");
//       }
//   };
//   TF_BEHAVIOUR(Lamp);   // in lamp.cpp
//
// A derived behaviour calls its base's Reflect first; one without a Reflect of its own
// has its base's fields and handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/message.h"
#include "platform/scene/object.h"

namespace tf {

class Behaviour;
class SceneObject;
class Scene;

// A read-only view into level data (a JSON value); cheap to copy.
class DataNode {
public:
    enum class Type { Missing, Null, Bool, Number, String, Array, Object };
    DataNode() = default;
    Type GetType() const;
    bool IsMissing() const { return GetType() == Type::Missing; }
    bool AsBool() const;
    double AsNumber() const;
    std::string AsString() const;
    std::size_t Size() const;  // elements of an array, members of an object
    DataNode At(std::size_t index) const;
    DataNode Member(std::string_view name) const;  // Missing when absent
    std::vector<std::string> MemberNames() const;
    std::string_view TypeName() const;                 // "number", "string", ... for error lines
    bool operator==(const DataNode&) const = default;  // the same value of the same document
    // The engine wraps its parsed JSON; game code never builds nodes itself.
    static DataNode Wrap(const void* json) {
        DataNode n;
        n.json_ = json;
        return n;
    }

private:
    const void* json_ = nullptr;
};

// State of one load: where we are (for error lines) and references still to resolve.
class LoadContext {
public:
    LoadContext(std::string file, Scene* scene) : file_(std::move(file)), scene_(scene) {}

    // Logs "<file>: <object path>: <field path>: <problem>" and counts it.
    void Error(std::string_view problem);
    int Errors() const { return errors_; }

    void SetObjectPath(std::string path) { objectPath_ = std::move(path); }
    const std::string& ObjectPath() const { return objectPath_; }
    const std::string& File() const { return file_; }
    Scene* GetScene() const { return scene_; }

    // Field path bookkeeping: "Lamp.colors[2].r".
    void PushField(std::string_view name);
    void PushIndex(std::size_t index);
    void Pop();
    std::string FieldPath() const;

    // Object references are resolved once the whole tree exists. `resolve` gets the
    // object at `path` and returns false when the object does not fit (it then errors).
    void DeferReference(std::string path, std::function<bool(SceneObject*)> resolve,
                        std::string_view expected);
    // Resolves every deferred reference against `find`; dangling ones log an error.
    void ResolveReferences(const std::function<SceneObject*(std::string_view)>& find);

private:
    struct Pending {
        std::string path;
        std::function<bool(SceneObject*)> resolve;
        std::string where;  // object and field path at the time of loading
        std::string expected;
    };
    std::string file_;
    Scene* scene_;
    std::string objectPath_;
    std::vector<std::string> fieldPath_;
    std::vector<Pending> pending_;
    int errors_ = 0;
};

// During a clone: the original objects and behaviours mapped to their copies.
class RefRemap {
public:
    void Add(const RefTarget* from, RefTarget* to) { map_[from] = to; }
    RefTarget* Find(const RefTarget* from) const {
        auto it = map_.find(from);
        return it == map_.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<const RefTarget*, RefTarget*> map_;
};

// Names of an enum's values, in value order from 0; a specialisation per enum type:
//   template <> struct EnumNames<Mode> { static constexpr std::string_view names[] = {...}; };
template <class E>
struct EnumNames;

// A named asset (a mesh, a clip, a picture) and the data it resolved to when loaded.
template <class A>
struct AssetRef {
    std::string name;
    std::shared_ptr<const A> data;
    explicit operator bool() const { return data != nullptr; }
};
// Specialised per asset type: static std::shared_ptr<const A> Load(name, LoadContext&).
template <class A>
struct AssetLoader;

class RecordBuilder;
class TypeBuilder;

// How one field type loads, dumps and repoints its references. Supported: bool, int,
// float, double, std::string, Vec2, Vec3, Vec4, Quat (Euler degrees in level data),
// Color, enums with EnumNames, Ref<SceneObject>, Ref<behaviour>, AssetRef<A>,
// std::vector of any of these, and records (structs with a static Reflect(RecordBuilder&)).
template <class T>
struct FieldOps;

#define TF_SCALAR_FIELD_OPS(T)                                     \
    template <>                                                    \
    struct FieldOps<T> {                                           \
        static void Load(T& v, const DataNode& n, LoadContext& c); \
        static void Dump(const T& v, std::string& out);            \
        static void Remap(T&, const RefRemap&) {}                  \
        static constexpr std::string_view kTypeName = #T;          \
    }
TF_SCALAR_FIELD_OPS(bool);
TF_SCALAR_FIELD_OPS(int);
TF_SCALAR_FIELD_OPS(float);
TF_SCALAR_FIELD_OPS(double);
TF_SCALAR_FIELD_OPS(std::string);
TF_SCALAR_FIELD_OPS(Vec2);
TF_SCALAR_FIELD_OPS(Vec3);
TF_SCALAR_FIELD_OPS(Vec4);
TF_SCALAR_FIELD_OPS(Quat);
TF_SCALAR_FIELD_OPS(Color);
#undef TF_SCALAR_FIELD_OPS

// Tells the behaviour that one of its Watched fields was written (Behaviour::FieldWritten).
void TellFieldWritten(Behaviour& owner);

// A field whose behaviour must hear of every write: it reads as its plain value, and a write
// of a different value calls the behaviour's FieldWritten. The physics world learns of a
// changed body or collider setting this way instead of looking at every one every step.
// Level data, clones, animation curves and linked values write it like any other field.
//
//   Watched<float> mass{this, 1};
template <class T>
class Watched {
public:
    using Value = T;
    Watched(Behaviour* owner, T value) : value_(std::move(value)), owner_(owner) {}
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched& other) { return *this = other.value_; }
    Watched& operator=(const T& value) {
        if (!(value == value_)) {
            value_ = value;
            TellFieldWritten(*owner_);
        }
        return *this;
    }
    operator const T&() const { return value_; }
    // The value itself, where a conversion is not taken on its own: in `flag ? body.mass.Get()
    // : 0` (without Get the mass would be read as a whole number), in std::min and the like.
    const T& Get() const { return value_; }
    // The value itself, for writers that go by address; they call Written after.
    T& Raw() { return value_; }
    void Written() { TellFieldWritten(*owner_); }

private:
    T value_;
    Behaviour* owner_;
};

template <class T>
struct FieldOps<Watched<T>> {
    static void Load(Watched<T>& v, const DataNode& n, LoadContext& c) {
        T value = v.Get();
        FieldOps<T>::Load(value, n, c);
        v = value;
    }
    static void Dump(const Watched<T>& v, std::string& out) { FieldOps<T>::Dump(v.Get(), out); }
    static void Remap(Watched<T>&, const RefRemap&) {}
};

template <class T>
struct IsWatched : std::false_type {};
template <class T>
struct IsWatched<Watched<T>> : std::true_type {};

template <>
struct FieldOps<Ref<SceneObject>> {
    static void Load(Ref<SceneObject>& v, const DataNode& n, LoadContext& c);
    static void Dump(const Ref<SceneObject>& v, std::string& out);
    static void Remap(Ref<SceneObject>& v, const RefRemap& r);
};

// Helpers the templates below call; defined with the scene.
namespace reflect_detail {
std::string ObjectPathOf(const RefTarget* object);
void DumpQuoted(std::string_view text, std::string& out);
bool ReadReferencePath(const DataNode& n, LoadContext& c, std::string& path);
// A level number as error lines quote it: "1e+308", "2.5", "-3".
std::string NumberText(double value);
}  // namespace reflect_detail

template <class E>
requires std::is_enum_v<E>
struct FieldOps<E> {
    static void Load(E& v, const DataNode& n, LoadContext& c) {
        constexpr auto& names = EnumNames<E>::names;
        constexpr int count = static_cast<int>(std::size(names));
        if (n.GetType() == DataNode::Type::String) {
            std::string s = n.AsString();
            for (int i = 0; i < count; ++i) {
                if (names[i] == s) {
                    v = static_cast<E>(i);
                    return;
                }
            }
            c.Error("unknown value \"" + s + "\"");
        } else if (n.GetType() == DataNode::Type::Number) {
            // Range first: a float far outside int's range has no int to become.
            const double d = n.AsNumber();
            if (d >= 0 && d < count && d == static_cast<double>(static_cast<int>(d))) {
                v = static_cast<E>(static_cast<int>(d));
            } else {
                c.Error("value " + reflect_detail::NumberText(d) + " out of range (0 to " +
                        std::to_string(count - 1) + ")");
            }
        } else {
            c.Error(std::string("expected a name or number, got ") + std::string(n.TypeName()));
        }
    }
    static void Dump(const E& v, std::string& out) {
        constexpr auto& names = EnumNames<E>::names;
        auto i = static_cast<std::size_t>(v);
        out += i < std::size(names) ? std::string(names[i]) : std::to_string(i);
    }
    static void Remap(E&, const RefRemap&) {}
};

template <class B>
requires std::is_base_of_v<Behaviour, B>
struct FieldOps<Ref<B>> {
    static void Load(Ref<B>& v, const DataNode& n, LoadContext& c) {
        std::string path;
        if (!reflect_detail::ReadReferencePath(n, c, path)) return;
        Ref<B>* slot = &v;
        c.DeferReference(
            std::move(path),
            [slot](SceneObject* object) {
                B* found = FindOn(object);
                if (found) *slot = Ref<B>(found);
                return found != nullptr;
            },
            "behaviour of the field's type");
    }
    static void Dump(const Ref<B>& v, std::string& out) {
        out += v ? reflect_detail::ObjectPathOf(&v.Get()->Owner()) : std::string("none");
    }
    static void Remap(Ref<B>& v, const RefRemap& r) {
        if (RefTarget* to = r.Find(static_cast<const RefTarget*>(v.Raw())))
            v = Ref<B>(static_cast<B*>(to));
    }
    static B* FindOn(SceneObject* object);  // defined in scene.h
};

template <class A>
struct FieldOps<AssetRef<A>> {
    static void Load(AssetRef<A>& v, const DataNode& n, LoadContext& c) {
        if (n.GetType() == DataNode::Type::Null) {
            v = {};
            return;
        }
        if (n.GetType() != DataNode::Type::String) {
            c.Error(std::string("expected an asset name, got ") + std::string(n.TypeName()));
            return;
        }
        AssetRef<A> loaded{n.AsString(), nullptr};
        loaded.data = AssetLoader<A>::Load(loaded.name, c);
        if (loaded.data) v = std::move(loaded);
    }
    static void Dump(const AssetRef<A>& v, std::string& out) {
        reflect_detail::DumpQuoted(v.name, out);
    }
    static void Remap(AssetRef<A>&, const RefRemap&) {}
};

template <class T>
struct FieldOps<std::vector<T>> {
    static void Load(std::vector<T>& v, const DataNode& n, LoadContext& c) {
        if (n.GetType() != DataNode::Type::Array) {
            c.Error(std::string("expected an array, got ") + std::string(n.TypeName()));
            return;
        }
        // Sized first so that deferred references point at stable elements.
        v.assign(n.Size(), T{});
        for (std::size_t i = 0; i < v.size(); ++i) {
            c.PushIndex(i);
            if constexpr (std::is_same_v<T, bool>) {
                bool b = v[i];
                FieldOps<bool>::Load(b, n.At(i), c);
                v[i] = b;
            } else {
                FieldOps<T>::Load(v[i], n.At(i), c);
            }
            c.Pop();
        }
    }
    static void Dump(const std::vector<T>& v, std::string& out) {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ", ";
            FieldOps<T>::Dump(v[i], out);
        }
        out += ']';
    }
    static void Remap(std::vector<T>& v, const RefRemap& r) {
        if constexpr (!std::is_same_v<T, bool>) {
            for (T& e : v)
                FieldOps<T>::Remap(e, r);
        }
    }
};

// One reflected field: thunks bound to the member at compile time.
struct FieldInfo {
    std::string name;
    // `self` is the Behaviour* (for behaviour fields) or the record pointer (for records).
    void (*load)(void* self, const DataNode& node, LoadContext& ctx);
    void (*copy)(void* dst, const void* src);
    void (*remap)(void* self, const RefRemap& remap);
    void (*dump)(const void* self, std::string& out);
    // The member itself and its type, for code that writes fields by name (animation
    // curves, linked values); see FieldAddress. Such a writer calls `written` after, when
    // it is set (a Watched field: its value and type are the address and the type).
    void* (*address)(void* self);
    const std::type_info* type;
    void (*written)(void* self) = nullptr;
};

// After a write through FieldAddress: tells the behaviour, when the field wants it.
inline void FieldWrittenByAddress(const FieldInfo& field, void* self) {
    if (field.written) field.written(self);
}

// The field's member in `self` when it is of type F, else null.
template <class F>
F* FieldAddress(const FieldInfo& field, void* self) {
    if (!field.address || !field.type || *field.type != typeid(F)) return nullptr;
    return static_cast<F*>(field.address(self));
}

template <class M>
struct MemberTraits;
template <class C, class F>
struct MemberTraits<F C::*> {
    using Class = C;
    using Type = F;
};

template <bool kBehaviour>
class FieldListBuilder {
public:
    template <auto M>
    void Field(std::string_view name) {
        using C = typename MemberTraits<decltype(M)>::Class;
        using F = typename MemberTraits<decltype(M)>::Type;
        struct Thunk {
            static F& Get(void* self) {
                if constexpr (kBehaviour) {
                    return static_cast<C*>(static_cast<Behaviour*>(self))->*M;
                } else {
                    return static_cast<C*>(self)->*M;
                }
            }
            static const F& Get(const void* self) { return Get(const_cast<void*>(self)); }
            static void Load(void* s, const DataNode& n, LoadContext& c) {
                FieldOps<F>::Load(Get(s), n, c);
            }
            static void Copy(void* d, const void* s) { Get(d) = Get(s); }
            static void Remap(void* s, const RefRemap& r) { FieldOps<F>::Remap(Get(s), r); }
            static void Dump(const void* s, std::string& out) { FieldOps<F>::Dump(Get(s), out); }
            static void* Address(void* s) {
                if constexpr (IsWatched<F>::value) {
                    return &Get(s).Raw();
                } else {
                    return &Get(s);
                }
            }
            static void Written(void* s) {
                if constexpr (IsWatched<F>::value) Get(s).Written();
            }
        };
        if constexpr (IsWatched<F>::value) {
            AddField(FieldInfo{std::string(name), &Thunk::Load, &Thunk::Copy, &Thunk::Remap,
                               &Thunk::Dump, &Thunk::Address, &typeid(typename F::Value),
                               &Thunk::Written});
        } else {
            AddField(FieldInfo{std::string(name), &Thunk::Load, &Thunk::Copy, &Thunk::Remap,
                               &Thunk::Dump, &Thunk::Address, &typeid(F)});
        }
    }
    std::vector<FieldInfo>& Fields() { return fields_; }

private:
    void AddField(FieldInfo info) {
        for (FieldInfo& f : fields_) {
            if (f.name == info.name) {  // a derived type redeclares a base field
                f = std::move(info);
                return;
            }
        }
        fields_.push_back(std::move(info));
    }
    std::vector<FieldInfo> fields_;
};

class RecordBuilder : public FieldListBuilder<false> {};

// The fields of a record type, built once.
template <class R>
const std::vector<FieldInfo>& RecordFields() {
    static const std::vector<FieldInfo> fields = [] {
        RecordBuilder b;
        R::Reflect(b);
        return std::move(b.Fields());
    }();
    return fields;
}

namespace reflect_detail {
void LoadRecord(void* self, const std::vector<FieldInfo>& fields, const DataNode& n,
                LoadContext& c);
void DumpRecord(const void* self, const std::vector<FieldInfo>& fields, std::string& out);
}  // namespace reflect_detail

template <class R>
requires requires(RecordBuilder& b) {
    R::Reflect(b);
}
struct FieldOps<R> {
    static void Load(R& v, const DataNode& n, LoadContext& c) {
        reflect_detail::LoadRecord(&v, RecordFields<R>(), n, c);
    }
    static void Dump(const R& v, std::string& out) {
        reflect_detail::DumpRecord(&v, RecordFields<R>(), out);
    }
    static void Remap(R& v, const RefRemap& r) {
        for (const FieldInfo& f : RecordFields<R>())
            f.remap(&v, r);
    }
};

// ---- Message handlers -------------------------------------------------------------

// Which value kind a handler parameter type takes, and how to pull it out of a value.
template <class P>
struct HandlerParam;
template <>
struct HandlerParam<float> {
    static constexpr MessageKind kind = MessageKind::Number;
    static float Get(const MessageValue& v) { return v.NumberUnchecked(); }
};
template <>
struct HandlerParam<bool> {
    static constexpr MessageKind kind = MessageKind::Flag;
    static bool Get(const MessageValue& v) { return v.Flag(); }
};
template <MessageEnum E>
struct HandlerParam<E> {
    static constexpr MessageKind kind = EnumMessageKind<E>::kind;
    static E Get(const MessageValue& v) { return static_cast<E>(v.State()); }
};
template <>
struct HandlerParam<Quat> {
    static constexpr MessageKind kind = MessageKind::Rotation;
    static Quat Get(const MessageValue& v) { return v.Rotation(); }
};
template <>
struct HandlerParam<Vec3> {
    static constexpr MessageKind kind = MessageKind::Vector3;
    static Vec3 Get(const MessageValue& v) { return v.Vector(); }
};
template <>
struct HandlerParam<SceneObject*> {
    static constexpr MessageKind kind = MessageKind::Object;
    static SceneObject* Get(const MessageValue& v) {
        return static_cast<SceneObject*>(const_cast<void*>(v.RawRef()));
    }
};
template <>
struct HandlerParam<Ref<SceneObject>> {
    static constexpr MessageKind kind = MessageKind::Object;
    static Ref<SceneObject> Get(const MessageValue& v);
};
template <MessageBehaviourRef B>
struct HandlerParam<B*> {
    static constexpr MessageKind kind = BehaviourMessageKind<B>::kind;
    static B* Get(const MessageValue& v) { return static_cast<B*>(const_cast<void*>(v.RawRef())); }
};
template <MessageBehaviourRef B>
struct HandlerParam<Ref<B>> {
    static constexpr MessageKind kind = BehaviourMessageKind<B>::kind;
    static Ref<B> Get(const MessageValue& v) { return Ref<B>(HandlerParam<B*>::Get(v)); }
};
template <>
struct HandlerParam<CollisionRecord> {
    static constexpr MessageKind kind = MessageKind::Collision;
    static const CollisionRecord& Get(const MessageValue& v) { return *v.Collision(); }
};
template <>
struct HandlerParam<std::span<const Ref<Collider>>> {
    static constexpr MessageKind kind = MessageKind::ColliderList;
    static std::span<const Ref<Collider>> Get(const MessageValue& v) { return v.Colliders(); }
};
template <>
struct HandlerParam<std::span<const Plane>> {
    static constexpr MessageKind kind = MessageKind::PlaneList;
    static std::span<const Plane> Get(const MessageValue& v) { return v.Planes(); }
};
template <>
struct HandlerParam<std::span<const Ref<SceneObject>>> {
    static constexpr MessageKind kind = MessageKind::ObjectList;
    static std::span<const Ref<SceneObject>> Get(const MessageValue& v) { return v.Objects(); }
};

struct HandlerInfo {
    MessageName name;
    bool takesValue = false;
    MessageKind param = MessageKind::None;  // the kind the parameter takes
    void (*call)(Behaviour& self, const MessageValue& value) = nullptr;
};

template <class F>
struct HandlerTraits;
template <class C>
struct HandlerTraits<void (C::*)()> {
    using Class = C;
    static constexpr bool kTakesValue = false;
};
template <class C, class P>
struct HandlerTraits<void (C::*)(P)> {
    using Class = C;
    using Param = std::remove_cvref_t<P>;
    static constexpr bool kTakesValue = true;
};

class TypeInfo;

class TypeBuilder : public FieldListBuilder<true> {
public:
    // A named operation: void() or void(P) with P one of the message value kinds.
    template <auto M>
    void Handler(std::string_view name) {
        Handler<M>(MessageName(name));
    }
    template <auto M>
    void Handler(MessageName name) {
        using Traits = HandlerTraits<decltype(M)>;
        using C = typename Traits::Class;
        HandlerInfo info;
        info.name = name;
        if constexpr (Traits::kTakesValue) {
            using P = typename Traits::Param;
            info.takesValue = true;
            info.param = HandlerParam<P>::kind;
            info.call = [](Behaviour& self, const MessageValue& v) {
                (static_cast<C&>(self).*M)(HandlerParam<P>::Get(v));
            };
        } else {
            info.call = [](Behaviour& self, const MessageValue&) { (static_cast<C&>(self).*M)(); };
        }
        AddHandler(info);
    }
    std::vector<HandlerInfo>& Handlers() { return handlers_; }

private:
    void AddHandler(const HandlerInfo& info);
    std::vector<HandlerInfo> handlers_;
};

// The frame hooks a behaviour type overrides, as bits; the frame loop calls a hook only on
// the behaviours whose type has it.
enum FrameHook : std::uint8_t {
    kHookFixedUpdate = 1,
    kHookUpdate = 2,
    kHookLateUpdate = 4,
};
// Defined with Behaviour (scene.h); T is complete wherever its type information is made.
template <class T>
std::uint8_t FrameHooksOf();

// Everything the engine knows about one behaviour type.
class TypeInfo {
public:
    TypeInfo(std::string name, std::unique_ptr<Behaviour> (*create)(), TypeBuilder built,
             std::uint8_t hooks = kHookFixedUpdate | kHookUpdate | kHookLateUpdate);

    const std::string& Name() const { return name_; }
    const std::vector<FieldInfo>& Fields() const { return fields_; }
    const std::vector<HandlerInfo>& Handlers() const { return handlers_; }
    const FieldInfo* FindField(std::string_view name) const;
    // Constant time: a table indexed by interned name.
    const HandlerInfo* FindHandler(MessageName name) const {
        std::uint32_t id = name.Id();
        if (id >= byName_.size()) return nullptr;
        std::uint16_t slot = byName_[id];
        return slot ? &handlers_[slot - 1] : nullptr;
    }
    // The table behind FindHandler: index by name id, 0 for none, else handler index + 1.
    std::span<const std::uint16_t> HandlerSlots() const { return byName_; }
    // A new behaviour of this type with its field defaults; null for types that cannot
    // be made from level data.
    std::unique_ptr<Behaviour> Create() const;
    // FrameHook bits.
    std::uint8_t Hooks() const { return hooks_; }

private:
    std::string name_;
    std::uint8_t hooks_;
    std::unique_ptr<Behaviour> (*create_)();
    std::vector<FieldInfo> fields_;
    std::vector<HandlerInfo> handlers_;
    std::vector<std::uint16_t> byName_;
};

template <class T>
concept Reflectable = requires(TypeBuilder& b) {
    T::Reflect(b);
};

// The class name without namespaces, from a mangled type name.
std::string TypeNameOf(const char* mangled);

// The type information of T, built on first use.
template <class T>
const TypeInfo& TypeOf() {
    static const TypeInfo info = [] {
        TypeBuilder b;
        if constexpr (Reflectable<T>) T::Reflect(b);
        std::unique_ptr<Behaviour> (*create)() = nullptr;
        if constexpr (std::is_default_constructible_v<T>) {
            create = []() -> std::unique_ptr<Behaviour> { return std::make_unique<T>(); };
        }
        return TypeInfo(TypeNameOf(typeid(T).name()), create, std::move(b), FrameHooksOf<T>());
    }();
    return info;
}

// The behaviour types that level data may name.
class BehaviourRegistry {
public:
    static BehaviourRegistry& Get();
    // Names a type for level data; the type information is built on first lookup.
    bool Add(std::string_view name, const TypeInfo& (*info)());
    const TypeInfo* Find(std::string_view name) const;
    std::vector<std::string> Names() const;

private:
    std::unordered_map<std::string, const TypeInfo& (*)()> types_;
};

template <class T>
bool RegisterBehaviour() {
    return BehaviourRegistry::Get().Add(TypeOf<T>().Name(), &TypeOf<T>);
}

// Registers a behaviour type for level data under its class name; one line in the
// behaviour's .cpp file.
#define TF_BEHAVIOUR(Type) \
    [[maybe_unused]] static const bool tf_registered_##Type = ::tf::RegisterBehaviour<Type>()

}  // namespace tf
