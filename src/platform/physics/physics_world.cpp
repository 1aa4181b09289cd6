// The physics world: its records, and noticing and applying what changed in the scene.
#include <algorithm>
#include <cmath>

#include "platform/physics/physics_internal.h"
#include "platform/scene/log.h"

namespace tf::physics_detail {

// x * 0 is (plus or minus) 0 for every finite x and NaN for an infinity or a NaN, so one
// sum of such products tells for all the numbers at once, without a branch per number.
namespace {
// For (1, infinity, 2) the sum is 0 + NaN + 0, which is NaN. This relies on IEEE arithmetic:
// compiler options that assume finite maths may fold the products to 0 and disable the check.
float Zeroed(const btVector3& v) {
    return v.x() * 0.0f + v.y() * 0.0f + v.z() * 0.0f;
}
}  // namespace

bool IsFinite(const btVector3& v) {
    // NaN compares unequal to everything, and minus zero equals zero, so the one comparison is
    // enough.
    return Zeroed(v) == 0;
}

bool IsFinite(const btTransform& t) {
    const btMatrix3x3& m = t.getBasis();
    return Zeroed(t.getOrigin()) + Zeroed(m[0]) + Zeroed(m[1]) + Zeroed(m[2]) == 0;
}

// Compares the address of the type, so a class derived from Rigidbody does not match. The first
// live one is returned even when it is disabled; callers that care must test that themselves.
Rigidbody* BodyOn(const SceneObject& o) {
    for (const auto& b : o.Behaviours()) {
        if (b->IsAlive() && &b->Type() == &TypeOf<Rigidbody>())
            return static_cast<Rigidbody*>(b.get());
    }
    return nullptr;
}

// A layer out of range counts as layer 0, so the result can be used as a bit number in the layer
// masks.
int LayerOf(const SceneObject& o) {
    int layer = o.Layer();
    return layer >= 0 && layer < Scene::kLayerCount ? layer : 0;
}

// The squared lengths of the matrix's three axes: a scale of (2, 1, 3) gives (4, 1, 9) however the
// object is turned, without a square root.
Vec3 ScaleKey(const Transform& t) {
    const Mat4& m = t.LocalToWorld();
    return Vec3(glm::dot(Vec3(m[0]), Vec3(m[0])), glm::dot(Vec3(m[1]), Vec3(m[1])),
                glm::dot(Vec3(m[2]), Vec3(m[2])));
}

// The tolerance is relative for values above 1 and fixed below: 4 may drift by 0.0004 and 0.25 by
// 0.0001. Rounding from a mere rotation thus does not have shapes built again.
bool ScaleChanged(Vec3 now, Vec3 before) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(now[i] - before[i]) > 1e-4f * std::max(1.0f, std::abs(before[i]))) return true;
    }
    return false;
}

World::World(Scene& s) : scene(s) {
    // Each layer row starts with all bits set.
    std::fill(std::begin(layerRows), std::end(layerRows), ~std::uint32_t{0});
    dynamics.setGravity(ToBt(gravity));
    // Bullet keeps only the pointer, so the filter has to live as long as the pair cache uses it.
    dynamics.getPairCache()->setOverlapFilterCallback(&filter);
}

// Constraints go first because they refer to bodies, then everything leaves the Bullet world while
// the records still own the objects. The dead lists are walked too, as their records may still
// have an object in the world.
World::~World() {
    for (auto& j : joints)
        RemoveConstraint(*j);
    for (auto& b : bodies) {
        if (b->inWorld) dynamics.removeRigidBody(b->body.get());
    }
    for (auto& c : colliders) {
        if (c->objectInWorld) dynamics.removeCollisionObject(c->object.get());
    }
    for (auto& c : deadColliders) {
        if (c->objectInWorld) dynamics.removeCollisionObject(c->object.get());
    }
    for (auto& b : deadBodies) {
        if (b->inWorld) dynamics.removeRigidBody(b->body.get());
    }
}

// Only makes the record and marks it; shape and collision object wait for Rebuild. The returned
// pointer stays good as the list grows, because the vector holds owning pointers and not the
// records themselves.
ColliderRec* World::AddCollider(Collider& c) {
    auto rec = std::make_unique<ColliderRec>();
    rec->collider = &c;
    rec->link.collider = rec.get();
    rec->id = nextColliderId++;
    rec->dirty = true;
    ColliderRec* raw = rec.get();
    colliders.push_back(std::move(rec));
    dirty = true;
    return raw;
}

BodyRec* World::AddBody(Rigidbody& rb) {
    auto rec = std::make_unique<BodyRec>();
    rec->rb = &rb;
    rec->link.body = rec.get();
    rec->link.mobility = Mobility::Dynamic;
    BodyRec* raw = rec.get();
    bodies.push_back(std::move(rec));
    dirty = true;
    return raw;
}

JointRec* World::AddJoint(Joint& j) {
    auto rec = std::make_unique<JointRec>();
    rec->joint = &j;
    JointRec* raw = rec.get();
    joints.push_back(std::move(rec));
    dirty = true;
    return raw;
}

btTransform World::ObjectFrame(const SceneObject& o) {
    const Transform& t = o.GetTransform();
    return ToBt(t.Position(), t.Rotation());
}

btTransform World::ShapeFrame(const Collider& c) {
    const Transform& t = c.GetTransform();
    // The centre goes through the full transform, scale included, but the frame keeps only
    // position and rotation, so scaling the shape itself is left to whoever builds it.
    return ToBt(t.TransformPoint(c.Shape().center), t.Rotation());
}

ColliderRec* World::ColliderOf(const btCollisionObject* o, int childIndex) const {
    const Link* l = LinkOf(o);
    if (!l) return nullptr;
    if (l->collider) return l->collider;  // a collider's own object, or a one-shape body
    // A link without a collider must name a body, since it is followed here without a test.
    const BodyRec* b = l->body;
    if (b->solids.empty()) return nullptr;
    // A one-shape body has no children to tell apart, and an index outside the list, such as -1,
    // gives the first solid.
    if (b->direct || childIndex < 0 || childIndex >= static_cast<int>(b->solids.size()))
        return b->solids.front();
    // Relies on solids being in the same order as the children of the compound shape.
    return b->solids[childIndex];
}

// Walks from the collider's own object towards the root and takes the nearest enabled body. A
// disabled body is passed over, so its colliders go to the next one above, or stand alone if there
// is none.
BodyRec* World::FindBody(const Collider& c) const {
    if (c.standalone_) return nullptr;
    for (const SceneObject* o = &c.Owner(); o; o = o->Parent()) {
        Rigidbody* rb = BodyOn(*o);
        if (rb && rb->rec_ && rb->IsActiveAndEnabled()) return rb->rec_;
    }
    return nullptr;
}

// ---- noticing changes

// Switches, layers, parents, meshes and scale come from the scene's notices (Touch); plain
// settings fields (trigger, shape, kinematic, centre of mass) are compared on every record.
bool World::Poll() {
    // Marks records and reports whether a rebuild is due, but changes nothing in the Bullet world
    // itself.
    bool changed = false;
    for (BodyRec* b : touchedBodies_) {
        b->pollQueued = false;
        // The behaviour is gone; Rebuild finds such records by the same null pointer and reaps
        // them.
        if (!b->rb) {
            changed = true;
            continue;
        }
        bool want = b->rb->IsActiveAndEnabled();
        // The layer is compared only for a body that should be active; for one switched off it
        // makes no difference until it returns.
        if (want != b->active || (want && LayerOf(b->rb->Owner()) != b->layer)) {
            b->dirty = true;
            changed = true;
        }
    }
    touchedBodies_.clear();
    // Settings written since the last step: a change of kinematic or centre of mass builds
    // the body again. (A collider's written setting touches its record, looked at below.)
    for (BodyRec* b : settingsTouched_) {
        // The list is not emptied here, as SyncBodiesBeforeStep still has to apply the settings
        // that need no rebuild.
        if (b->rb && b->active && !b->dirty && NeedsRebuild(*b)) changed = true;
    }
    for (ColliderRec* r : touchedColliders_) {
        r->pollQueued = false;
        // The call stands on the left of || so that it runs for each record; the other way round,
        // the first change found would keep later records from being marked.
        changed = PollCollider(*r) || changed;
    }
    touchedColliders_.clear();
    // Joints are all looked at each time, as no list of touched ones exists for them. A broken
    // joint counts as unwanted even when its behaviour is enabled.
    for (auto& up : joints) {
        JointRec& j = *up;
        if (!j.joint) {
            changed = true;
            continue;
        }
        bool want = j.joint->IsActiveAndEnabled() && !j.broken;
        if (want != j.active || j.joint->connectedBody.Get() != j.connected) {
            j.dirty = true;
            changed = true;
        }
    }
    return changed;
}

bool World::PollCollider(ColliderRec& r) {
    {
        Collider* c = r.collider;
        if (!c) return true;
        bool want = c->IsActiveAndEnabled();
        // A change of the switch is enough by itself. A collider that stays off is not compared
        // further, because ResolveCollider reads everything again when it comes back on.
        if (want != r.active) {
            r.dirty = true;
        } else if (want) {
            const SceneObject& o = c->Owner();
            ColliderShape spec = c->Shape();
            if (c->isTrigger.Get() != r.trigger || o.Parent() != r.parent ||
                LayerOf(o) != r.layer || spec != r.spec ||
                (spec.kind == ColliderShape::Kind::Mesh && c->ShapeMesh() != r.mesh) ||
                ScaleChanged(ScaleKey(o.GetTransform()), r.scaleKey)) {
                r.dirty = true;
            } else if (r.body && r.body->rb && &r.body->rb->Owner() != &o &&
                       !o.IsChildOf(r.body->rb->Owner())) {
                // The direct parent is the same, but an object higher up was moved out from under
                // the body's object, so the collider needs a new body.
                r.dirty = true;
            }
        }
        // Returns the mark and not just what was found now, so a record already dirty also asks
        // for a rebuild.
        return r.dirty;
    }
}

// The queues hold raw pointers, so a record must leave them before it is reaped. The flags tell
// which lists have it and spare the search through the others.
void World::Forget(ColliderRec& r) {
    if (r.pollQueued) std::erase(touchedColliders_, &r);
    if (r.moveQueued) std::erase(movedColliders_, &r);
    r.pollQueued = r.moveQueued = false;
}

void World::Forget(BodyRec& b) {
    if (b.pollQueued) std::erase(touchedBodies_, &b);
    if (b.moveQueued) std::erase(movedBodies_, &b);
    if (b.settingsQueued) std::erase(settingsTouched_, &b);
    if (b.poseQueued) std::erase(posedBodies_, &b);
    b.settingsQueued = b.poseQueued = false;
    b.pollQueued = b.moveQueued = false;
}

// ---- rebuilding

void World::RemoveBodyFromWorld(BodyRec& b) {
    // Constraints go before the body they hold on to. Their joints are marked dirty so that the
    // last stage of Rebuild makes them again.
    for (auto& j : joints) {
        if (j->a == &b || j->b == &b) {
            RemoveConstraint(*j);
            j->dirty = true;
        }
    }
    if (b.inWorld) {
        dynamics.removeRigidBody(b.body.get());
        b.inWorld = false;
        capsChanged_ = true;
    }
    // The body object stays alive, so it must let go of its shape before the compound is freed.
    if (b.body) b.body->setCollisionShape(nullptr);
    b.compound.reset();
    for (ColliderRec* r : b.solids) {
        // A solid that has already resolved to another body, or to none, keeps its own state.
        if (r->body == &b) r->inWorld = false;
    }
    b.solids.clear();
    b.triggers.clear();
    b.direct = false;
    // In a one-shape body the link names the collider directly; left in place, ColliderOf would go
    // on returning it.
    b.link.collider = nullptr;
}

void World::RemoveStandalone(ColliderRec& r) {
    if (r.objectInWorld) {
        dynamics.removeCollisionObject(r.object.get());
        r.objectInWorld = false;
    }
    r.inWorld = false;
}

// Only marks the collider. The waking waits for WakeLeavers, when the bodies have been built again
// and can be activated.
void World::WakeTouching(ColliderRec& r) {
    r.leaving = true;
    leavers_ = true;
}

// Bodies resting on something that left the world would otherwise sleep in the air.
void World::WakeLeavers() {
    if (!leavers_) return;
    leavers_ = false;
    auto wake = [](ColliderRec* r) {
        if (r->body && r->body->body && r->body->inWorld) r->body->body->activate(true);
    };
    // Only colliders with partners can have touched something.
    for (const Paired& entry : paired_) {
        // Each pair is checked both ways: a partner that leaves wakes this collider's body, and
        // this one leaving wakes the partner's.
        ColliderRec* r = entry.rec;
        for (const ColliderRec::Partner& p : r->partners) {
            if (p.other->leaving) wake(r);
            if (r->leaving) wake(p.other);
        }
    }
    // Both lists are cleared, because a reaped collider carries its mark into the dead list.
    for (auto& r : colliders)
        r->leaving = false;
    for (auto& r : deadColliders)
        r->leaving = false;
}

// Compares the record with the scene, marks the bodies it leaves and joins, and only then stores
// the new state. The collider must be alive, which the reaping stage of Rebuild ensures. A body
// and a standalone object may need different shapes, so changing between the two also asks for a
// new one.
void World::ResolveCollider(ColliderRec& r) {
    r.resolved = true;
    Collider& c = *r.collider;
    bool want = c.IsActiveAndEnabled();
    BodyRec* body = want ? FindBody(c) : nullptr;
    const SceneObject& o = c.Owner();
    bool trigger = c.isTrigger;
    ColliderShape spec = c.Shape();
    bool reshape = want && (spec != r.spec ||
                            (spec.kind == ColliderShape::Kind::Mesh && c.ShapeMesh() != r.mesh) ||
                            ScaleChanged(ScaleKey(o.GetTransform()), r.scaleKey) ||
                            (body != nullptr) != r.builtForBody || !r.shape);
    // Must stand before the assignments below, which overwrite the old values. The old and the new
    // body are both marked: one loses a shape and the other gains it.
    if (body != r.body || want != r.active || trigger != r.trigger || reshape ||
        LayerOf(o) != r.layer) {
        if (r.body) r.body->dirty = true;
        if (body) body->dirty = true;
    }
    // Only a collider being switched off counts as leaving here; one that was off already supports
    // nothing.
    if (r.active && !want) WakeTouching(r);
    RemoveStandalone(r);
    r.body = body;
    r.active = want;
    r.trigger = trigger;
    r.layer = LayerOf(o);
    r.parent = o.Parent();
    r.reshape = reshape;
}

// The stages depend on their order. Reaping comes first, so later stages can follow b.rb and
// r.collider without testing them. Ownership is settled before shapes, shapes exist before bodies,
// and bodies before the joints that connect them.
void World::Rebuild() {
    dirty = false;
    hotStale_ = true;
    // 1. Reap records whose behaviour is gone.
    for (auto it = joints.begin(); it != joints.end();) {
        if (!(*it)->joint) {
            RemoveConstraint(**it);
            it = joints.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = bodies.begin(); it != bodies.end();) {
        BodyRec& b = **it;
        if (b.rb) {
            ++it;
            continue;
        }
        for (ColliderRec* r : b.solids)
            r->dirty = true;
        for (ColliderRec* r : b.triggers)
            r->dirty = true;
        // Catches colliders that point at the body without being in either of its lists, so no
        // record keeps a pointer to the reaped one.
        for (auto& r : colliders) {
            if (r->body == &b) {
                r->body = nullptr;
                r->dirty = true;
            }
        }
        for (auto& r : deadColliders) {
            if (r->body == &b) r->body = nullptr;
        }
        for (auto& j : joints) {
            if (j->a == &b || j->b == &b) j->dirty = true;
        }
        if (b.body) b.body->activate(true);
        // Has to run before RemoveBodyFromWorld, which empties the list of solids.
        for (ColliderRec* r : b.solids)
            if (r->collider) WakeTouching(*r);
        RemoveBodyFromWorld(b);
        Forget(b);
        b.leftAt = collections_;
        deadBodies.push_back(std::move(*it));
        it = bodies.erase(it);
    }
    // Runs after the bodies, whose reaping has cleared r.body where it pointed at a dead one; the
    // bodies marked here are therefore still alive.
    for (auto it = colliders.begin(); it != colliders.end();) {
        ColliderRec& r = **it;
        if (r.collider) {
            ++it;
            continue;
        }
        if (r.body) r.body->dirty = true;
        WakeTouching(r);
        RemoveStandalone(r);
        Forget(r);
        r.reaped = true;
        r.reapedSeq = ++reapedCount_;
        if (r.paired) {
            for (Paired& p : paired_) {
                // The key changes once a record is reaped, so the sorted pair list gets the new
                // key and a request to be sorted again.
                if (p.rec == &r) p.key = PairedKey(r);
            }
            pairedResort_ = true;
        }
        r.leftAt = collections_;
        // Moved rather than destroyed: the partners of other colliders still point at this record,
        // and WakeLeavers follows them at the end of this rebuild.
        deadColliders.push_back(std::move(*it));
        it = colliders.erase(it);
    }

    // 2. Work out what moves where: bodies that change re-resolve every collider below them;
    // colliders that change mark their old and new bodies.
    for (auto& b : bodies)
        b->expanded = false;
    for (auto& r : colliders)
        r->resolved = false;
    // Repeats until a pass finds nothing, since a dirty body dirties its colliders and a resolved
    // collider can dirty more bodies. A collider going from A to B marks both, and the next pass
    // expands them. The expanded and resolved flags let each record through once, so the loop
    // ends.
    bool more = true;
    while (more) {
        more = false;
        for (auto& up : bodies) {
            BodyRec& b = *up;
            if (!b.dirty || b.expanded) continue;
            b.expanded = true;
            more = true;
            for (ColliderRec* r : b.solids)
                r->dirty = true;
            for (ColliderRec* r : b.triggers)
                r->dirty = true;
            // Walks the whole subtree, as colliders that are about to join the body are not yet in
            // its lists.
            std::vector<SceneObject*> stack{&b.rb->Owner()};
            while (!stack.empty()) {
                SceneObject* o = stack.back();
                stack.pop_back();
                for (const auto& beh : o->Behaviours()) {
                    if (auto* c = dynamic_cast<Collider*>(beh.get()); c && c->rec_)
                        c->rec_->dirty = true;
                }
                for (SceneObject* child : o->Children())
                    stack.push_back(child);
            }
        }
        for (auto& up : colliders) {
            ColliderRec& r = *up;
            if (!r.dirty || r.resolved) continue;
            more = true;
            ResolveCollider(r);
        }
    }

    // 3. Take changed bodies out, make changed shapes again, then build the bodies again
    // from their colliders.
    for (auto& up : bodies) {
        // Changed bodies let go of their shapes before any shape is replaced below;
        // ResolveCollider has already taken out the standalone objects.
        if (up->dirty) RemoveBodyFromWorld(*up);
    }
    for (auto& up : colliders) {
        ColliderRec& r = *up;
        if (!r.reshape) continue;
        r.reshape = false;
        r.badLogged = false;
        // The second argument says whether the shape is for a body; a later change of that is one
        // of the reasons to reshape.
        BuildShape(r, r.body != nullptr);
    }
    for (auto& up : bodies) {
        BodyRec& b = *up;
        if (!b.dirty) continue;
        b.dirty = false;
        b.active = b.rb->IsActiveAndEnabled();
        b.layer = LayerOf(b.rb->Owner());
        // A body that is switched off stays out of the world, and its record keeps only the new
        // state.
        if (b.active) BuildBody(b);
    }

    // 4. Colliders of their own: static ones and triggers.
    for (auto& up : colliders) {
        ColliderRec& r = *up;
        if (!r.dirty) continue;
        r.dirty = false;
        // Triggers get an object of their own even when they have a body, because a body's shape
        // is made of its solids only.
        if (r.active && r.shape && (!r.body || r.trigger)) PlaceStandalone(r);
        // A solid is in the world exactly when its body is, which is known only now that the
        // bodies are built.
        if (r.active && r.body && !r.trigger) r.inWorld = r.body->inWorld;
    }

    // 5. Joints whose bodies changed, or that wait for their bodies.
    for (auto& up : joints) {
        // An active joint without its first body is tried again at each rebuild, so it connects
        // once that body exists.
        if (up->dirty || (up->active && !up->a)) BuildJoint(*up);
    }
    CountCaps();
    // Comes last so that the bodies built again in this call are already in the world and can be
    // woken.
    WakeLeavers();
}

// Counts only bodies that are in the world and have a real cap. At 0 the solver leaves out its own
// pass over the contacts.
void World::CountCaps() {
    capsChanged_ = false;
    int n = 0;
    for (auto& b : bodies)
        n += b->inWorld && b->cap < kNoDepenetrationCap ? 1 : 0;
    solver.cappedBodies = n;
}

}  // namespace tf::physics_detail
