/*
 * Keeps scene objects in a parent and child tree and carries their on/off state down it to the
 * attached behaviours. SetActive and SetParent both go through UpdateActiveInHierarchy, which
 * caches the combined state, has the object's own behaviours refresh theirs and then recurses into
 * the children. A behaviour can use its owner only once attached, since attaching sets that
 * pointer.
 */
#include <algorithm>

#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace tf {

// ---- Behaviour

Behaviour::~Behaviour() = default;

Transform& Behaviour::GetTransform() const {
    return owner_->GetTransform();
}
Scene& Behaviour::GetScene() const {
    return owner_->GetScene();
}

void Behaviour::SetEnabled(bool enabled) {
    enabled_ = enabled;
    RefreshActive();
}

void Behaviour::RefreshActive() {
    const bool now = enabled_ && IsAlive() && owner_->activeInHierarchy_;
    if (now == activeAndEnabled_) return;
    // Stored before the callback, so a nested refresh from ActiveChanged compares against the new
    // state and does not report it twice.
    activeAndEnabled_ = now;
    if (watches_) ActiveChanged();
}

void TellFieldWritten(Behaviour& owner) {
    owner.FieldWritten();
}

void Behaviour::WatchOwner(const void* quietFor) {
    // A second call changes nothing, so the first quietFor stays.
    if (watches_) return;
    watches_ = true;
    owner_->watchers_.push_back({this, quietFor});
    owner_->WatchersChanged();
}

// Leaves in allQuietFor_ the tag shared by all watchers, or null when they differ. Tags A, A, B
// start as A and turn null at B; a later A cannot bring it back.
void SceneObject::WatchersChanged() {
    allQuietFor_ = watchers_.empty() ? nullptr : watchers_.front().quietFor;
    for (const Watcher& w : watchers_) {
        if (w.quietFor != allQuietFor_) allQuietFor_ = nullptr;
    }
}

std::string Behaviour::Dump() const {
    std::string out;
    for (const FieldInfo& f : type_->Fields()) {
        out += f.name;
        out += " = ";
        f.dump(static_cast<const Behaviour*>(this), out);
        out += '\n';
    }
    return out;
}

// ---- SceneObject

SceneObject::SceneObject(Key, Scene* scene, std::string name)
    : scene_(scene), name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

void SceneObject::SetLayer(int layer) {
    if (layer < 0 || layer >= Scene::kLayerCount) {
        Log::Error("Layer " + std::to_string(layer) + " out of range on " + Path());
        return;
    }
    layer_ = layer;
    TellWatchers();
}

std::string_view SceneObject::LayerName() const {
    return scene_->LayerName(layer_);
}

bool SceneObject::SetLayer(std::string_view layerName) {
    int i = scene_->LayerIndex(layerName);
    if (i < 0) return false;
    layer_ = i;
    TellWatchers();
    return true;
}

void SceneObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    // A root has no parent to inherit from and is treated as if its parent were on.
    UpdateActiveInHierarchy(parent_ ? parent_->activeInHierarchy_ : true);
}

void SceneObject::UpdateActiveInHierarchy(bool parentActive) {
    activeInHierarchy_ = parentActive && activeSelf_ && IsAlive();
    // By index: a watcher told of the change may add behaviours.
    for (std::size_t i = 0; i < behaviours_.size(); ++i)
        behaviours_[i]->RefreshActive();
    for (SceneObject* c : children_)
        c->UpdateActiveInHierarchy(activeInHierarchy_);
}

bool SceneObject::IsChildOf(const SceneObject& ancestor) const {
    // Starts at the object itself, so an object counts as its own child; SetParent relies on this
    // to refuse making an object its own parent.
    for (const SceneObject* o = this; o; o = o->parent_) {
        if (o == &ancestor) return true;
    }
    return false;
}

void SceneObject::SetParent(SceneObject* parent, bool keepWorldPose) {
    if (parent == parent_) return;
    if (parent && parent->IsChildOf(*this)) {
        Log::Error("Cannot make " + Path() + " a child of its own descendant " + parent->Path());
        return;
    }
    if (parent && parent->template_ != template_) {
        Log::Error("Cannot move " + Path() + " between the scene and its templates");
        return;
    }
    // The world pose is read while the old parent is still in place; after the move the same local
    // values could give a different one.
    Vec3 position = transform_.Position();
    Quat rotation = transform_.Rotation();
    Vec3 scale = transform_.LossyScale();

    scene_->DetachFromParent(*this);
    ++scene_->hierarchyVersion_;
    parent_ = parent;
    if (parent) {
        parent->children_.push_back(this);
    } else {
        (template_ ? scene_->templateRoots_ : scene_->roots_).push_back(this);
    }
    UpdateActiveInHierarchy(parent ? parent->activeInHierarchy_ : true);

    if (keepWorldPose && parent) {
        const Transform& pt = parent->GetTransform();
        Quat local = glm::normalize(glm::inverse(pt.Rotation()) * rotation);
        // Each scaled world axis of the part, seen from the parent, measured along the
        // part's own axis there.
        glm::mat3 toParent = glm::inverse(glm::mat3(pt.LocalToWorld()));
        Vec3 localScale;
        for (int i = 0; i < 3; ++i) {
            Vec3 axis(0);
            axis[i] = 1;
            // With an unrotated parent of scale 2 and a world scale of 3, the axis is 1.5 long in
            // the parent's space, and 2 * 1.5 gives 3 again. The dot product drops any sideways
            // part, since three scale numbers cannot express shear.
            localScale[i] = glm::dot(toParent * (rotation * axis * scale[i]), local * axis);
        }
        transform_.localScale_ = localScale;
        transform_.localRotation_ = local;
        transform_.eulerValid_ = false;
        // Position last, through the parent's full matrix.
        transform_.localPosition_ = pt.InverseTransformPoint(position);
    } else if (keepWorldPose) {
        transform_.localScale_ = scale;
        transform_.localRotation_ = rotation;
        transform_.eulerValid_ = false;
        transform_.localPosition_ = position;
    }
    // Needed even when the pose is not kept, because unchanged local values can mean another world
    // pose under another parent.
    transform_.UpdateWorld();
}

// Walks down one name at a time. Empty parts are skipped, so "/a//b" finds the same as "a/b", and
// an empty path returns this object. The first living child with the name is taken without
// backtracking, even if a namesake holds the rest of the path.
SceneObject* SceneObject::FindChild(std::string_view path) const {
    const SceneObject* at = this;
    while (!path.empty() && at) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty()) continue;
        const SceneObject* next = nullptr;
        for (SceneObject* c : at->children_) {
            if (c->IsAlive() && c->name_ == part) {
                next = c;
                break;
            }
        }
        at = next;
    }
    return const_cast<SceneObject*>(at);
}

std::string SceneObject::Path() const {
    std::string path;
    for (const SceneObject* o = this; o; o = o->parent_)
        path.insert(0, "/" + o->name_);
    return path;
}

void SceneObject::TellWatchersNow() {
    // By index: a watcher may add behaviours.
    for (std::size_t i = 0; i < watchers_.size(); ++i) {
        const Watcher& w = watchers_[i];
        // Passes over watchers whose tag matches the current writer_; a null tag is never passed
        // over.
        if (w.quietFor && w.quietFor == writer_) continue;
        // Taken out of w first, as OwnerChanged may grow watchers_ and move its entries.
        Behaviour& b = *w.behaviour;
        if (b.IsAlive()) b.OwnerChanged();
    }
}

void SceneObject::AttachBehaviour(std::unique_ptr<Behaviour> b, const TypeInfo& type) {
    // The owner must be set before RefreshActive, which reads it.
    b->owner_ = this;
    b->type_ = &type;
    b->RefreshActive();
    Behaviour& ref = *b;
    // The entry keeps pointers into the type's tables, so the TypeInfo must outlive this object.
    dispatch_.push_back({&ref, type.HandlerSlots().data(), type.Handlers().data(),
                         static_cast<std::uint32_t>(type.HandlerSlots().size())});
    behaviours_.push_back(std::move(b));
    ForgetHandlerMask();
    scene_->Register(ref);
}

Behaviour* SceneObject::AddBehaviour(const TypeInfo& type) {
    std::unique_ptr<Behaviour> b = type.Create();
    if (!b) {
        Log::Error("Behaviour type " + type.Name() + " cannot be created on " + Path());
        return nullptr;
    }
    Behaviour* raw = b.get();
    AttachBehaviour(std::move(b), type);
    return raw;
}

std::string SceneObject::Dump() const {
    std::string out = Path() + " (tag " + tag_ + ", layer " + std::string(LayerName()) +
                      (activeSelf_ ? ", on" : ", off") + ")\n";
    for (const auto& b : behaviours_) {
        if (!b->IsAlive()) continue;
        out += "  " + b->Type().Name() + (b->Enabled() ? "" : " (off)") + "\n";
        std::string fields = b->Dump();
        std::size_t start = 0;
        while (start < fields.size()) {
            // Relies on Behaviour::Dump ending each field with a newline. Without one, end would
            // be npos, end + 1 would wrap to 0 and the loop would start over.
            std::size_t end = fields.find('\n', start);
            out += "    " + fields.substr(start, end - start) + "\n";
            start = end + 1;
        }
    }
    return out;
}

MessageValue::MessageValue(SceneObject* object)
    : kind_(MessageKind::Object), ref_(object), life_(object ? object->Life() : nullptr) {}
MessageValue::MessageValue(const Ref<SceneObject>& object)
    : kind_(MessageKind::Object), ref_(object.Raw()), life_(object.LifeToken()) {}

}  // namespace tf
