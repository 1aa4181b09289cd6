#include "platform/physics/physics.h"

#include <algorithm>
#include <cmath>

#include "platform/physics/capsule_mover.h"
#include "platform/physics/physics_internal.h"
#include "platform/scene/log.h"

namespace tf {
namespace physics_detail {

bool IsFinite(const btVector3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

bool IsFinite(const btTransform& t) {
    const btMatrix3x3& m = t.getBasis();
    return IsFinite(t.getOrigin()) && IsFinite(m[0]) && IsFinite(m[1]) && IsFinite(m[2]);
}

namespace {

bool IsActiveBody(const Rigidbody* rb) {
    return rb && rb->IsActiveAndEnabled();
}

// The Rigidbody on an object, by type identity (no casts on the walk up).
Rigidbody* BodyOn(const SceneObject& o) {
    for (const auto& b : o.Behaviours()) {
        if (b->IsAlive() && &b->Type() == &TypeOf<Rigidbody>())
            return static_cast<Rigidbody*>(b.get());
    }
    return nullptr;
}

int LayerOf(const SceneObject& o) {
    int layer = o.Layer();
    return layer >= 0 && layer < Scene::kLayerCount ? layer : 0;
}

float Volume(const btCollisionShape& s) {
    switch (s.getShapeType()) {
        case BOX_SHAPE_PROXYTYPE: {
            btVector3 h = static_cast<const btBoxShape&>(s).getHalfExtentsWithMargin();
            return 8 * h.x() * h.y() * h.z();
        }
        case SPHERE_SHAPE_PROXYTYPE: {
            float r = static_cast<const btSphereShape&>(s).getRadius();
            return 4.0f / 3.0f * kPi * r * r * r;
        }
        case CAPSULE_SHAPE_PROXYTYPE: {
            const auto& c = static_cast<const btCapsuleShape&>(s);
            float r = c.getRadius();
            return kPi * r * r * 2 * c.getHalfHeight() + 4.0f / 3.0f * kPi * r * r * r;
        }
        default: {
            btVector3 lo, hi;
            s.getAabb(btTransform::getIdentity(), lo, hi);
            btVector3 d = hi - lo;
            return std::max(0.0f, d.x() * d.y() * d.z());
        }
    }
}

btVector3 LocalCentre(const btCollisionShape& s) {
    if (s.getShapeType() == BOX_SHAPE_PROXYTYPE || s.getShapeType() == SPHERE_SHAPE_PROXYTYPE ||
        s.getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
        return btVector3(0, 0, 0);
    }
    btVector3 lo, hi;
    s.getAabb(btTransform::getIdentity(), lo, hi);
    return (lo + hi) * 0.5f;
}

Vec3 ScaleKey(const Transform& t) {
    const Mat4& m = t.LocalToWorld();
    return Vec3(glm::dot(Vec3(m[0]), Vec3(m[0])), glm::dot(Vec3(m[1]), Vec3(m[1])),
                glm::dot(Vec3(m[2]), Vec3(m[2])));
}

bool ScaleChanged(Vec3 now, Vec3 before) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(now[i] - before[i]) > 1e-4f * std::max(1.0f, std::abs(before[i]))) return true;
    }
    return false;
}

// Damping per second that makes Bullet's v *= (1 - d)^dt equal v *= 1 / (1 + drag dt).
float DampingFor(float drag, float dt) {
    if (!(drag > 0) || !(dt > 0)) return 0;
    float perStep = 1.0f / (1.0f + drag * dt);
    return Clamp(1.0f - std::pow(perStep, 1.0f / dt), 0.0f, 1.0f);
}

}  // namespace

// ---- solver and filter

void Solver::convertContacts(btPersistentManifold** manifolds, int count,
                             const btContactSolverInfo& info) {
    if (cappedBodies > 0) {
        for (int i = 0; i < count; ++i) {
            btPersistentManifold* m = manifolds[i];
            float cap = kNoDepenetrationCap;
            for (const btCollisionObject* o : {m->getBody0(), m->getBody1()}) {
                const Link* l = LinkOf(o);
                if (l && l->kind == Link::Kind::Body) cap = std::min(cap, l->body->cap);
            }
            if (cap >= kNoDepenetrationCap) continue;
            for (int p = 0; p < m->getNumContacts(); ++p) {
                btManifoldPoint& pt = m->getContactPoint(p);
                float depth = -pt.getDistance();
                if (depth <= 0) {
                    pt.m_contactPointFlags &= ~BT_CONTACT_FLAG_HAS_CONTACT_ERP;
                    continue;
                }
                float erp = info.m_erp2;
                if (!info.m_splitImpulse || -depth > info.m_splitImpulsePenetrationThreshold)
                    erp = info.m_erp;
                pt.m_contactERP = std::min(erp, cap * info.m_timeStep / depth);
                pt.m_contactPointFlags |= BT_CONTACT_FLAG_HAS_CONTACT_ERP;
            }
        }
    }
    btSequentialImpulseConstraintSolver::convertContacts(manifolds, count, info);
}

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
        !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask)) {
        return false;
    }
    const Link* l0 = LinkOf(static_cast<const btCollisionObject*>(p0->m_clientObject));
    const Link* l1 = LinkOf(static_cast<const btCollisionObject*>(p1->m_clientObject));
    if (!l0 || !l1) return true;
    if (l0->body && l0->body == l1->body) return false;
    if (l0->trigger || l1->trigger)
        return l0->mobility != Mobility::Static || l1->mobility != Mobility::Static;
    return l0->mobility == Mobility::Dynamic || l1->mobility == Mobility::Dynamic;
}

// ---- the world

World::World(Scene& s) : scene(s) {
    std::fill(std::begin(layerRows), std::end(layerRows), ~std::uint32_t{0});
    dynamics.setGravity(ToBt(gravity));
    dynamics.getPairCache()->setOverlapFilterCallback(&filter);
}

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
    return ToBt(t.TransformPoint(c.Shape().center), t.Rotation());
}

ColliderRec* World::ColliderOf(const btCollisionObject* o, int childIndex) const {
    const Link* l = LinkOf(o);
    if (!l) return nullptr;
    if (l->collider) return l->collider;  // a collider's own object, or a one-shape body
    const BodyRec* b = l->body;
    if (b->solids.empty()) return nullptr;
    if (b->direct || childIndex < 0 || childIndex >= static_cast<int>(b->solids.size()))
        return b->solids.front();
    return b->solids[childIndex];
}

BodyRec* World::FindBody(const Collider& c) const {
    if (c.standalone_) return nullptr;
    for (const SceneObject* o = &c.Owner(); o; o = o->Parent()) {
        Rigidbody* rb = BodyOn(*o);
        if (rb && rb->rec_ && rb->IsActiveAndEnabled()) return rb->rec_;
    }
    return nullptr;
}

// ---- noticing changes

bool World::Poll() {
    bool changed = false;
    for (auto& up : bodies) {
        BodyRec& b = *up;
        if (!b.rb) {
            changed = true;
            continue;
        }
        bool want = b.rb->IsActiveAndEnabled();
        if (want != b.active || (want && LayerOf(b.rb->Owner()) != b.layer)) {
            b.dirty = true;
            changed = true;
        } else if (want && NeedsRebuild(b)) {
            changed = true;
        }
    }
    for (auto& up : colliders) {
        ColliderRec& r = *up;
        Collider* c = r.collider;
        if (!c) {
            changed = true;
            continue;
        }
        bool want = c->IsActiveAndEnabled();
        if (want != r.active) {
            r.dirty = true;
        } else if (want) {
            const SceneObject& o = c->Owner();
            ColliderShape spec = c->Shape();
            if (c->isTrigger != r.trigger || o.Parent() != r.parent || LayerOf(o) != r.layer ||
                spec != r.spec ||
                (spec.kind == ColliderShape::Kind::Mesh && o.SharedMesh().get() != r.mesh) ||
                ScaleChanged(ScaleKey(o.GetTransform()), r.scaleKey)) {
                r.dirty = true;
            } else if (r.body && r.body->rb && &r.body->rb->Owner() != &o &&
                       !o.IsChildOf(r.body->rb->Owner())) {
                r.dirty = true;
            }
        }
        changed = changed || r.dirty;
    }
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

// ---- rebuilding

void World::RemoveConstraint(JointRec& j) {
    if (j.constraint) {
        dynamics.removeConstraint(j.constraint.get());
        j.constraint.reset();
    }
}

void World::RemoveBodyFromWorld(BodyRec& b) {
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
    if (b.body) b.body->setCollisionShape(nullptr);
    b.compound.reset();
    for (ColliderRec* r : b.solids) {
        if (r->body == &b) r->inWorld = false;
    }
    b.solids.clear();
    b.triggers.clear();
    b.direct = false;
    b.link.collider = nullptr;
}

void World::RemoveStandalone(ColliderRec& r) {
    if (r.objectInWorld) {
        dynamics.removeCollisionObject(r.object.get());
        r.objectInWorld = false;
    }
    r.inWorld = false;
}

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
    auto scan = [&](std::vector<std::unique_ptr<ColliderRec>>& list) {
        for (auto& up : list) {
            for (const ColliderRec::Partner& p : up->partners) {
                if (p.other->leaving) wake(up.get());
                if (up->leaving) wake(p.other);
            }
        }
    };
    scan(colliders);
    scan(deadColliders);
    for (auto& r : colliders)
        r->leaving = false;
    for (auto& r : deadColliders)
        r->leaving = false;
}

bool World::BuildShape(ColliderRec& r, bool forBody) {
    Collider& c = *r.collider;
    const SceneObject& o = c.Owner();
    ColliderShape spec = c.Shape();
    Vec3 scale = glm::abs(o.GetTransform().LossyScale());
    const Mesh* mesh = o.SharedMesh().get();
    r.spec = spec;
    r.scale = scale;
    r.scaleKey = ScaleKey(o.GetTransform());
    r.mesh = mesh;
    r.builtForBody = forBody;
    r.shape.reset();
    r.triangles.reset();
    r.vertices.clear();
    r.indices.clear();

    auto bad = [&](const std::string& why) {
        if (!r.badLogged)
            Log::Error("Physics: " + c.Type().Name() + " on " + o.Path() + ": " + why);
        r.badLogged = true;
        return false;
    };
    if (!IsFinite(spec.center) || !IsFinite(spec.size) || !std::isfinite(spec.radius) ||
        !std::isfinite(spec.height) || !IsFinite(scale)) {
        return bad("shape settings are not finite numbers; left out of the world");
    }
    constexpr float kMin = 1e-4f;
    switch (spec.kind) {
        case ColliderShape::Kind::None:
            return false;
        case ColliderShape::Kind::Box: {
            Vec3 h = glm::max(glm::abs(spec.size) * scale * 0.5f, Vec3(kMin));
            auto box = std::make_unique<btBoxShape>(ToBt(h));
            box->setMargin(std::min(0.04f, 0.2f * std::min({h.x, h.y, h.z})));
            r.shape = std::move(box);
            break;
        }
        case ColliderShape::Kind::Sphere: {
            float s = std::max({scale.x, scale.y, scale.z});
            r.shape = std::make_unique<btSphereShape>(std::max(kMin, std::abs(spec.radius) * s));
            break;
        }
        case ColliderShape::Kind::Capsule: {
            int axis = spec.direction >= 0 && spec.direction <= 2 ? spec.direction : 1;
            float radial = 0;
            for (int i = 0; i < 3; ++i) {
                if (i != axis) radial = std::max(radial, scale[i]);
            }
            float radius = std::max(kMin, std::abs(spec.radius) * radial);
            float length = std::max(0.0f, std::abs(spec.height) * scale[axis] - 2 * radius);
            if (axis == 0) {
                r.shape = std::make_unique<btCapsuleShapeX>(radius, length);
            } else if (axis == 2) {
                r.shape = std::make_unique<btCapsuleShapeZ>(radius, length);
            } else {
                r.shape = std::make_unique<btCapsuleShape>(radius, length);
            }
            break;
        }
        case ColliderShape::Kind::Mesh: {
            if (!mesh || mesh->positions.empty()) return bad("no mesh to collide with");
            Vec3 signedScale = o.GetTransform().LossyScale();
            bool hull = spec.convex || forBody;
            if (!spec.convex && forBody && !r.badLogged) {
                Log::Error("Physics: MeshCollider on " + o.Path() +
                           " is concave but part of a body; it collides as its convex hull");
                r.badLogged = true;
            }
            if (hull) {
                auto shape = std::make_unique<btConvexHullShape>();
                for (const Vec3& p : mesh->positions)
                    shape->addPoint(ToBt(p * signedScale), false);
                shape->recalcLocalAabb();
                shape->optimizeConvexHull();
                shape->setMargin(0.01f);
                r.shape = std::move(shape);
            } else {
                for (const Vec3& p : mesh->positions)
                    r.vertices.push_back(ToBt(p * signedScale));
                std::size_t n = r.vertices.size();
                for (const SubMesh& sm : mesh->submeshes) {
                    for (std::size_t i = 0; i + 2 < sm.indices.size(); i += 3) {
                        if (sm.indices[i] >= n || sm.indices[i + 1] >= n || sm.indices[i + 2] >= n)
                            continue;
                        for (int k = 0; k < 3; ++k)
                            r.indices.push_back(static_cast<int>(sm.indices[i + k]));
                    }
                }
                if (r.indices.empty()) return bad("mesh has no triangles to collide with");
                r.triangles = std::make_unique<btTriangleIndexVertexArray>(
                    static_cast<int>(r.indices.size() / 3), r.indices.data(), 3 * sizeof(int),
                    static_cast<int>(n), &r.vertices[0][0], sizeof(btVector3));
                r.shape = std::make_unique<btBvhTriangleMeshShape>(r.triangles.get(), true);
            }
            break;
        }
    }
    r.shape->setUserPointer(&r);
    return true;
}

void World::ResolveCollider(ColliderRec& r) {
    r.resolved = true;
    Collider& c = *r.collider;
    bool want = c.IsActiveAndEnabled();
    BodyRec* body = want ? FindBody(c) : nullptr;
    const SceneObject& o = c.Owner();
    bool trigger = c.isTrigger;
    ColliderShape spec = c.Shape();
    bool reshape =
        want && (spec != r.spec ||
                 (spec.kind == ColliderShape::Kind::Mesh && o.SharedMesh().get() != r.mesh) ||
                 ScaleChanged(ScaleKey(o.GetTransform()), r.scaleKey) ||
                 (body != nullptr) != r.builtForBody || !r.shape);
    if (body != r.body || want != r.active || trigger != r.trigger || reshape ||
        LayerOf(o) != r.layer) {
        if (r.body) r.body->dirty = true;
        if (body) body->dirty = true;
    }
    if (r.active && !want) WakeTouching(r);
    RemoveStandalone(r);
    r.body = body;
    r.active = want;
    r.trigger = trigger;
    r.layer = LayerOf(o);
    r.parent = o.Parent();
    r.reshape = reshape;
}

void World::Rebuild() {
    dirty = false;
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
        for (ColliderRec* r : b.solids)
            if (r->collider) WakeTouching(*r);
        RemoveBodyFromWorld(b);
        b.leftAt = collections_;
        deadBodies.push_back(std::move(*it));
        it = bodies.erase(it);
    }
    for (auto it = colliders.begin(); it != colliders.end();) {
        ColliderRec& r = **it;
        if (r.collider) {
            ++it;
            continue;
        }
        if (r.body) r.body->dirty = true;
        WakeTouching(r);
        RemoveStandalone(r);
        r.leftAt = collections_;
        deadColliders.push_back(std::move(*it));
        it = colliders.erase(it);
    }

    // 2. Work out what moves where: bodies that change re-resolve every collider below them;
    // colliders that change mark their old and new bodies.
    for (auto& b : bodies)
        b->expanded = false;
    for (auto& r : colliders)
        r->resolved = false;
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
        if (up->dirty) RemoveBodyFromWorld(*up);
    }
    for (auto& up : colliders) {
        ColliderRec& r = *up;
        if (!r.reshape) continue;
        r.reshape = false;
        r.badLogged = false;
        BuildShape(r, r.body != nullptr);
    }
    for (auto& up : bodies) {
        BodyRec& b = *up;
        if (!b.dirty) continue;
        b.dirty = false;
        b.active = b.rb->IsActiveAndEnabled();
        b.layer = LayerOf(b.rb->Owner());
        if (b.active) BuildBody(b);
    }

    // 4. Colliders of their own: static ones and triggers.
    for (auto& up : colliders) {
        ColliderRec& r = *up;
        if (!r.dirty) continue;
        r.dirty = false;
        if (r.active && r.shape && (!r.body || r.trigger)) PlaceStandalone(r);
        if (r.active && r.body && !r.trigger) r.inWorld = r.body->inWorld;
    }

    // 5. Joints whose bodies changed, or that wait for their bodies.
    for (auto& up : joints) {
        if (up->dirty || (up->active && !up->a)) BuildJoint(*up);
    }
    CountCaps();
    WakeLeavers();
}

void World::CountCaps() {
    capsChanged_ = false;
    int n = 0;
    for (auto& b : bodies)
        n += b->inWorld && b->cap < kNoDepenetrationCap ? 1 : 0;
    solver.cappedBodies = n;
}

void World::BuildBody(BodyRec& b) {
    Rigidbody& rb = *b.rb;
    SceneObject& owner = rb.Owner();
    // Gather in hierarchy order, stopping at descendants with a body of their own.
    std::vector<SceneObject*> stack{&owner};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        if (o != &owner && IsActiveBody(BodyOn(*o))) continue;
        if (!o->ActiveInHierarchy()) continue;
        for (const auto& beh : o->Behaviours()) {
            auto* c = dynamic_cast<Collider*>(beh.get());
            if (!c || !c->rec_) continue;
            ColliderRec* r = c->rec_;
            if (r->body != &b || !r->active || !r->shape) continue;
            (r->trigger ? b.triggers : b.solids).push_back(r);
        }
        const auto& children = o->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }

    btTransform objectFrame = ObjectFrame(owner);
    btTransform toObject = objectFrame.inverse();
    // Shape frames in the object frame, and the centre of mass.
    std::vector<btTransform> frames;
    frames.reserve(b.solids.size());
    btVector3 weighted(0, 0, 0);
    float volume = 0;
    for (ColliderRec* r : b.solids) {
        frames.push_back(toObject * ShapeFrame(*r->collider));
        float v = Volume(*r->shape);
        weighted += frames.back() * LocalCentre(*r->shape) * v;
        volume += v;
    }
    if (rb.autoCenterOfMass_) {
        b.com = volume > 0 ? FromBt(weighted / volume) : Vec3(0);
    } else {
        b.com = rb.centerOfMass_;
    }
    b.builtAutoCenter = rb.autoCenterOfMass_;
    b.builtCenter = rb.centerOfMass_;
    btTransform comShift(btQuaternion::getIdentity(), ToBt(-b.com));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i] = comShift * frames[i];
        b.solids[i]->local = frames[i];
    }

    const btCollisionShape* shape = nullptr;
    b.direct = false;
    if (b.solids.size() == 1) {
        const btTransform& f = frames[0];
        btQuaternion q = f.getRotation();
        b.direct = f.getOrigin().length2() < 1e-12f && std::abs(std::abs(q.w()) - 1) < 1e-7f;
    }
    b.link.collider = b.direct ? b.solids[0] : nullptr;
    if (b.direct) {
        shape = b.solids[0]->shape.get();
    } else if (b.solids.empty()) {
        shape = &emptyShape;
    } else {
        b.compound = std::make_unique<btCompoundShape>(b.solids.size() > 8,
                                                       static_cast<int>(b.solids.size()));
        for (std::size_t i = 0; i < b.solids.size(); ++i)
            b.compound->addChildShape(frames[i], b.solids[i]->shape.get());
        shape = b.compound.get();
    }

    // Inertia per kilogram, each shape carrying its share of the volume.
    btVector3 unit(1, 1, 1);
    if (b.direct) {
        b.solids[0]->shape->calculateLocalInertia(1, unit);
    } else if (volume > 0) {
        btMatrix3x3 sum(0, 0, 0, 0, 0, 0, 0, 0, 0);
        for (std::size_t i = 0; i < b.solids.size(); ++i) {
            float m = Volume(*b.solids[i]->shape) / volume;
            btVector3 li;
            b.solids[i]->shape->calculateLocalInertia(m, li);
            const btMatrix3x3& rot = frames[i].getBasis();
            btMatrix3x3 diag(li.x(), 0, 0, 0, li.y(), 0, 0, 0, li.z());
            btMatrix3x3 inertia = rot * diag * rot.transpose();
            btVector3 d = frames[i].getOrigin();
            float d2 = d.length2();
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    inertia[r][c] += m * ((r == c ? d2 : 0) - d[r] * d[c]);
            }
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    sum[r][c] += inertia[r][c];
            }
        }
        unit = btVector3(sum[0][0], sum[1][1], sum[2][2]);
    }
    for (int i = 0; i < 3; ++i) {
        if (!(unit[i] > 1e-9f)) unit[i] = 1e-9f;
    }
    b.unitInertia = unit;

    btTransform bodyFrame = objectFrame * btTransform(btQuaternion::getIdentity(), ToBt(b.com));
    if (!b.body) {
        btRigidBody::btRigidBodyConstructionInfo info(1, nullptr,
                                                      const_cast<btCollisionShape*>(shape), unit);
        b.body = std::make_unique<btRigidBody>(info);
        b.body->setUserPointer(&b.link);
        b.body->setSleepingThresholds(kSleepLinear, kSleepAngular);
        b.lastGood = bodyFrame;
    } else {
        b.body->setCollisionShape(const_cast<btCollisionShape*>(shape));
    }
    bool kinematic = rb.isKinematic;
    b.link.mobility = kinematic ? Mobility::Kinematic : Mobility::Dynamic;
    b.body->setWorldTransform(bodyFrame);
    b.body->setInterpolationWorldTransform(bodyFrame);
    b.lastGood = bodyFrame;
    b.writtenPosition = owner.GetTransform().Position();
    b.writtenRotation = owner.GetTransform().Rotation();
    RefreshSettings(b, true);
    dynamics.addRigidBody(b.body.get(), static_cast<int>(1u << b.layer),
                          static_cast<int>(layerRows[b.layer]));
    b.inWorld = true;
    b.body->activate(true);
    if (kinematic) b.body->setInterpolationLinearVelocity(btVector3(0, 0, 0));
    for (ColliderRec* r : b.solids)
        r->inWorld = true;
}

bool World::NeedsRebuild(BodyRec& b) {
    const Rigidbody& rb = *b.rb;
    if (rb.isKinematic == (b.link.mobility == Mobility::Kinematic) &&
        rb.autoCenterOfMass_ == b.builtAutoCenter && rb.centerOfMass_ == b.builtCenter) {
        return false;
    }
    b.dirty = true;
    dirty = true;
    return true;
}

// Applies the body's plain settings; structural ones (kinematic, centre of mass) rebuild.
void World::RefreshSettings(BodyRec& b, bool force) {
    Rigidbody& rb = *b.rb;
    BodySettings now;
    now.mass = rb.mass;
    now.drag = rb.drag;
    now.angularDrag = rb.angularDrag;
    now.useGravity = rb.useGravity;
    now.isKinematic = rb.isKinematic;
    bool f[6] = {rb.freezePositionX, rb.freezePositionY, rb.freezePositionZ,
                 rb.freezeRotationX, rb.freezeRotationY, rb.freezeRotationZ};
    std::copy(std::begin(f), std::end(f), now.freeze);
    now.collisionDetection = rb.collisionDetection;
    now.maxDepenetrationVelocity = rb.maxDepenetrationVelocity;
    now.autoCenter = rb.autoCenterOfMass_;
    now.center = rb.centerOfMass_;
    if (!force && now == b.seen) return;
    const std::string path = rb.Owner().Path();
    if (!(now.mass > 0) || !std::isfinite(now.mass)) {
        if (force || now.mass != b.seen.mass)
            Log::Error("Physics: Rigidbody on " + path + ": mass must be above 0; keeping " +
                       std::to_string(b.mass));
    } else {
        b.mass = now.mass;
    }
    b.seen = now;
    btRigidBody& body = *b.body;
    if (now.isKinematic) {
        body.setMassProps(0, btVector3(0, 0, 0));
        body.setCollisionFlags((body.getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                               btCollisionObject::CF_KINEMATIC_OBJECT);
    } else {
        body.setCollisionFlags(body.getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT |
                                                            btCollisionObject::CF_STATIC_OBJECT));
        body.setMassProps(b.mass, b.unitInertia * b.mass);
    }
    body.updateInertiaTensor();
    float drag = std::isfinite(now.drag) ? std::max(0.0f, now.drag) : 0.0f;
    float angularDrag = std::isfinite(now.angularDrag) ? std::max(0.0f, now.angularDrag) : 0.0f;
    body.setDamping(DampingFor(drag, stepSeconds), DampingFor(angularDrag, stepSeconds));
    if (now.useGravity && !now.isKinematic) {
        body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(ToBt(gravity));
    } else {
        body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(btVector3(0, 0, 0));
    }
    body.setLinearFactor(
        btVector3(now.freeze[0] ? 0 : 1, now.freeze[1] ? 0 : 1, now.freeze[2] ? 0 : 1));
    body.setAngularFactor(
        btVector3(now.freeze[3] ? 0 : 1, now.freeze[4] ? 0 : 1, now.freeze[5] ? 0 : 1));
    if (now.collisionDetection != CollisionDetection::Discrete && body.getCollisionShape()) {
        btVector3 lo, hi;
        body.getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
        btVector3 half = (hi - lo) * 0.5f;
        float r = std::max(1e-3f, 0.9f * std::min({half.x(), half.y(), half.z()}));
        body.setCcdMotionThreshold(r);
        body.setCcdSweptSphereRadius(r);
    } else {
        body.setCcdMotionThreshold(0);
        body.setCcdSweptSphereRadius(0);
    }
    float cap = now.maxDepenetrationVelocity >= 0 && std::isfinite(now.maxDepenetrationVelocity)
                    ? now.maxDepenetrationVelocity
                    : kNoDepenetrationCap;
    if (cap != b.cap) capsChanged_ = true;
    b.cap = cap;
}

void World::PlaceStandalone(ColliderRec& r) {
    if (!r.object) {
        r.object = std::make_unique<btCollisionObject>();
        r.object->setUserPointer(&r.link);
    }
    btCollisionObject& o = *r.object;
    o.setCollisionShape(r.shape.get());
    r.link.trigger = r.trigger;
    r.link.body = r.body;
    r.link.mobility = r.body ? r.body->link.mobility : Mobility::Static;
    int flags = btCollisionObject::CF_STATIC_OBJECT;
    if (r.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    o.setCollisionFlags(flags);
    if (r.trigger) {
        o.forceActivationState(DISABLE_DEACTIVATION);
    } else {
        o.forceActivationState(ISLAND_SLEEPING);
    }
    if (r.body && r.body->inWorld) {
        r.local = btTransform(btQuaternion::getIdentity(), ToBt(-r.body->com)) *
                  ObjectFrame(r.body->rb->Owner()).inverse() * ShapeFrame(*r.collider);
        o.setWorldTransform(r.body->body->getWorldTransform() * r.local);
    } else if (r.body) {
        return;  // a trigger of a body that is not in the world
    } else {
        o.setWorldTransform(ShapeFrame(*r.collider));
        r.pose = r.collider->GetTransform().LocalToWorld();
    }
    dynamics.addCollisionObject(&o, static_cast<int>(1u << r.layer),
                                static_cast<int>(layerRows[r.layer]));
    r.objectInWorld = true;
    r.inWorld = true;
}

void World::MoveStandalone(ColliderRec& r) {
    if (!r.objectInWorld || r.body) return;
    const Transform& t = r.collider->GetTransform();
    r.pose = t.LocalToWorld();
    btTransform frame = ShapeFrame(*r.collider);
    if (!IsFinite(frame)) {
        if (!r.badLogged)
            Log::Error("Physics: " + r.collider->Owner().Path() +
                       " has a pose that is not finite; its collider stays where it was");
        r.badLogged = true;
        return;
    }
    btVector3 lo0, hi0, lo1, hi1;
    r.object->getCollisionShape()->getAabb(r.object->getWorldTransform(), lo0, hi0);
    r.object->setWorldTransform(frame);
    dynamics.updateSingleAabb(r.object.get());
    // Bodies asleep against it would not notice the move: wake those near where it was
    // and where it is now.
    r.object->getCollisionShape()->getAabb(frame, lo1, hi1);
    lo0.setMin(lo1);
    hi0.setMax(hi1);
    struct Waker : btBroadphaseAabbCallback {
        bool process(const btBroadphaseProxy* proxy) override {
            auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (o->getInternalType() == btCollisionObject::CO_RIGID_BODY && !o->isStaticObject() &&
                o->getActivationState() == ISLAND_SLEEPING) {
                o->activate(true);
            }
            return true;
        }
    } waker;
    broadphase.aabbTest(lo0, hi0, waker);
}

// ---- joints

void World::BuildJoint(JointRec& j) {
    j.dirty = false;
    RemoveConstraint(j);
    Joint& joint = *j.joint;
    Rigidbody* connected = joint.connectedBody.Get();
    if (connected != j.connected) {
        j.connected = connected;
        j.framesSet = false;
    }
    j.active = joint.IsActiveAndEnabled() && !j.broken;
    j.a = j.b = nullptr;
    if (!j.active) return;
    Rigidbody* own = BodyOn(joint.Owner());
    if (!own || !own->rec_ || own == connected) {
        if (!j.missingBodyLogged) {
            Log::Error("Physics: " + joint.Type().Name() + " on " + joint.Owner().Path() +
                       (own == connected && own ? " is connected to its own body"
                                                : " needs a Rigidbody on its object"));
        }
        j.missingBodyLogged = true;
        return;
    }
    BodyRec* a = own->rec_;
    BodyRec* b = connected ? connected->rec_ : nullptr;
    if (!a->inWorld || (connected && (!b || !b->inWorld))) return;  // waits for its bodies
    j.a = a;
    j.b = b;

    if (!j.framesSet) {
        const Transform& t = joint.GetTransform();
        Vec3 anchorWorld = t.TransformPoint(joint.anchor);
        Vec3 axis(1, 0, 0), swing(0, 1, 0);
        if (auto* h = dynamic_cast<HingeJoint*>(&joint)) axis = h->axis;
        if (auto* c = dynamic_cast<CharacterJoint*>(&joint)) {
            axis = c->axis;
            swing = c->swingAxis;
        }
        // A world frame at the anchor: x along the axis (Bullet's hinge turns about z, so
        // the hinge frame is turned below), y along the swing axis.
        Vec3 x = Normalized(t.TransformDirection(axis));
        if (x == Vec3(0)) x = t.Right();
        Vec3 y = t.TransformDirection(swing);
        y = Normalized(y - x * glm::dot(x, y));
        if (y == Vec3(0)) {
            y = Normalized(glm::cross(x, std::abs(x.y) < 0.9f ? kUp : kRight));
        }
        Vec3 z = glm::cross(x, y);
        btMatrix3x3 basis(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
        if (joint.GetKind() == Joint::Kind::Hinge) {
            // z along the hinge axis.
            basis = btMatrix3x3(y.x, z.x, x.x, y.y, z.y, x.y, y.z, z.z, x.z);
        }
        btTransform world(basis, ToBt(anchorWorld));
        j.frameA = ObjectFrame(a->rb->Owner()).inverse() * world;
        btTransform worldB = world;
        if (!joint.autoConfigureConnectedAnchor) {
            Vec3 p = connected ? connected->GetTransform().TransformPoint(joint.connectedAnchor)
                               : joint.connectedAnchor;
            worldB.setOrigin(ToBt(p));
        }
        j.frameB = b ? ObjectFrame(b->rb->Owner()).inverse() * worldB : worldB;
        if (joint.autoConfigureConnectedAnchor) {
            joint.connectedAnchor =
                connected ? connected->GetTransform().InverseTransformPoint(anchorWorld)
                          : anchorWorld;
        }
        j.framesSet = true;
    }
    if (joint.GetKind() == Joint::Kind::Spring) {
        if (!joint.enableCollision && b) {
            a->body->setIgnoreCollisionCheck(b->body.get(), true);
            b->body->setIgnoreCollisionCheck(a->body.get(), true);
        }
        return;  // springs push with forces each step
    }
    btTransform comA = btTransform(btQuaternion::getIdentity(), ToBt(a->com)).inverse() * j.frameA;
    btTransform comB =
        b ? btTransform(btQuaternion::getIdentity(), ToBt(b->com)).inverse() * j.frameB : j.frameB;
    btRigidBody& bodyB = b ? *b->body : btTypedConstraint::getFixedBody();
    j.constraint = MakeConstraint(joint, *a->body, bodyB, comA, comB);
    if (!j.constraint) return;
    ApplyJointSettings(joint, *j.constraint);
    j.settingsHash = JointSettingsHash(joint);
    if (std::isfinite(joint.breakForce) || std::isfinite(joint.breakTorque)) {
        j.constraint->enableFeedback(true);
        j.constraint->setJointFeedback(&j.feedback);
    }
    dynamics.addConstraint(j.constraint.get(), !joint.enableCollision);
    a->body->activate(true);
    if (b) b->body->activate(true);
}

void World::ApplySprings(float seconds) {
    (void)seconds;
    for (auto& up : joints) {
        JointRec& j = *up;
        if (!j.joint || !j.active || !j.a || j.joint->GetKind() != Joint::Kind::Spring) continue;
        auto& s = static_cast<SpringJoint&>(*j.joint);
        btRigidBody& a = *j.a->body;
        btTransform objA = a.getWorldTransform() *
                           btTransform(btQuaternion::getIdentity(), ToBt(j.a->com)).inverse();
        btVector3 pa = objA * j.frameA.getOrigin();
        btVector3 pb = j.frameB.getOrigin();
        btVector3 vb(0, 0, 0);
        if (j.b) {
            btRigidBody& b = *j.b->body;
            btTransform objB = b.getWorldTransform() *
                               btTransform(btQuaternion::getIdentity(), ToBt(j.b->com)).inverse();
            pb = objB * j.frameB.getOrigin();
            vb = b.getVelocityInLocalPoint(pb - b.getCenterOfMassPosition());
        }
        btVector3 d = pb - pa;
        float len = d.length();
        float stretch = 0;
        if (len > s.maxDistance) {
            stretch = len - s.maxDistance;
        } else if (len < s.minDistance) {
            stretch = len - s.minDistance;
        }
        if (stretch == 0 || len < 1e-6f) continue;
        btVector3 dir = d / len;
        btVector3 va = a.getVelocityInLocalPoint(pa - a.getCenterOfMassPosition());
        float closing = (vb - va).dot(dir);
        float magnitude = s.spring * stretch + s.damper * closing;
        if (!std::isfinite(magnitude)) continue;
        btVector3 f = dir * magnitude;
        if (std::abs(magnitude) > j.joint->breakForce) {
            j.broken = true;
            j.active = false;
            breaks_.push_back({Ref<Joint>(j.joint), std::abs(magnitude)});
            continue;
        }
        a.applyForce(f, pa - a.getCenterOfMassPosition());
        a.activate();
        if (j.b) {
            btRigidBody& b = *j.b->body;
            b.applyForce(-f, pb - b.getCenterOfMassPosition());
            b.activate();
        }
    }
}

void World::CheckJoints(float seconds) {
    (void)seconds;
    for (auto& up : joints) {
        JointRec& j = *up;
        if (!j.constraint || !j.joint || !j.constraint->needsFeedback()) continue;
        float force = j.feedback.m_appliedForceBodyA.length();
        float torque = j.feedback.m_appliedTorqueBodyA.length();
        if (force > j.joint->breakForce || torque > j.joint->breakTorque) {
            RemoveConstraint(j);
            j.broken = true;
            j.active = false;
            if (j.a && j.a->body) j.a->body->activate(true);
            if (j.b && j.b->body) j.b->body->activate(true);
            breaks_.push_back({Ref<Joint>(j.joint), force});
        }
    }
}

// ---- the step

void World::SyncTransforms() {
    Ensure();
    for (auto& up : colliders) {
        ColliderRec& r = *up;
        if (!r.objectInWorld) continue;
        if (r.body) {
            if (r.body->inWorld)
                r.object->setWorldTransform(r.body->body->getWorldTransform() * r.local);
            continue;
        }
        if (r.collider && r.collider->GetTransform().LocalToWorld() != r.pose) MoveStandalone(r);
    }
    for (auto& up : bodies) {
        BodyRec& b = *up;
        if (!b.inWorld || b.link.mobility != Mobility::Kinematic) continue;
        const Transform& t = b.rb->GetTransform();
        if (t.Position() == b.writtenPosition && t.Rotation() == b.writtenRotation) continue;
        btTransform frame =
            ObjectFrame(b.rb->Owner()) * btTransform(btQuaternion::getIdentity(), ToBt(b.com));
        if (!IsFinite(frame)) continue;
        b.writtenPosition = t.Position();
        b.writtenRotation = t.Rotation();
        b.body->setWorldTransform(frame);
        b.body->activate(true);
    }
}

void World::SyncBodiesBeforeStep(float seconds) {
    for (auto& up : bodies) {
        BodyRec& b = *up;
        if (!b.inWorld) continue;
        RefreshSettings(b, false);
        btRigidBody& body = *b.body;
        const Transform& t = b.rb->GetTransform();
        bool moved = t.Position() != b.writtenPosition || t.Rotation() != b.writtenRotation;
        if (b.link.mobility == Mobility::Kinematic) {
            // Moved by SyncTransforms; Bullet measures the move from its last saved pose.
            b.preVelocity = FromBt(body.getWorldTransform().getOrigin() -
                                   body.getInterpolationWorldTransform().getOrigin()) /
                            seconds;
        } else {
            if (moved) {
                btTransform frame = ObjectFrame(b.rb->Owner()) *
                                    btTransform(btQuaternion::getIdentity(), ToBt(b.com));
                if (IsFinite(frame)) {
                    body.setWorldTransform(frame);
                    body.setInterpolationWorldTransform(frame);
                    b.lastGood = frame;
                    body.activate(true);
                    b.writtenPosition = t.Position();
                    b.writtenRotation = t.Rotation();
                } else {
                    Log::Error("Physics: " + b.rb->Owner().Path() +
                               " was moved to a pose that is not finite; put back");
                    btTransform obj =
                        body.getWorldTransform() *
                        btTransform(btQuaternion::getIdentity(), ToBt(b.com)).inverse();
                    b.rb->GetTransform().SetPose(FromBt(obj.getOrigin()),
                                                 FromBt(obj.getRotation()));
                    b.writtenPosition = t.Position();
                    b.writtenRotation = t.Rotation();
                }
            }
            b.preVelocity = FromBt(body.getLinearVelocity());
        }
        for (ColliderRec* r : b.triggers) {
            if (r->objectInWorld) r->object->setWorldTransform(body.getWorldTransform() * r->local);
        }
    }
}

void World::AfterStep() {
    for (auto& up : bodies) {
        BodyRec& b = *up;
        if (!b.inWorld || b.link.mobility != Mobility::Dynamic) continue;
        btRigidBody& body = *b.body;
        // Bullet takes a body whose box overflows out of the simulation; that is a blow-up too.
        if (body.getActivationState() == ISLAND_SLEEPING) continue;
        const btTransform& t = body.getWorldTransform();
        if (!IsFinite(t) || !IsFinite(body.getLinearVelocity()) ||
            !IsFinite(body.getAngularVelocity())) {
            Log::Error("Physics: " + b.rb->Owner().Path() +
                       " left the world of finite numbers; put back at its last good pose");
            body.setWorldTransform(b.lastGood);
            body.setInterpolationWorldTransform(b.lastGood);
            body.setLinearVelocity(btVector3(0, 0, 0));
            body.setAngularVelocity(btVector3(0, 0, 0));
            body.clearForces();
            body.forceActivationState(ACTIVE_TAG);
            body.activate(true);
        } else {
            b.lastGood = t;
        }
        btTransform obj = body.getWorldTransform();
        if (b.com != Vec3(0)) obj = obj * btTransform(btQuaternion::getIdentity(), ToBt(-b.com));
        Transform& tr = b.rb->GetTransform();
        tr.SetPose(FromBt(obj.getOrigin()), FromBt(obj.getRotation()));
        b.writtenPosition = tr.Position();
        b.writtenRotation = tr.Rotation();
        for (ColliderRec* r : b.triggers) {
            if (r->objectInWorld) r->object->setWorldTransform(body.getWorldTransform() * r->local);
        }
    }
}

void World::Step(float seconds) {
    if (!(seconds > 0)) return;
    if (seconds != stepSeconds) {
        stepSeconds = seconds;
        for (auto& b : bodies) {
            if (b->inWorld) RefreshSettings(*b, true);
        }
    }
    if (Poll()) dirty = true;
    Ensure();
    SyncTransforms();
    if (capsChanged_) CountCaps();
    SyncBodiesBeforeStep(seconds);
    ApplySprings(seconds);
    for (auto& up : joints) {
        JointRec& j = *up;
        if (j.constraint && j.joint) {
            std::uint64_t h = JointSettingsHash(*j.joint);
            if (h != j.settingsHash) {
                ApplyJointSettings(*j.joint, *j.constraint);
                j.settingsHash = h;
                if (j.a) j.a->body->activate(true);
            }
        }
    }
    dynamics.stepSimulation(seconds, 0, seconds);
    AfterStep();
    CheckJoints(seconds);
    CollectContacts();
}

// ---- contacts and triggers

void World::CollectContacts() {
    events_.clear();
    recordsUsed_ = 0;
    const std::uint64_t step = collections_ + 1;
    int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        int points = m->getNumContacts();
        if (points == 0) continue;
        // Two sides asleep cannot have changed; their pairs stand (see Frozen).
        if (!m->getBody0()->isActive() && !m->getBody1()->isActive()) continue;
        const Link* l0 = LinkOf(m->getBody0());
        const Link* l1 = LinkOf(m->getBody1());
        if (!l0 || !l1) continue;
        bool trigger = l0->trigger || l1->trigger;
        float threshold = trigger ? 0.0f : kContactOffset;
        ColliderRec* c0 = nullptr;
        ColliderRec* c1 = nullptr;
        for (int p = 0; p < points; ++p) {
            const btManifoldPoint& pt = m->getContactPoint(p);
            if (pt.getDistance() > threshold) continue;
            c0 = ColliderOf(m->getBody0(), pt.m_index0);
            c1 = ColliderOf(m->getBody1(), pt.m_index1);
            break;
        }
        if (c0 && c1 && c0 != c1) {
            // The pair lives with the side that has a body (the older one of two bodies).
            bool keep0 = (l0->mobility != Mobility::Static) != (l1->mobility != Mobility::Static)
                             ? l0->mobility != Mobility::Static
                             : c0->id < c1->id;
            ColliderRec* owner = keep0 ? c0 : c1;
            ColliderRec* other = keep0 ? c1 : c0;
            ColliderRec::Partner* found = nullptr;
            for (ColliderRec::Partner& p : owner->partners) {
                if (p.other == other) {
                    found = &p;
                    break;
                }
            }
            bool begins = !found || found->step + 1 < step || found->trigger != trigger;
            if (found && found->trigger != trigger && found->step + 1 == step) {
                // Switched between trigger and solid: the old kind ends first.
                EventKind end = found->trigger ? EventKind::TriggerExit : EventKind::ContactEnd;
                Event ea{end, owner, other, -1}, eb{end, other, owner, -1};
                if (end == EventKind::ContactEnd) {
                    AddRecord(ea, nullptr, false);
                    AddRecord(eb, nullptr, false);
                }
                events_.push_back(ea);
                events_.push_back(eb);
            }
            if (!found) {
                owner->partners.push_back({other, step, trigger});
            } else if (found->step == step) {
                begins = false;  // a second manifold of a pair already seen this step
            } else {
                if (!begins && trigger) {
                    events_.push_back({EventKind::TriggerStay, c0, c1, -1});
                    events_.push_back({EventKind::TriggerStay, c1, c0, -1});
                }
                found->step = step;
                found->trigger = trigger;
            }
            if (begins) {
                if (trigger) {
                    events_.push_back({EventKind::TriggerEnter, c0, c1, -1});
                    events_.push_back({EventKind::TriggerEnter, c1, c0, -1});
                } else {
                    Event e0{EventKind::ContactBegin, c0, c1, -1};
                    AddRecord(e0, m, true);
                    events_.push_back(e0);
                    Event e1{EventKind::ContactBegin, c1, c0, -1};
                    AddRecord(e1, m, false);
                    events_.push_back(e1);
                }
            }
        }
        // Nothing pushes a trigger's points apart, so Bullet would keep them as they drift
        // out of date; the next step finds the overlap afresh.
        if (trigger) m->clearManifold();
    }
    // Pairs not seen this step have ended.
    for (auto& up : colliders)
        EndPairs(*up, step);
    for (auto& up : deadColliders)
        EndPairs(*up, step);
    collections_ = step;
}

namespace {

// Whether Bullet skipped the pair this step because both sides sleep (static colliders
// count as asleep; triggers never sleep).
bool Asleep(const ColliderRec& r) {
    if (!r.inWorld || !r.collider) return false;
    if (r.objectInWorld) return !r.object->isActive();
    return r.body && r.body->inWorld && !r.body->body->isActive();
}

}  // namespace

bool World::Frozen(const ColliderRec& a, const ColliderRec& b) {
    return Asleep(a) && Asleep(b);
}

void World::EndPairs(ColliderRec& owner, std::uint64_t step) {
    if (owner.partners.empty()) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < owner.partners.size(); ++i) {
        ColliderRec::Partner p = owner.partners[i];
        if (p.step == step || Frozen(owner, *p.other)) {
            owner.partners[kept++] = p;
            continue;
        }
        EventKind kind = p.trigger ? EventKind::TriggerExit : EventKind::ContactEnd;
        Event ea{kind, &owner, p.other, -1}, eb{kind, p.other, &owner, -1};
        if (!p.trigger) {
            AddRecord(ea, nullptr, false);
            AddRecord(eb, nullptr, false);
        }
        events_.push_back(ea);
        events_.push_back(eb);
    }
    owner.partners.resize(kept);
}

void World::AddRecord(Event& e, const btPersistentManifold* m, bool selfIsBody0) {
    if (recordsUsed_ == records_.size()) records_.emplace_back();
    e.record = static_cast<int>(recordsUsed_);
    CollisionRecord& rec = records_[recordsUsed_++];
    rec.contacts.clear();
    ColliderRec* self = e.self;
    ColliderRec* other = e.other;
    rec.collider = Ref<Collider>(other->collider);
    auto velocity = [](const ColliderRec* r) { return r->body ? r->body->preVelocity : Vec3(0); };
    rec.relativeVelocity = velocity(other) - velocity(self);
    if (!m || !self->collider || !other->collider) return;
    Ref<Collider> selfRef(self->collider);
    for (int k = 0; k < m->getNumContacts(); ++k) {
        const btManifoldPoint& pt = m->getContactPoint(k);
        if (pt.getDistance() > kContactOffset) continue;
        ContactPoint cp;
        cp.point = FromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f);
        Vec3 normal = FromBt(pt.m_normalWorldOnB);  // from body 1 towards body 0
        cp.normal = selfIsBody0 ? normal : -normal;
        cp.thisCollider = selfRef;
        cp.otherCollider = rec.collider;
        rec.contacts.push_back(std::move(cp));
    }
}

void World::DeliverEvents() {
    for (std::size_t i = 0; i < events_.size(); ++i) {
        const Event e = events_[i];
        Collider* self = e.self->collider;
        if (!self || !self->IsAlive()) continue;
        Collider* other = e.other->collider;
        bool otherAlive = other && other->IsAlive();
        bool ending = e.kind == EventKind::ContactEnd || e.kind == EventKind::TriggerExit;
        if (!otherAlive && !ending) continue;
        BodyRec* body = e.self->body;
        Rigidbody* rb = body && body->rb && body->rb->IsAlive() ? body->rb : nullptr;
        SceneObject* target = rb ? &rb->Owner() : &self->Owner();
        switch (e.kind) {
            case EventKind::ContactBegin:
                Send(target, events::ContactBegin, records_[e.record]);
                break;
            case EventKind::ContactEnd:
                Send(target, events::ContactEnd, records_[e.record]);
                break;
            case EventKind::TriggerEnter:
                Send(target, events::TriggerEnter, Ref<Collider>(otherAlive ? other : nullptr));
                break;
            case EventKind::TriggerStay:
                Send(target, events::TriggerStay, Ref<Collider>(other));
                break;
            case EventKind::TriggerExit:
                Send(target, events::TriggerExit, Ref<Collider>(otherAlive ? other : nullptr));
                break;
        }
    }
    events_.clear();
    if (!breaks_.empty()) {
        std::vector<JointBreakEvent> breaks;
        breaks.swap(breaks_);
        for (JointBreakEvent& b : breaks) {
            Joint* joint = b.joint.Get();
            if (!joint) continue;
            Send(joint->Owner(), events::JointBreak, b.force);
            if (Joint* still = b.joint.Get()) scene.Destroy(*still);
        }
    }
    FreeGraveyard();
}

void World::FreeGraveyard() {
    auto old = [this](const auto& r) { return r->leftAt < collections_; };
    if (!deadColliders.empty()) {
        deadColliders.erase(std::remove_if(deadColliders.begin(), deadColliders.end(), old),
                            deadColliders.end());
    }
    if (!deadBodies.empty()) {
        deadBodies.erase(std::remove_if(deadBodies.begin(), deadBodies.end(), old),
                         deadBodies.end());
    }
}

}  // namespace physics_detail

// ---- the face

using namespace physics_detail;

bool Intersects(const Bounds& a, const Bounds& b) {
    Vec3 d = glm::abs(a.center - b.center);
    Vec3 e = a.extents + b.extents;
    return d.x <= e.x && d.y <= e.y && d.z <= e.z;
}

PhysicsWorld::PhysicsWorld(Scene& scene) : world_(std::make_unique<World>(scene)) {
    World* w = world_.get();
    scene.AddStage(Scene::Stage::PhysicsStep, [w](float seconds) { w->Step(seconds); });
    scene.AddStage(Scene::Stage::PhysicsEvents, [w](float) { w->DeliverEvents(); });
}

PhysicsWorld::~PhysicsWorld() = default;

Vec3 PhysicsWorld::Gravity() const {
    return world_->gravity;
}

void PhysicsWorld::SetGravity(Vec3 gravity) {
    if (!IsFinite(gravity)) {
        Log::Error("Physics: gravity must be finite; keeping the old one");
        return;
    }
    world_->gravity = gravity;
    world_->dynamics.setGravity(ToBt(gravity));
    for (auto& b : world_->bodies) {
        if (b->inWorld) b->body->activate(true);
    }
}

void PhysicsWorld::SetLayerCollision(int a, int b, bool collide) {
    if (a < 0 || b < 0 || a >= Scene::kLayerCount || b >= Scene::kLayerCount) {
        Log::Error("Physics: layer pair " + std::to_string(a) + ", " + std::to_string(b) +
                   " out of range");
        return;
    }
    World& w = *world_;
    if (LayerCollision(a, b) == collide) return;
    auto set = [&](int row, int bit) {
        if (collide) {
            w.layerRows[row] |= 1u << bit;
        } else {
            w.layerRows[row] &= ~(1u << bit);
        }
    };
    set(a, b);
    set(b, a);
    // Every object goes back in with its new mask.
    for (auto& r : w.colliders)
        r->dirty = true;
    for (auto& b2 : w.bodies)
        b2->dirty = true;
    w.dirty = true;
}

bool PhysicsWorld::LayerCollision(int a, int b) const {
    if (a < 0 || b < 0 || a >= Scene::kLayerCount || b >= Scene::kLayerCount) return false;
    return (world_->layerRows[a] >> b) & 1u;
}

void PhysicsWorld::SyncTransforms() {
    world_->SyncTransforms();
}

std::size_t PhysicsWorld::BodyCount() {
    world_->Ensure();
    std::size_t n = 0;
    for (auto& b : world_->bodies)
        n += b->inWorld ? 1 : 0;
    return n;
}

std::size_t PhysicsWorld::ColliderCount() {
    world_->Ensure();
    std::size_t n = 0;
    for (auto& r : world_->colliders)
        n += r->inWorld ? 1 : 0;
    return n;
}

}  // namespace tf
