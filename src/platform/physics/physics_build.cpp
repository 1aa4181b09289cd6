// Building the Bullet side of colliders and bodies: shapes, compound bodies with their
// mass and inertia, body settings, and colliders that stand on their own.
#include <algorithm>
#include <cmath>

#include "platform/physics/physics_internal.h"
#include "platform/scene/log.h"

namespace tf::physics_detail {

namespace {

// Turns collider and rigidbody settings into Bullet objects. BuildShape makes one collider's shape
// and fills its record; BuildBody then joins the solid shapes of a body into one Bullet shape,
// works out centre of mass and inertia, and adds the body. PlaceStandalone adds the colliders that
// are not fused into a body, namely static ones and triggers. RefreshSettings applies settings
// that need no rebuild, while NeedsRebuild marks the body when others changed. Shapes must exist
// before BuildBody runs, and a body must be in the world before its triggers are placed, since
// they take their pose from it.
bool IsActiveBody(const Rigidbody* rb) {
    return rb && rb->IsActiveAndEnabled();
}

// The volume serves as a weight when mass is shared among the shapes of a body, as if all had the
// same density. Shapes without a formula here, such as convex hulls, count as their bounding box.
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
            // getHalfHeight covers only the cylinder, so the two caps are added as one sphere:
            // radius 0.5 and half height 0.5 give 0.785 + 0.524 = 1.309.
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

// Boxes, spheres and capsules are centred on their own origin. A hull keeps the mesh's coordinates
// and may lie well off it, so the middle of its bounds is used.
btVector3 LocalCentre(const btCollisionShape& s) {
    if (s.getShapeType() == BOX_SHAPE_PROXYTYPE || s.getShapeType() == SPHERE_SHAPE_PROXYTYPE ||
        s.getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
        return btVector3(0, 0, 0);
    }
    btVector3 lo, hi;
    s.getAabb(btTransform::getIdentity(), lo, hi);
    return (lo + hi) * 0.5f;
}

// Damping per second that makes Bullet's v *= (1 - d)^dt equal v *= 1 / (1 + drag dt).
float DampingFor(float drag, float dt) {
    // Written as negated comparisons so that NaN also ends up as no damping.
    if (!(drag > 0) || !(dt > 0)) return 0;
    float perStep = 1.0f / (1.0f + drag * dt);
    // With drag 1 and dt 0.02, perStep is 1 / 1.02 = 0.9804, and raised to the power 50 it is
    // about 0.371, so d is about 0.629. Bullet's (1 - d)^0.02 then gives 0.9804 again.
    return Clamp(1.0f - std::pow(perStep, 1.0f / dt), 0.0f, 1.0f);
}

}  // namespace

// Returns false with r.shape empty when the collider has no usable shape. The inputs are recorded
// before any check, so the record tells what the last attempt was made from even if it failed.
bool World::BuildShape(ColliderRec& r, bool forBody) {
    Collider& c = *r.collider;
    const SceneObject& o = c.Owner();
    ColliderShape spec = c.Shape();
    // The sign of the scale makes no difference to boxes, spheres and capsules, which are
    // symmetric; the mesh case reads the signed scale again.
    Vec3 scale = glm::abs(o.GetTransform().LossyScale());
    const Mesh* mesh = c.ShapeMesh();
    r.spec = spec;
    r.scale = scale;
    r.scaleKey = ScaleKey(o.GetTransform());
    r.mesh = mesh;
    r.builtForBody = forBody;
    // Order matters: a triangle mesh shape points into the triangle array, which points into the
    // vertex and index vectors, so users go before what they use.
    r.shape.reset();
    r.triangles.reset();
    r.vertices.clear();
    r.indices.clear();

    // Logs once per record, not on each rebuild, for as long as badLogged stays set. The flag is
    // shared with the concave mesh message and with MoveStandalone.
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
            // Half extents have a floor, so a flat box still has some thickness: size (1, 2, 0) at
            // scale 2 gives (1, 2, 0.0001).
            Vec3 h = glm::max(glm::abs(spec.size) * scale * 0.5f, Vec3(kMin));
            auto box = std::make_unique<btBoxShape>(ToBt(h));
            // Bullet keeps the margin inside the box's outer size, so it has to shrink with thin
            // boxes: a smallest half extent of 0.05 gets a margin of 0.01, and from 0.2 upwards it
            // stays at 0.04.
            box->setMargin(std::min(0.04f, 0.2f * std::min({h.x, h.y, h.z})));
            r.shape = std::move(box);
            break;
        }
        case ColliderShape::Kind::Sphere: {
            // A sphere cannot be stretched, so the largest axis scale wins: radius 0.5 at scale
            // (1, 3, 2) becomes 1.5.
            float s = std::max({scale.x, scale.y, scale.z});
            r.shape = std::make_unique<btSphereShape>(std::max(kMin, std::abs(spec.radius) * s));
            break;
        }
        case ColliderShape::Kind::Capsule: {
            // A direction other than 0, 1 or 2 falls back to the y axis.
            int axis = spec.direction >= 0 && spec.direction <= 2 ? spec.direction : 1;
            float radial = 0;
            for (int i = 0; i < 3; ++i) {
                if (i != axis) radial = std::max(radial, scale[i]);
            }
            float radius = std::max(kMin, std::abs(spec.radius) * radial);
            // The height setting includes both caps while Bullet wants only the part between them:
            // height 2 with radius 0.5 gives length 1. A height below two radii gives 0, which is
            // a plain sphere.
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
            // The signed scale keeps a mirrored object's mesh mirrored.
            Vec3 signedScale = o.GetTransform().LossyScale();
            // Bullet's triangle mesh shape is meant for geometry that does not move and has no
            // usable inertia, so inside a body even a concave mesh becomes a hull.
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
                // The points were added with false, which skips updating the bounds for each one,
                // so the bounds must be computed here once.
                shape->recalcLocalAabb();
                shape->optimizeConvexHull();
                shape->setMargin(0.01f);
                r.shape = std::move(shape);
            } else {
                for (const Vec3& p : mesh->positions)
                    r.vertices.push_back(ToBt(p * signedScale));
                std::size_t n = r.vertices.size();
                for (const SubMesh& sm : mesh->submeshes) {
                    // Leftover indices that do not fill a triangle are dropped, and so are
                    // triangles that name a vertex past the end, because Bullet reads the vertices
                    // without checking.
                    for (std::size_t i = 0; i + 2 < sm.indices.size(); i += 3) {
                        if (sm.indices[i] >= n || sm.indices[i + 1] >= n || sm.indices[i + 2] >= n)
                            continue;
                        for (int k = 0; k < 3; ++k)
                            r.indices.push_back(static_cast<int>(sm.indices[i + k]));
                    }
                }
                if (r.indices.empty()) return bad("mesh has no triangles to collide with");
                // The array only points at r.vertices and r.indices; neither vector may change or
                // reallocate while the shape is alive.
                r.triangles = std::make_unique<btTriangleIndexVertexArray>(
                    static_cast<int>(r.indices.size() / 3), r.indices.data(), 3 * sizeof(int),
                    static_cast<int>(n), &r.vertices[0][0], sizeof(btVector3));
                r.shape = std::make_unique<btBvhTriangleMeshShape>(r.triangles.get(), true);
            }
            break;
        }
    }
    // The shape leads back to its record by address, so the record must not move while the shape
    // exists.
    r.shape->setUserPointer(&r);
    return true;
}

// Expects the body to be out of the world and both collider lists to be empty, since it appends to
// them and adds the body unconditionally. Each collider's record must already name this body and
// hold its shape.
void World::BuildBody(BodyRec& b) {
    Rigidbody& rb = *b.rb;
    SceneObject& owner = rb.Owner();
    // Gather in hierarchy order, stopping at descendants with a body of their own.
    std::vector<SceneObject*> stack{&owner};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        // A descendant with an active body keeps its whole subtree. One whose body is switched off
        // is walked through like any other object.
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
        // Pushed in reverse so that the first child is popped first, which keeps solids and
        // triggers in hierarchy order.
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
        // Volume-weighted average of the shape centres: volume 1 at x = 0 and volume 3 at x = 4
        // put the centre of mass at x = 3. Triggers have no part in it.
        weighted += frames.back() * LocalCentre(*r->shape) * v;
        volume += v;
    }
    if (rb.autoCenterOfMass_) {
        // With no solid volume the centre of mass is the object's own origin.
        b.com = volume > 0 ? FromBt(weighted / volume) : Vec3(0);
    } else {
        b.com = rb.centerOfMass_;
    }
    // NeedsRebuild compares against these two values to see whether the centre of mass setting has
    // changed since.
    b.builtAutoCenter = rb.autoCenterOfMass_;
    b.builtCenter = rb.centerOfMass_;
    // Bullet takes a body's origin as its centre of mass, so every shape is shifted back by it.
    // With com (0, 1, 0), a shape at (0, 1, 0) ends up at the origin.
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
        // A lone shape that sits unrotated on the centre of mass needs no compound around it. The
        // inner abs on w is there because q and -q are the same rotation.
        b.direct = f.getOrigin().length2() < 1e-12f && std::abs(std::abs(q.w()) - 1) < 1e-7f;
    }
    // Only a direct body can name its collider here; in a compound the collider depends on which
    // child shape is meant.
    b.link.collider = b.direct ? b.solids[0] : nullptr;
    if (b.direct) {
        shape = b.solids[0]->shape.get();
    } else if (b.solids.empty()) {
        // Bullet needs some shape even for a body without solids, so such bodies share the world's
        // empty one.
        shape = &emptyShape;
    } else {
        // Above 8 children the compound gets a bounding volume tree, so that not every child has
        // to be tested in turn.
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
            // Turns the shape's own inertia from its local axes into the body's axes before the
            // offset is added.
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
        // Bullet stores inertia as three values along the body's axes, so only the diagonal is
        // carried over.
        unit = btVector3(sum[0][0], sum[1][1], sum[2][2]);
    }
    for (int i = 0; i < 3; ++i) {
        // Bullet reads an inertia of 0 as infinite, and the body could then not turn about that
        // axis. The negated test catches NaN as well.
        if (!(unit[i] > 1e-9f)) unit[i] = 1e-9f;
    }
    b.unitInertia = unit;

    btTransform bodyFrame = objectFrame * btTransform(btQuaternion::getIdentity(), ToBt(b.com));
    if (!b.body) {
        // Mass 1 is provisional; the forced RefreshSettings below sets the real mass and inertia.
        btRigidBody::btRigidBodyConstructionInfo info(1, nullptr,
                                                      const_cast<btCollisionShape*>(shape), unit);
        b.body = std::make_unique<btRigidBody>(info);
        b.body->setUserPointer(&b.link);
        b.body->setSleepingThresholds(kSleepLinear, kSleepAngular);
        b.lastGood = bodyFrame;
    } else {
        // A body that already exists is kept and only changes shape, so its velocities survive a
        // rebuild.
        b.body->setCollisionShape(const_cast<btCollisionShape*>(shape));
    }
    bool kinematic = rb.isKinematic;
    b.link.mobility = kinematic ? Mobility::Kinematic : Mobility::Dynamic;
    b.body->setWorldTransform(bodyFrame);
    b.body->setInterpolationWorldTransform(bodyFrame);
    b.lastGood = bodyFrame;
    b.writtenPosition = owner.GetTransform().Position();
    b.writtenRotation = owner.GetTransform().Rotation();
    // Must come before addRigidBody, which looks at the static and kinematic flags and at the
    // gravity flag to decide how to file the body and whether to give it the world's gravity.
    // Forced, because the inertia may be new although no setting changed.
    RefreshSettings(b, true);
    // The group is the bit of the body's own layer and the mask is that layer's row of the matrix.
    // Both are fixed at this call, so a new layer or row means adding the body again.
    dynamics.addRigidBody(b.body.get(), static_cast<int>(1u << b.layer),
                          static_cast<int>(layerRows[b.layer]));
    b.inWorld = true;
    b.body->activate(true);
    if (kinematic) b.body->setInterpolationLinearVelocity(btVector3(0, 0, 0));
    // Solids enter the world with their body; triggers get their own object in PlaceStandalone.
    for (ColliderRec* r : b.solids)
        r->inWorld = true;
}

// Checks the settings that shape frames, inertia or mobility were built from. On a difference it
// marks both the body and the world dirty, and leaves the rebuilding to later.
bool World::NeedsRebuild(BodyRec& b) {
    const Rigidbody& rb = *b.rb;
    if (rb.isKinematic.Get() == (b.link.mobility == Mobility::Kinematic) &&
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
    // Nothing to do while the settings equal those applied last, unless the caller forces it after
    // a rebuild.
    if (!force && now == b.seen) return;
    const std::string path = rb.Owner().Path();
    // An unusable mass leaves the last good one in force. It is reported when it changes or on a
    // forced call, not each time some other setting changes.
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
        // Setting mass 0 makes Bullet flag the body as static, so that flag has to be cleared
        // after setMassProps and not before.
        body.setCollisionFlags((body.getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                               btCollisionObject::CF_KINEMATIC_OBJECT);
    } else {
        body.setCollisionFlags(body.getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT |
                                                            btCollisionObject::CF_STATIC_OBJECT));
        // Inertia is stored per kilogram, so a new mass only scales it and needs no rebuild.
        body.setMassProps(b.mass, b.unitInertia * b.mass);
    }
    body.updateInertiaTensor();
    float drag = std::isfinite(now.drag) ? std::max(0.0f, now.drag) : 0.0f;
    float angularDrag = std::isfinite(now.angularDrag) ? std::max(0.0f, now.angularDrag) : 0.0f;
    // The conversion depends on stepSeconds, so damping set here is right only for that step
    // length.
    body.setDamping(DampingFor(drag, stepSeconds), DampingFor(angularDrag, stepSeconds));
    if (now.useGravity && !now.isKinematic) {
        // The flag decides whether the world's gravity may overwrite the body's own; without it, a
        // body with useGravity off would start to fall when the world's gravity is set.
        body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(ToBt(gravity));
    } else {
        body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(btVector3(0, 0, 0));
    }
    // A factor of 0 cancels the effect of forces and impulses along a frozen axis, and 1 leaves
    // the axis free.
    body.setLinearFactor(
        btVector3(now.freeze[0] ? 0 : 1, now.freeze[1] ? 0 : 1, now.freeze[2] ? 0 : 1));
    body.setAngularFactor(
        btVector3(now.freeze[3] ? 0 : 1, now.freeze[4] ? 0 : 1, now.freeze[5] ? 0 : 1));
    if (now.collisionDetection != CollisionDetection::Discrete && body.getCollisionShape()) {
        btVector3 lo, hi;
        body.getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
        btVector3 half = (hi - lo) * 0.5f;
        // Bullet sweeps a sphere of this radius once a step's motion exceeds the same length. At
        // 0.9 of the smallest half extent it stays within the shape's bounds: half extents (1, 1,
        // 0.1) give 0.09.
        float r = std::max(1e-3f, 0.9f * std::min({half.x(), half.y(), half.z()}));
        body.setCcdMotionThreshold(r);
        body.setCcdSweptSphereRadius(r);
    } else {
        // A threshold of 0 turns the sweep off, which matters when a body goes back to Discrete.
        body.setCcdMotionThreshold(0);
        body.setCcdSweptSphereRadius(0);
    }
    // A negative, infinite or NaN setting means no cap.
    float cap = now.maxDepenetrationVelocity >= 0 && std::isfinite(now.maxDepenetrationVelocity)
                    ? now.maxDepenetrationVelocity
                    : kNoDepenetrationCap;
    if (cap != b.cap) capsChanged_ = true;
    b.cap = cap;
}

// Handles static colliders and also triggers that belong to a body. The shape must already be
// built and the object out of the world; the Bullet object itself is made once and used again.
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
    // Bullet skips a pair when both sides are inactive, so a trigger stays awake to keep noticing
    // sleeping bodies, while a static collider sleeps and lets bodies at rest on it stay cheap.
    // The forced call is needed because the plain setter will not leave DISABLE_DEACTIVATION, as
    // when a trigger becomes solid.
    if (r.trigger) {
        o.forceActivationState(DISABLE_DEACTIVATION);
    } else {
        o.forceActivationState(ISLAND_SLEEPING);
    }
    if (r.body && r.body->inWorld) {
        // The pose relative to the body's centre of mass, the same frame BuildBody uses for
        // solids, so multiplying by the body's world transform gives the trigger's world pose.
        r.local = btTransform(btQuaternion::getIdentity(), ToBt(-r.body->com)) *
                  ObjectFrame(r.body->rb->Owner()).inverse() * ShapeFrame(*r.collider);
        o.setWorldTransform(r.body->body->getWorldTransform() * r.local);
    } else if (r.body) {
        return;  // a trigger of a body that is not in the world
    } else {
        o.setWorldTransform(ShapeFrame(*r.collider));
        r.pose = r.collider->GetTransform().LocalToWorld();
    }
    // The world transform has to be set by now, because Bullet computes the object's bounds from
    // it on adding.
    dynamics.addCollisionObject(&o, static_cast<int>(1u << r.layer),
                                static_cast<int>(layerRows[r.layer]));
    r.objectInWorld = true;
    r.inWorld = true;
}

// Only for colliders without a body; a trigger that belongs to one is left alone, since its pose
// comes from the body.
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
    // The old bounds must be read before the new transform is set, or the place it left would be
    // lost.
    r.object->getCollisionShape()->getAabb(r.object->getWorldTransform(), lo0, hi0);
    r.object->setWorldTransform(frame);
    dynamics.updateSingleAabb(r.object.get());
    // Bodies asleep against it would not notice the move: wake those near where it was
    // and where it is now.
    r.object->getCollisionShape()->getAabb(frame, lo1, hi1);
    // One box around both places: moving from x 0..1 to x 5..6 tests 0..6, so sleepers in between
    // are woken too.
    lo0.setMin(lo1);
    hi0.setMax(hi1);
    struct Waker : btBroadphaseAabbCallback {
        bool process(const btBroadphaseProxy* proxy) override {
            auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (o->getInternalType() == btCollisionObject::CO_RIGID_BODY && !o->isStaticObject() &&
                o->getActivationState() == ISLAND_SLEEPING) {
                o->activate(true);
            }
            // Returning true keeps the search going to the next overlapping object.
            return true;
        }
    } waker;
    broadphase.aabbTest(lo0, hi0, waker);
}

}  // namespace tf::physics_detail
