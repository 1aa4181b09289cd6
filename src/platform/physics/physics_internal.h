// The Bullet side of the physics world. Only the engine's physics sources include this; the
// rest of the game sees physics.h, collider.h, rigidbody.h and joint.h.
//
// Ownership: the world owns every Bullet object (shapes, collision objects, bodies,
// constraints) through records. A behaviour points at its record and the record back at the
// behaviour; when the behaviour goes, the record's pointer is cleared and the record is
// reaped at the next rebuild, then kept in a graveyard until no contact pair can name it.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/collider.h"
#include "platform/physics/joint.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

namespace tf::physics_detail {

inline btVector3 ToBt(Vec3 v) {
    return btVector3(v.x, v.y, v.z);
}
inline Vec3 FromBt(const btVector3& v) {
    return Vec3(v.x(), v.y(), v.z());
}
inline btQuaternion ToBt(Quat q) {
    return btQuaternion(q.x, q.y, q.z, q.w);
}
inline Quat FromBt(const btQuaternion& q) {
    return Quat(q.w(), q.x(), q.y(), q.z());
}
inline btTransform ToBt(Vec3 position, Quat rotation) {
    return btTransform(ToBt(rotation), ToBt(position));
}
using tf::IsFinite;
bool IsFinite(const btVector3& v);
bool IsFinite(const btTransform& t);

// The Rigidbody on an object, by type identity (no casts on the walk up).
Rigidbody* BodyOn(const SceneObject& o);
// The object's layer, or 0 when it is out of range.
int LayerOf(const SceneObject& o);
// Squared column lengths of the world matrix: cheap to compare for a change of scale.
Vec3 ScaleKey(const Transform& t);
bool ScaleChanged(Vec3 now, Vec3 before);

// Bullet's own sleep test, shared with the benchmark's plain world.
inline constexpr float kSleepLinear = 0.25f;   // m/s
inline constexpr float kSleepAngular = 0.25f;  // rad/s
// Two colliders touch while their closest points are at most this far apart.
inline constexpr float kContactOffset = 0.01f;
// maxDepenetrationVelocity at or above this is no cap.
inline constexpr float kNoDepenetrationCap = 1e30f;

struct BodyRec;
struct ColliderRec;

enum class Mobility : std::uint8_t { Static, Kinematic, Dynamic };

// What a Bullet collision object stands for; every object's user pointer points at one.
struct Link {
    enum class Kind : std::uint8_t { Body, Collider };
    Kind kind;
    Mobility mobility = Mobility::Static;
    bool trigger = false;
    BodyRec* body = nullptr;          // the body it belongs to (itself for a body)
    ColliderRec* collider = nullptr;  // for a collider's own object
};

inline const Link* LinkOf(const btCollisionObject* o) {
    return static_cast<const Link*>(o->getUserPointer());
}

struct ColliderRec {
    Link link{Link::Kind::Collider};
    Collider* collider = nullptr;  // null once the behaviour is gone
    // What the world last saw of the behaviour, to notice changes between steps; the
    // fields compared on every step come first, side by side.
    bool active = false;
    bool trigger = false;
    bool dirty = true;  // attachment to be resolved again
    ColliderShape spec;
    std::uint32_t id = 0;  // creation order; orders contact pairs deterministically

    std::unique_ptr<btCollisionShape> shape;
    // Triangle data of a concave mesh (the shape points into it).
    std::vector<btVector3> vertices;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> triangles;
    // A collider with no body, or a trigger, has an object of its own.
    std::unique_ptr<btCollisionObject> object;
    bool objectInWorld = false;

    BodyRec* body = nullptr;  // the body it belongs to (compound child or trigger)
    btTransform local;        // shape frame in the body's centre-of-mass frame
    bool inWorld = false;     // part of the world (own object or compound child)

    int layer = 0;
    SceneObject* parent = nullptr;
    Vec3 scale{1};
    Vec3 scaleKey{0};  // squared column lengths of the world matrix: cheap to compare
    const Mesh* mesh = nullptr;
    bool builtForBody = false;
    Mat4 pose{0};  // world matrix of the own object as last placed

    // Colliders touched in recent steps, kept on the side with fewer partners (the one with a
    // body; the older one of two bodies) and compared step by step for begins and ends.
    struct Partner {
        ColliderRec* other;
        std::uint64_t step;  // the last collection that saw the pair touching
        bool trigger;
    };
    std::vector<Partner> partners;
    bool leaving = false;         // during a rebuild: out of the world, wake what touched it
    bool paired = false;          // in World::paired_ (has partners)
    bool reaped = false;          // in the graveyard
    std::uint64_t reapedSeq = 0;  // place in the graveyard, which orders its end events
    // In World's lists of what its scene said changed, waiting for a look.
    bool pollQueued = false;
    bool moveQueued = false;

    bool resolved = false;   // during a rebuild
    bool reshape = false;    // during a rebuild: the shape is to be made again
    bool badLogged = false;  // one error line per bad shape or pose
    std::uint64_t leftAt = 0;
    std::uint32_t stamp = 0;  // query de-duplication
};

// Settings of a Rigidbody as the world last saw them.
struct BodySettings {
    float mass = 1;
    float drag = 0;
    float angularDrag = 0;
    bool useGravity = true;
    bool isKinematic = false;
    bool freeze[6] = {};
    CollisionDetection collisionDetection = CollisionDetection::Discrete;
    float maxDepenetrationVelocity = 0;
    bool autoCenter = true;
    Vec3 center{0};
    bool operator==(const BodySettings&) const = default;
};

struct BodyRec {
    Link link{Link::Kind::Body};
    Rigidbody* rb = nullptr;  // null once the behaviour is gone
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btCompoundShape> compound;
    std::vector<ColliderRec*> solids;  // compound children in order
    std::vector<ColliderRec*> triggers;
    bool direct = false;  // the body's shape is solids[0]'s own shape
    bool inWorld = false;
    Vec3 com{0};  // centre of mass in the object frame (unscaled)
    // What the body was built as; a change rebuilds it.
    bool builtAutoCenter = true;
    Vec3 builtCenter{0};
    btVector3 unitInertia{1, 1, 1};                      // per kilogram
    float mass = 1;                                      // applied (valid) mass
    BodySettings seen;                                   // raw settings last looked at
    float cap = std::numeric_limits<float>::infinity();  // depenetration speed cap
    int layer = 0;
    bool active = false;
    bool dirty = true;
    bool expanded = false;    // during a rebuild
    Vec3 writtenPosition{0};  // the transform as the world last left it
    Quat writtenRotation = Identity();
    btTransform lastGood;
    Vec3 preVelocity{0};  // velocity before the current step, for contact records
    std::uint64_t leftAt = 0;
    bool pollQueued = false;  // in World's lists of what changed, as for colliders
    bool moveQueued = false;
    bool settingsQueued = false;  // a setting was written since the last step
    bool poseQueued = false;      // its object was moved by the game since the last step
    bool BodyIsDynamic() const { return link.mobility == Mobility::Dynamic; }
};

struct JointRec {
    Joint* joint = nullptr;  // null once the behaviour is gone
    BodyRec* a = nullptr;
    BodyRec* b = nullptr;            // null: anchored to the world
    Rigidbody* connected = nullptr;  // connectedBody as last seen
    std::unique_ptr<btTypedConstraint> constraint;
    btJointFeedback feedback;
    bool framesSet = false;
    btTransform frameA;  // in the object frame of A (unscaled)
    btTransform frameB;  // in the object frame of B, or in the world
    bool active = false;
    bool broken = false;
    bool dirty = true;
    bool missingBodyLogged = false;
    std::uint64_t settingsHash = 0;  // limits and motors as last applied
};

// Caps how fast contacts push bodies apart, per body (maxDepenetrationVelocity).
class Solver : public btSequentialImpulseConstraintSolver {
public:
    int cappedBodies = 0;

protected:
    void convertContacts(btPersistentManifold** manifolds, int count,
                         const btContactSolverInfo& info) override;
};

// Which pairs Bullet considers at all: layers, and only pairs that can matter.
class PairFilter : public btOverlapFilterCallback {
public:
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
};

// Everything a world keeps; PhysicsWorld is its face.
class World {
public:
    explicit World(Scene& scene);
    ~World();

    Scene& scene;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    Solver solver;
    btDiscreteDynamicsWorld dynamics{&dispatcher, &broadphase, &solver, &config};
    PairFilter filter;
    btEmptyShape emptyShape;  // the shape of a body without colliders
    std::uint32_t layerRows[Scene::kLayerCount];
    Vec3 gravity = kDefaultGravity;
    float stepSeconds = 0.02f;

    std::vector<std::unique_ptr<ColliderRec>> colliders;
    std::vector<std::unique_ptr<BodyRec>> bodies;
    std::vector<std::unique_ptr<JointRec>> joints;
    std::vector<std::unique_ptr<ColliderRec>> deadColliders;
    std::vector<std::unique_ptr<BodyRec>> deadBodies;
    bool dirty = false;
    std::uint32_t nextColliderId = 1;
    std::uint32_t queryStamp = 0;
    std::uint64_t queriedFrame = ~std::uint64_t{0};  // the frame of the last full query sync

    // ---- registration (behaviours call these)
    ColliderRec* AddCollider(Collider& c);
    BodyRec* AddBody(Rigidbody& rb);
    JointRec* AddJoint(Joint& j);
    // The scene said the behaviour of the record was switched, or its object moved,
    // reparented, re-layered or given a new mesh: it is looked at again before the next
    // step or query. Everything else about colliders is looked at from these lists alone,
    // so that a step costs what changed, not the size of the scene.
    void Touch(ColliderRec& r) { Queue(r, touchedColliders_, movedColliders_); }
    void Touch(BodyRec& b) {
        Queue(b, touchedBodies_, movedBodies_);
        if (!b.poseQueued) {
            b.poseQueued = true;
            posedBodies_.push_back(&b);
        }
    }
    // A setting of the body was written (Rigidbody::FieldWritten): applied before the next
    // step; no other body's settings are looked at.
    void TouchSettings(BodyRec& b) {
        if (!b.settingsQueued) {
            b.settingsQueued = true;
            settingsTouched_.push_back(&b);
        }
    }

    // Applies structural changes (added, removed, switched, re-shaped) now.
    void Ensure() {
        if (dirty) Rebuild();
    }
    // Before a ray or overlap query: colliders switched on or off, moved to another layer or
    // moved in the scene before this frame's first query are seen as they are now, also
    // when no physics step has run since. Once a frame, so that many queries in a frame
    // (the self-player makes hundreds) do not each walk every collider.
    void PrepareQuery() {
        const auto frame = scene.GetTime().frameCount;
        if (frame == queriedFrame) {
            Ensure();
            return;
        }
        queriedFrame = frame;
        if (Poll()) dirty = true;
        SyncTransforms();  // applies the structural changes first
    }
    void SyncTransforms();
    void Step(float seconds);
    void DeliverEvents();

    // ---- helpers shared by the behaviours
    ColliderRec* ColliderOf(const btCollisionObject* o, int childIndex) const;
    // World frame of a collider's shape from its transform as it is now.
    static btTransform ShapeFrame(const Collider& c);
    // The object frame of a body (unscaled pose of its transform).
    static btTransform ObjectFrame(const SceneObject& o);
    void RefreshSettings(BodyRec& b, bool force);
    // True (and the body marked for a rebuild) when kinematic or centre-of-mass settings
    // differ from what the body was built with.
    bool NeedsRebuild(BodyRec& b);
    void MoveStandalone(ColliderRec& r);

private:
    enum class EventKind : std::uint8_t {
        ContactBegin,
        ContactEnd,
        TriggerEnter,
        TriggerStay,
        TriggerExit
    };
    struct Event {
        EventKind kind;
        ColliderRec* self;
        ColliderRec* other;
        int record;  // index into records_, or -1
    };
    struct JointBreakEvent {
        Ref<Joint> joint;
        float force;
    };

    void Rebuild();
    bool Poll();  // notices changes; true when a rebuild is due
    bool PollCollider(ColliderRec& r);
    void ResolveCollider(ColliderRec& r);
    BodyRec* FindBody(const Collider& c) const;
    void RemoveBodyFromWorld(BodyRec& b);
    void BuildBody(BodyRec& b);
    void PlaceStandalone(ColliderRec& r);
    void RemoveStandalone(ColliderRec& r);
    bool BuildShape(ColliderRec& r, bool forBody);
    void RemoveConstraint(JointRec& j);
    void BuildJoint(JointRec& j);
    void WakeTouching(ColliderRec& r);
    void WakeLeavers();
    void SyncBodiesBeforeStep(float seconds);
    void AfterStep();
    // The bodies in the world in record order, with what the step's walks look at first side
    // by side, so that a resting body costs one look at its Bullet body. Made again after a
    // rebuild; a rebuild in the middle of a walk (a watcher's query) sends the rest of that
    // walk back to the records.
    struct HotBody {
        btRigidBody* body;
        BodyRec* rec;
        const void* object;  // the body's scene object, only to be fetched ahead
        btVector3 velocity;  // the record's preVelocity, as Bullet had it
        Mobility mobility;
        bool triggers;
    };
    std::vector<HotBody> hot_;
    bool hotStale_ = true;
    void RefreshHot();
    void CheckJoints(float seconds);
    void ApplySprings(float seconds);
    void CollectContacts();
    void AddRecord(Event& e, const btPersistentManifold* m, bool selfIsBody0);
    void EndPairs(ColliderRec& owner, std::uint64_t step);
    static bool Frozen(const ColliderRec& a, const ColliderRec& b);
    void FreeGraveyard();
    void CountCaps();
    template <class Rec>
    static void Queue(Rec& r, std::vector<Rec*>& polled, std::vector<Rec*>& moved) {
        if (!r.pollQueued) {
            r.pollQueued = true;
            polled.push_back(&r);
        }
        if (!r.moveQueued) {
            r.moveQueued = true;
            moved.push_back(&r);
        }
    }
    // Takes a record being reaped out of the lists of what changed.
    void Forget(ColliderRec& r);
    void Forget(BodyRec& b);

    std::vector<ColliderRec*> touchedColliders_;  // to be looked at by Poll
    std::vector<ColliderRec*> movedColliders_;    // to be looked at by SyncTransforms
    std::vector<BodyRec*> touchedBodies_;
    std::vector<BodyRec*> movedBodies_;
    std::vector<BodyRec*> settingsTouched_;  // to be applied before the next step
    std::vector<BodyRec*> posedBodies_;      // dynamic ones put somewhere by the game
    // Colliders with partners, live and dead, in the order their pairs end: live ones by
    // id, then those in the graveyard in the order they went (the key says which).
    struct Paired {
        std::uint64_t key;
        ColliderRec* rec;
    };
    static std::uint64_t PairedKey(const ColliderRec& r) {
        return r.reaped ? (std::uint64_t{1} << 63) | r.reapedSeq : r.id;
    }
    std::vector<Paired> paired_;
    std::size_t pairedSorted_ = 0;  // paired_ is in order up to here
    bool pairedResort_ = false;     // a key changed
    std::uint64_t reapedCount_ = 0;

    bool leavers_ = false;
    std::vector<Event> events_;
    std::vector<CollisionRecord> records_;
    std::size_t recordsUsed_ = 0;
    std::vector<JointBreakEvent> breaks_;
    std::uint64_t collections_ = 0;
    bool capsChanged_ = false;
};

// Joint kinds build their Bullet constraint here (joint.cpp).
std::unique_ptr<btTypedConstraint> MakeConstraint(Joint& joint, btRigidBody& a, btRigidBody& b,
                                                  const btTransform& frameA,
                                                  const btTransform& frameB);
// Limits and motors, applied again when their settings change; returns their hash.
std::uint64_t JointSettingsHash(const Joint& joint);
void ApplyJointSettings(Joint& joint, btTypedConstraint& c);

}  // namespace tf::physics_detail
