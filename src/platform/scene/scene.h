// The scene graph: objects, their transforms and behaviours, named messages, delayed
// calls, timed sequences and the frame loop. The chief header of the engine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/message.h"
#include "platform/scene/object.h"
#include "platform/scene/reflect.h"
#include "platform/scene/sequence.h"
#include "platform/scene/time.h"

namespace tf {

class Scene;
class SceneObject;
struct Mesh;

enum class Space { Self, World };

// Whether a send reports a target that has no handler for the message.
enum class Receiver { Optional, Required };

// Position, rotation and scale of one scene object, relative to its parent. The world pose
// is kept up to date on every write, for the object and all its descendants.
class Transform {
public:
    Vec3 LocalPosition() const { return localPosition_; }
    Quat LocalRotation() const { return localRotation_; }
    Vec3 LocalScale() const { return localScale_; }
    void SetLocalPosition(Vec3 p);
    void SetLocalRotation(Quat q);
    void SetLocalScale(Vec3 s);
    void SetLocalPose(Vec3 position, Quat rotation);

    Vec3 Position() const { return worldPosition_; }
    Quat Rotation() const { return worldRotation_; }
    // World scale, exact when no ancestor is rotated against a non-uniform scale.
    Vec3 LossyScale() const;
    void SetPosition(Vec3 p);
    void SetRotation(Quat q);
    void SetPose(Vec3 position, Quat rotation);
    // The same, on behalf of `writer`: this object's watchers that are quiet for it are not
    // told (those of the objects below are).
    void SetPose(Vec3 position, Quat rotation, const void* writer);

    // Degrees in [0, 360); reads back exactly what was last written (wrapped).
    Vec3 LocalEulerAngles() const;
    void SetLocalEulerAngles(Vec3 degrees);
    Vec3 EulerAngles() const { return tf::EulerAngles(worldRotation_); }
    void SetEulerAngles(Vec3 degrees) { SetRotation(Euler(degrees)); }

    Vec3 Right() const { return worldRotation_ * kRight; }
    Vec3 Up() const { return worldRotation_ * kUp; }
    Vec3 Forward() const { return worldRotation_ * kForward; }

    // Points take position, rotation and scale; directions only rotation; vectors
    // rotation and scale.
    Vec3 TransformPoint(Vec3 p) const { return Vec3(localToWorld_ * Vec4(p, 1)); }
    Vec3 InverseTransformPoint(Vec3 p) const;
    Vec3 TransformDirection(Vec3 d) const { return worldRotation_ * d; }
    Vec3 InverseTransformDirection(Vec3 d) const { return glm::inverse(worldRotation_) * d; }
    Vec3 TransformVector(Vec3 v) const { return Vec3(localToWorld_ * Vec4(v, 0)); }
    Vec3 InverseTransformVector(Vec3 v) const;
    const Mat4& LocalToWorld() const { return localToWorld_; }
    Mat4 WorldToLocal() const { return glm::inverse(localToWorld_); }

    void Translate(Vec3 offset, Space space = Space::Self);
    // Euler degrees applied z, x, y about own or world axes.
    void Rotate(Vec3 eulerDegrees, Space space = Space::Self);
    void Rotate(Vec3 axis, float degrees, Space space = Space::Self);
    void RotateAround(Vec3 worldPoint, Vec3 worldAxis, float degrees);
    void LookAt(Vec3 worldTarget, Vec3 worldUp = kUp);

    SceneObject& Owner() const { return *owner_; }

private:
    friend class SceneObject;
    friend class Scene;
    explicit Transform(SceneObject* owner) : owner_(owner) {}
    void UpdateWorld();  // from the parent's world pose, then the children's

    SceneObject* owner_;
    Vec3 localPosition_{0};
    Quat localRotation_ = Identity();
    Vec3 localScale_{1};
    Vec3 localEuler_{0};
    bool eulerValid_ = true;  // localEuler_ matches localRotation_
    Vec3 worldPosition_{0};
    Quat worldRotation_ = Identity();
    Mat4 localToWorld_{1};
};

// A component on a scene object. Fields are level-data settings; hooks are called by the
// frame loop; operations named "On..." are message handlers listed in Reflect.
class Behaviour : public RefTarget {
public:
    Behaviour() = default;
    ~Behaviour() override;

    SceneObject& Owner() const { return *owner_; }
    Transform& GetTransform() const;
    Scene& GetScene() const;
    const TypeInfo& Type() const { return *type_; }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, alive, and its object switched on with every ancestor. Kept up to date as
    // those change, so reading it costs nothing.
    bool IsActiveAndEnabled() const { return activeAndEnabled_; }

    // Hooks. Created: when the behaviour is made (clones too, before anyone else sees
    // them). Start: before its first Update or FixedUpdate. Destroyed: when it is swept,
    // with the hierarchy still readable.
    virtual void Created() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void Destroyed() {}

    // Calls one of this behaviour's own handlers by name after `delay` game seconds,
    // once or every `period` seconds (a period of 0 or less: at most once a frame).
    void Invoke(std::string_view operation, float delay);
    void InvokeRepeating(std::string_view operation, float delay, float period);
    void CancelInvoke();
    void CancelInvoke(std::string_view operation);
    bool IsInvoking(std::string_view operation) const;

    // Starts a timed sequence owned by this behaviour; its first step runs now.
    void StartSequence(Sequence sequence);
    void StopSequences();

    template <class T>
    T* GetBehaviour() const;

    // The field values, one per line ("name = value"), for the inspector and tests.
    std::string Dump() const;

protected:
    // For engine behaviours that mirror the scene elsewhere (the physics world), called
    // only on those that asked with WatchOwner(). ActiveChanged: IsActiveAndEnabled() just
    // changed (also when destroyed). OwnerChanged: the object was moved (or an ancestor
    // was), reparented, put on another layer or given another mesh.
    virtual void ActiveChanged() {}
    virtual void OwnerChanged() {}
    // One of this behaviour's Watched fields was given another value.
    virtual void FieldWritten() {}
    friend void TellFieldWritten(Behaviour& owner);
    // `quietFor`: a change that this writer makes to the object itself (Transform::SetPose
    // with that writer) is not told to this behaviour; the world writing back a body's pose
    // needs no word from its own mirrors.
    void WatchOwner(const void* quietFor = nullptr);

    // Takes this behaviour off the frame loop's walk of the given hooks (kHookFixedUpdate,
    // kHookUpdate, kHookLateUpdate) while it has nothing to do there, or puts it back. A
    // change takes effect at the next walk of that hook, in the behaviour's old place in
    // the order; a model of thousands of resting parts then costs nothing per frame.
    void SetHooksIdle(std::uint8_t hooks, bool idle);
    bool HooksIdle(std::uint8_t hooks) const { return (hooksIdle_ & hooks) == hooks; }
    // For behaviours that asked with WatchSiblings(): another behaviour was just added to
    // the same object (after its Created).
    virtual void SiblingAdded(Behaviour&) {}
    void WatchSiblings() { watchesSiblings_ = true; }

private:
    friend class SceneObject;
    friend class Scene;
    void RefreshActive();  // recomputes activeAndEnabled_, telling a watcher of a change

    SceneObject* owner_ = nullptr;
    const TypeInfo* type_ = nullptr;
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool activeAndEnabled_ = false;
    bool watches_ = false;
    bool watchesSiblings_ = false;
    std::uint8_t hooksIdle_ = 0;    // hooks it asked to be left out of
    std::uint8_t hooksListed_ = 0;  // hooks whose walk lists it now
    std::uint8_t hooksQueued_ = 0;  // hooks with a change of its waiting for their walk
    std::uint64_t serial_ = 0;      // creation order, the order of every walk
};

template <class T>
std::uint8_t FrameHooksOf() {
    std::uint8_t hooks = 0;
    using Hook = void (Behaviour::*)();
    if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), Hook>) hooks |= kHookFixedUpdate;
    if constexpr (!std::is_same_v<decltype(&T::Update), Hook>) hooks |= kHookUpdate;
    if constexpr (!std::is_same_v<decltype(&T::LateUpdate), Hook>) hooks |= kHookLateUpdate;
    return hooks;
}

// An object of the scene: name, tag, layer, active flag, transform, behaviours in order
// and children in order. Owned by its scene; hold a Ref<SceneObject> to keep a handle.
class SceneObject : public RefTarget {
public:
    // Only the scene makes objects (Scene::CreateObject).
    class Key {
        friend class Scene;
        Key() = default;
    };
    SceneObject(Key, Scene* scene, std::string name);
    ~SceneObject() override;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& Tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    int Layer() const { return layer_; }
    void SetLayer(int layer);
    std::string_view LayerName() const;
    bool SetLayer(std::string_view layerName);  // false when no layer has the name

    bool ActiveSelf() const { return activeSelf_; }
    // Switched on, with every ancestor; false once destroyed.
    bool ActiveInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);

    Transform& GetTransform() { return transform_; }
    const Transform& GetTransform() const { return transform_; }
    Scene& GetScene() const { return *scene_; }

    SceneObject* Parent() const { return parent_; }
    const std::vector<SceneObject*>& Children() const { return children_; }
    // Reparents; null means a root. With `keepWorldPose` the world position, rotation and
    // scale stay as they are, otherwise the local ones do.
    void SetParent(SceneObject* parent, bool keepWorldPose = true);
    bool IsChildOf(const SceneObject& ancestor) const;  // true for itself too
    // Child by relative path "A/B".
    SceneObject* FindChild(std::string_view path) const;
    // "/Root/Child/Grandchild".
    std::string Path() const;
    bool IsTemplate() const { return template_; }
    bool KeptAcrossLoads() const { return persistent_; }

    // Behaviours in order; destroyed ones stay listed (dead) until the end of the frame.
    std::span<const std::unique_ptr<Behaviour>> Behaviours() const { return behaviours_; }
    template <class T>
    T& AddBehaviour();
    // Adds a behaviour of a registered type with its field defaults; null when the type
    // cannot be created.
    Behaviour* AddBehaviour(const TypeInfo& type);
    template <class T>
    T* GetBehaviour() const;
    template <class T>
    std::vector<T*> GetBehaviours() const;
    // This object first, then its descendants depth first.
    template <class T>
    T* GetBehaviourInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetBehavioursInChildren(bool includeInactive = false) const;
    // This object first, then its ancestors.
    template <class T>
    T* GetBehaviourInParent() const;

    // The mesh drawn for this object (shared until written).
    const std::shared_ptr<const Mesh>& SharedMesh() const { return mesh_; }
    void SetSharedMesh(std::shared_ptr<const Mesh> mesh) {
        mesh_ = std::move(mesh);
        TellWatchers();
    }
    // A private copy, made on first write; the shared asset is never changed.
    Mesh* MutableMesh();

    // Every behaviour's fields, for debugging.
    std::string Dump() const;

private:
    friend class Scene;
    friend class Transform;
    friend class Behaviour;
    void AttachBehaviour(std::unique_ptr<Behaviour> b, const TypeInfo& type);
    void UpdateActiveInHierarchy(bool parentActive);
    // Tells the behaviours that watch this object (Behaviour::WatchOwner) that it changed.
    void TellWatchers() {
        if (!watchers_.empty() && !(writer_ && writer_ == allQuietFor_)) TellWatchersNow();
    }
    void WatchersChanged();
    void TellWatchersNow();
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive, bool firstOnly) const;

    // One entry per behaviour, in the same order, with what delivery needs side by side.
    struct Dispatch {
        Behaviour* behaviour;
        const std::uint16_t* slots;  // TypeInfo::HandlerSlots
        const HandlerInfo* handlers;
        std::uint32_t slotCount;
    };
    friend int Send(SceneObject*, MessageName, const MessageValue&, Receiver);
    // Bit i set when behaviour i (of the first 64) has a handler for the name; the last
    // answer is kept, since objects tend to hear the same message frame after frame.
    std::uint64_t HandlerMask(std::uint32_t nameId) {
        if (nameId == maskName_) return mask_;
        std::uint64_t mask = 0;
        for (std::size_t i = 0, n = std::min<std::size_t>(dispatch_.size(), 64); i < n; ++i) {
            const Dispatch& d = dispatch_[i];
            if (nameId < d.slotCount && d.slots[nameId]) mask |= std::uint64_t{1} << i;
        }
        maskName_ = nameId;
        mask_ = mask;
        return mask;
    }
    void ForgetHandlerMask() { maskName_ = ~std::uint32_t{0}; }

    Scene* scene_;
    std::vector<Dispatch> dispatch_;
    std::uint32_t maskName_ = ~std::uint32_t{0};
    std::uint64_t mask_ = 0;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool template_ = false;
    bool persistent_ = false;
    bool doomed_ = false;
    // Behaviours here that watch the object, with the writer each need not hear from.
    struct Watcher {
        Behaviour* behaviour;
        const void* quietFor;
    };
    std::vector<Watcher> watchers_;
    const void* writer_ = nullptr;  // who is changing the object now, when it says so
    // The writer every watcher here is quiet for, when they all are for the same one: the
    // world's write-back of a plain body then costs no walk of its watchers.
    const void* allQuietFor_ = nullptr;
    SceneObject* parent_ = nullptr;
    std::vector<SceneObject*> children_;
    std::vector<std::unique_ptr<Behaviour>> behaviours_;
    Transform transform_{this};
    std::shared_ptr<const Mesh> mesh_;
    bool ownsMesh_ = false;
};

// Delivers a named message at once to the behaviours of `target` in their order (see the
// rules in messages.cpp). Returns the number of handlers that ran. Allocates nothing.
int Send(SceneObject* target, MessageName name, const MessageValue& value = {},
         Receiver receiver = Receiver::Optional);
inline int Send(SceneObject& target, MessageName name, const MessageValue& value = {},
                Receiver receiver = Receiver::Optional) {
    return Send(&target, name, value, receiver);
}
inline int Send(const Ref<SceneObject>& target, MessageName name, const MessageValue& value = {},
                Receiver receiver = Receiver::Optional) {
    return Send(target.Get(), name, value, receiver);
}
// A send to a behaviour is a send to its whole object.
int Send(Behaviour* target, MessageName name, const MessageValue& value = {},
         Receiver receiver = Receiver::Optional);
// By text, for names that come from level data; never interns a new name.
int Send(SceneObject* target, std::string_view name, const MessageValue& value = {},
         Receiver receiver = Receiver::Optional);
// To each entry in order, skipping empty and destroyed ones.
void SendToListeners(std::span<const Ref<SceneObject>> listeners, MessageName name,
                     const MessageValue& value = {});

// A fixed deep limit on nested sends; a longer chain (listener lists that loop) is cut.
inline constexpr int kMaxMessageDepth = 64;

// Names under which the engine raises its own events, through the same dispatch as named
// messages, so that filters can forward them.
namespace events {
inline const MessageName ContactBegin{"OnContactBegin"};  // collision record
inline const MessageName ContactEnd{"OnContactEnd"};      // collision record
inline const MessageName TriggerEnter{"OnTriggerEnter"};  // collider
inline const MessageName TriggerStay{"OnTriggerStay"};    // collider
inline const MessageName TriggerExit{"OnTriggerExit"};    // collider
inline const MessageName JointBreak{"OnJointBreak"};      // break force
}  // namespace events

// Base of the engine services a scene keeps (see Scene::Service).
class SceneService {
public:
    virtual ~SceneService() = default;
};

// The world: every live object, the templates kept out of it, time, delayed calls,
// sequences and the frame loop.
class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // ---- objects
    SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
    // A template: kept out of the scene (no hooks, not found by searches), cloned on demand.
    SceneObject& CreateTemplate(std::string name, SceneObject* parent = nullptr);
    // Copies the hierarchy of `original` with every behaviour's settings (also values
    // changed at run time), repoints references inside it to the copies and starts
    // run-time state fresh. The copy is a live object whose behaviours run Created now
    // and start before its first update or physics step.
    SceneObject& Instantiate(const SceneObject& original, SceneObject* parent = nullptr);
    SceneObject& Instantiate(const SceneObject& original, Vec3 position, Quat rotation,
                             SceneObject* parent = nullptr);
    // Marks the object and its descendants destroyed at once; they are swept at the end
    // of the frame. With a delay, in game seconds.
    void Destroy(SceneObject& object, float delaySeconds = 0);
    void Destroy(Behaviour& behaviour);
    void KeepAcrossLoads(SceneObject& object);
    // Destroys everything not kept across loads, templates included, and sweeps at once.
    void Unload();

    // "A/B/C" (a leading "/" is allowed) among live objects, switched off or not.
    SceneObject* Find(std::string_view path) const;
    SceneObject* FindTemplate(std::string_view path) const;
    const std::vector<SceneObject*>& Roots() const { return roots_; }
    const std::vector<SceneObject*>& TemplateRoots() const { return templateRoots_; }
    // Every behaviour of type T on live objects, depth first.
    template <class T>
    std::vector<T*> FindAll(bool includeInactive = false) const;
    template <class T>
    T* FindFirst(bool includeInactive = false) const;
    std::size_t ObjectCount() const;  // live objects, templates excluded

    // ---- layers: 32, by index and name; "Default" is 0
    static constexpr int kLayerCount = 32;
    std::string_view LayerName(int layer) const;
    int LayerIndex(std::string_view name) const;  // -1 when unknown
    void SetLayerName(int layer, std::string name);

    // ---- time
    const Time& GetTime() const { return time_; }
    void SetTimeScale(float scale);  // negative or not finite: refused with an error

    // ---- the frame: input, physics steps, updates, late updates, drawing, end of frame
    void RunFrame(float realDeltaSeconds);
    // Engine subsystems plug into the frame at these points, in the order they were added.
    // Input: first thing in a frame. PhysicsStep: after the every-step hooks, with the
    // step's game seconds. PhysicsEvents: after each step, to deliver its contacts.
    // AfterUpdate: after the after-update hooks (sound listener, interface pass). Draw.
    enum class Stage { Input, PhysicsStep, PhysicsEvents, AfterUpdate, Draw, Count };
    void AddStage(Stage stage, std::function<void(float)> run);

    // ---- engine services that live as long as the scene (physics world, sound, input),
    // made on first use with the scene as their constructor's argument.
    template <class T>
    T& Service();
    template <class T>
    T* FindService() const;

    // ---- loading support: Created hooks wait until the batch ends (references resolved)
    void BeginBatch();
    void EndBatch();

    SequenceRunner& Sequences() { return sequences_; }
    // Delayed calls waiting, for tests and the inspector.
    std::size_t PendingInvokes() const;

    // Every live behaviour of type T (or derived from it), switched on or off, in hierarchy
    // order (as FindAll lists them). For the few types looked up every frame (cameras): the
    // scene keeps the list as behaviours come and go and objects are reparented, so a look
    // costs the length of the list, not the size of the scene. The first call walks the
    // scene once.
    template <class T>
    auto Tracked() const;

private:
    friend class SceneObject;
    friend class Behaviour;
    friend int Send(SceneObject*, MessageName, const MessageValue&, Receiver);

    struct DelayedCall {
        Ref<Behaviour> owner;
        MessageName operation;
        double due = 0;
        float period = 0;
        bool repeating = false;
        std::uint64_t lastFrame = ~0ull;
        bool cancelled = false;
    };
    struct DelayedDestroy {
        Ref<SceneObject> object;
        double due;
    };

    SceneObject& NewObject(std::string name, SceneObject* parent, bool asTemplate);
    void Register(Behaviour& b);  // Created now or at the end of the batch; start pending
    void StartPending();
    void RunInvokes();
    void RunHook(int hook, void (Behaviour::*run)());
    void QueueHookChange(Behaviour& b, std::uint8_t hooks);
    void ApplyHookChanges(int hook);
    void RunDelayedDestroys();
    void Sweep();
    void DetachFromParent(SceneObject& o);
    SceneObject& CloneHierarchy(const SceneObject& original, SceneObject* parent, RefRemap& remap,
                                std::vector<Behaviour*>& made);
    void Mark(SceneObject& o);

    // A list of behaviours of one type kept for Tracked<T>().
    struct TrackedList {
        const std::type_info* type;
        bool (*matches)(Behaviour&);
        std::vector<Behaviour*> items;  // hierarchy order once sorted
        std::uint64_t sortedAt = 0;     // hierarchyVersion_ when last sorted
    };
    TrackedList& Tracking(const std::type_info& type, bool (*matches)(Behaviour&)) const;
    void SortTracked(TrackedList& list) const;
    const std::vector<Behaviour*>& TrackedItems(const std::type_info& type,
                                                bool (*matches)(Behaviour&)) const;

    // Declared first so that they go last: objects may still call into them as they go.
    std::vector<std::pair<const std::type_info*, std::unique_ptr<SceneService>>> services_;
    std::vector<std::shared_ptr<const std::function<void(float)>>>
        stages_[static_cast<int>(Stage::Count)];
    void RunStage(Stage stage, float seconds);

    std::vector<std::unique_ptr<SceneObject>> owned_;
    std::vector<SceneObject*> roots_;
    std::vector<SceneObject*> templateRoots_;
    std::vector<Behaviour*> live_;  // in creation order
    // The behaviours whose type has each frame hook, in creation order: FixedUpdate,
    // Update, LateUpdate.
    std::vector<Behaviour*> hooked_[3];
    std::vector<Behaviour*> hookChanges_[3];  // behaviours going idle or waking, per hook
    std::uint64_t nextSerial_ = 1;
    mutable std::vector<TrackedList> tracked_;
    std::uint64_t hierarchyVersion_ = 1;  // changes when behaviours or objects move in order
    std::vector<Ref<Behaviour>> pendingStart_;
    std::vector<Behaviour*> batchCreated_;
    int batchDepth_ = 0;
    std::vector<SceneObject*> doomedObjects_;
    std::vector<Behaviour*> doomedBehaviours_;
    std::vector<DelayedDestroy> delayedDestroys_;
    std::vector<DelayedCall> invokes_;
    std::vector<std::string> layerNames_;
    Time time_;
    double physicsBacklog_ = 0;
    SequenceRunner sequences_{time_};
    int messageDepth_ = 0;
    int messageDepthLimit_ = kMaxMessageDepth;  // 0 while a cut chain unwinds
};

// ---- templates ----------------------------------------------------------------------

// The behaviour as a T, or null. A final type is told by its type information alone (no
// cast), which is what lookups of bodies on every step want.
template <class T>
T* BehaviourCast(Behaviour* b) {
    if constexpr (std::is_final_v<T>) {
        return &b->Type() == &TypeOf<T>() ? static_cast<T*>(b) : nullptr;
    } else {
        return dynamic_cast<T*>(b);
    }
}

template <class T>
T& SceneObject::AddBehaviour() {
    auto b = std::make_unique<T>();
    T& ref = *b;
    AttachBehaviour(std::move(b), TypeOf<T>());
    return ref;
}

template <class T>
T* SceneObject::GetBehaviour() const {
    for (const auto& b : behaviours_) {
        if (!b->IsAlive()) continue;
        if (T* t = BehaviourCast<T>(b.get())) return t;
    }
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::GetBehaviours() const {
    std::vector<T*> out;
    for (const auto& b : behaviours_) {
        if (!b->IsAlive()) continue;
        if (T* t = BehaviourCast<T>(b.get())) out.push_back(t);
    }
    return out;
}

template <class T>
void SceneObject::CollectInChildren(std::vector<T*>& out, bool includeInactive,
                                    bool firstOnly) const {
    if (!IsAlive() || (!includeInactive && !activeInHierarchy_)) return;
    for (const auto& b : behaviours_) {
        if (!b->IsAlive()) continue;
        if (T* t = BehaviourCast<T>(b.get())) {
            out.push_back(t);
            if (firstOnly) return;
        }
    }
    for (SceneObject* c : children_) {
        c->CollectInChildren(out, includeInactive, firstOnly);
        if (firstOnly && !out.empty()) return;
    }
}

template <class T>
T* SceneObject::GetBehaviourInChildren(bool includeInactive) const {
    std::vector<T*> out;
    CollectInChildren(out, includeInactive, true);
    return out.empty() ? nullptr : out.front();
}

template <class T>
std::vector<T*> SceneObject::GetBehavioursInChildren(bool includeInactive) const {
    std::vector<T*> out;
    CollectInChildren(out, includeInactive, false);
    return out;
}

template <class T>
T* SceneObject::GetBehaviourInParent() const {
    for (const SceneObject* o = this; o; o = o->parent_) {
        if (T* t = o->GetBehaviour<T>()) return t;
    }
    return nullptr;
}

template <class T>
T* Behaviour::GetBehaviour() const {
    return owner_->GetBehaviour<T>();
}

template <class T>
std::vector<T*> Scene::FindAll(bool includeInactive) const {
    std::vector<T*> out;
    for (SceneObject* r : roots_)
        r->CollectInChildren(out, includeInactive, false);
    return out;
}

template <class T>
T* Scene::FindFirst(bool includeInactive) const {
    std::vector<T*> out;
    for (SceneObject* r : roots_) {
        r->CollectInChildren(out, includeInactive, true);
        if (!out.empty()) return out.front();
    }
    return nullptr;
}

template <class B>
requires std::is_base_of_v<Behaviour, B> B* FieldOps<Ref<B>>::FindOn(SceneObject* object) {
    return object ? object->GetBehaviour<B>() : nullptr;
}

inline Ref<SceneObject> HandlerParam<Ref<SceneObject>>::Get(const MessageValue& v) {
    return Ref<SceneObject>(HandlerParam<SceneObject*>::Get(v));
}

// The scene's list of one tracked type, read as that type: every item passed its cast when it
// was listed. Valid until the scene next changes the list (a create, switch or destroy).
template <class T>
class TrackedView {
public:
    explicit TrackedView(const std::vector<Behaviour*>& items) : items_(&items) {}
    class Iterator {
    public:
        explicit Iterator(std::vector<Behaviour*>::const_iterator at) : at_(at) {}
        T* operator*() const { return static_cast<T*>(*at_); }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        std::vector<Behaviour*>::const_iterator at_;
    };
    Iterator begin() const { return Iterator(items_->begin()); }
    Iterator end() const { return Iterator(items_->end()); }
    std::size_t size() const { return items_->size(); }
    bool empty() const { return items_->empty(); }

private:
    const std::vector<Behaviour*>* items_;
};

template <class T>
auto Scene::Tracked() const {
    static_assert(std::is_base_of_v<Behaviour, T>);
    return TrackedView<T>(
        TrackedItems(typeid(T), [](Behaviour& b) { return dynamic_cast<T*>(&b) != nullptr; }));
}

template <class T>
T& Scene::Service() {
    if (T* found = FindService<T>()) return *found;
    auto made = std::make_unique<T>(*this);  // may make other services first
    T& ref = *made;
    services_.emplace_back(&typeid(T), std::move(made));
    return ref;
}

template <class T>
T* Scene::FindService() const {
    for (const auto& [type, service] : services_) {
        if (*type == typeid(T)) return static_cast<T*>(service.get());
    }
    return nullptr;
}

}  // namespace tf
