// Contacts and triggers: which pairs began and ended in a step, and delivering them.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/physics/physics_internal.h"
#include "platform/scene/log.h"

namespace tf::physics_detail {

namespace {

// Asks for the two cache lines of a manifold read first: its point count and bodies (after
// the points) and its first point's distance.
void FetchManifold(const btPersistentManifold* m) {
    const char* points = reinterpret_cast<const char*>(&m->getContactPoint(0));
    __builtin_prefetch(points + sizeof(btManifoldPoint) * MANIFOLD_CACHE_SIZE);
    __builtin_prefetch(points + offsetof(btManifoldPoint, m_distance1));
}

}  // namespace

// Walks Bullet's manifolds and stamps each touching pair's partner entry with the current step,
// queueing begin and stay events on the way. EndPairs then goes over the owners in paired_ and
// queues ends for pairs that went unstamped. Nothing is sent here: DeliverEvents reads events_ and
// records_ later, so both must stay as they are until then.
void World::CollectContacts() {
    events_.clear();
    recordsUsed_ = 0;
    // The number is written back to collections_ only at the end, so throughout the pass a partner
    // stamped step - 1 was touching in the previous collection.
    const std::uint64_t step = collections_ + 1;
    int n = dispatcher.getNumManifolds();
    constexpr int kAhead = 6;
    for (int i = 0; i < n; ++i) {
        if (i + kAhead < n) FetchManifold(dispatcher.getManifoldByIndexInternal(i + kAhead));
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        int points = m->getNumContacts();
        if (points == 0) continue;
        // Two sides asleep cannot have changed; their pairs stand (see Frozen).
        if (!m->getBody0()->isActive() && !m->getBody1()->isActive()) continue;
        const Link* l0 = LinkOf(m->getBody0());
        const Link* l1 = LinkOf(m->getBody1());
        if (!l0 || !l1) continue;
        bool trigger = l0->trigger || l1->trigger;
        // Bullet's distance is negative when shapes overlap. A gap of 0.005 therefore counts as
        // contact between solids but not for a trigger, which needs a distance of 0 or less.
        float threshold = trigger ? 0.0f : kContactOffset;
        ColliderRec* c0 = nullptr;
        ColliderRec* c1 = nullptr;
        // One point within the threshold is enough to call the pair touching, and the first such
        // point decides which child colliders the manifold stands for.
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
                    // AddRecord writes the record's index into the event, so it has to run before
                    // the event is copied into events_.
                    AddRecord(ea, nullptr, false);
                    AddRecord(eb, nullptr, false);
                }
                events_.push_back(ea);
                events_.push_back(eb);
            }
            if (!found) {
                owner->partners.push_back({other, step, trigger});
                // The flag keeps an owner to a single entry in paired_ however many partners it
                // gains. New entries go on the end, past pairedSorted_, and are put in order
                // below.
                if (!owner->paired) {
                    owner->paired = true;
                    paired_.push_back({PairedKey(*owner), owner});
                }
            } else if (found->step == step) {
                begins = false;  // a second manifold of a pair already seen this step
            } else {
                // Only triggers report a lasting overlap; a solid pair that goes on touching just
                // has its stamp renewed.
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
                    // The event's self is on body 0 here and on body 1 in the second call; the
                    // last argument tells AddRecord which way to turn the normals.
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
    // Pairs not seen this step have ended: live colliders first in the order they were made,
    // then those gone from the world in the order they went.
    auto byKey = [](const Paired& a, const Paired& b) { return a.key < b.key; };
    // A changed key can be anywhere in the list, so the whole of it is sorted. Otherwise, with
    // pairedSorted_ at 5 and 7 entries, only the last two are sorted and then merged into the
    // first five.
    if (pairedResort_) {
        std::sort(paired_.begin(), paired_.end(), byKey);
        pairedResort_ = false;
    } else if (pairedSorted_ < paired_.size()) {
        // Only the colliders that found their first partner this step are out of place.
        auto mid = paired_.begin() + static_cast<std::ptrdiff_t>(pairedSorted_);
        std::sort(mid, paired_.end(), byKey);
        std::inplace_merge(paired_.begin(), mid, paired_.end(), byKey);
    }
    // The order of paired_ becomes the order of the end events, so this has to come after the
    // sort.
    for (const Paired& p : paired_)
        EndPairs(*p.rec, step);
    // Clearing the flag lets an owner be added again when it next finds a partner. The erase keeps
    // the order of what remains, so the whole list counts as sorted afterwards.
    std::erase_if(paired_, [](const Paired& p) {
        if (!p.rec->partners.empty()) return false;
        p.rec->paired = false;
        return true;
    });
    pairedSorted_ = paired_.size();
    collections_ = step;
}

namespace {

// Whether Bullet skipped the pair this step because both sides sleep (static colliders
// count as asleep; triggers never sleep).
bool Asleep(const ColliderRec& r) {
    // A collider that has left the world or lost its behaviour never counts as asleep, so its
    // pairs are free to end.
    if (!r.inWorld || !r.collider) return false;
    if (r.objectInWorld) return !r.object->isActive();
    return r.body && r.body->inWorld && !r.body->body->isActive();
}

}  // namespace

bool World::Frozen(const ColliderRec& a, const ColliderRec& b) {
    return Asleep(a) && Asleep(b);
}

// Queues two mirrored end events for a pair that is over, the owner's first, and closes the gaps
// in the partner list in place. An owner left with no partners is then dropped from paired_ by
// CollectContacts.
void World::EndPairs(ColliderRec& owner, std::uint64_t step) {
    if (owner.partners.empty()) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < owner.partners.size(); ++i) {
        // Taken by value because the slots are overwritten as the kept entries move down; kept
        // never passes i, so no unread entry is lost.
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

// Fills the next slot of records_ and stores its index in the event. Slots are reused from one
// collection to the next, and an index stays good when the vector grows, where a pointer would
// not.
void World::AddRecord(Event& e, const btPersistentManifold* m, bool selfIsBody0) {
    if (recordsUsed_ == records_.size()) records_.emplace_back();
    e.record = static_cast<int>(recordsUsed_);
    CollisionRecord& rec = records_[recordsUsed_++];
    rec.contacts.clear();
    ColliderRec* self = e.self;
    ColliderRec* other = e.other;
    rec.collider = Ref<Collider>(other->collider);
    auto velocity = [](const ColliderRec* r) { return r->body ? r->body->preVelocity : Vec3(0); };
    // Velocities from before the step are used, as the solver has already changed the current
    // ones. If self moved at 3 along x into something without a body, the result is -3 along x.
    rec.relativeVelocity = velocity(other) - velocity(self);
    // End events pass no manifold, so their records carry the collider and velocity but an empty
    // contact list.
    if (!m || !self->collider || !other->collider) return;
    Ref<Collider> selfRef(self->collider);
    for (int k = 0; k < m->getNumContacts(); ++k) {
        const btManifoldPoint& pt = m->getContactPoint(k);
        if (pt.getDistance() > kContactOffset) continue;
        ContactPoint cp;
        // The contact point is halfway between the two surfaces.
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
        // Checked again for each event, so a collider that dies while earlier events are being
        // sent receives nothing more.
        if (!self || !self->IsAlive()) continue;
        Collider* other = e.other->collider;
        bool otherAlive = other && other->IsAlive();
        bool ending = e.kind == EventKind::ContactEnd || e.kind == EventKind::TriggerExit;
        // A dead partner can still end a contact or an overlap, but can no longer begin or
        // continue one.
        if (!otherAlive && !ending) continue;
        BodyRec* body = e.self->body;
        // Events go to the object with the Rigidbody when there is a live one, so colliders on its
        // children report there; otherwise they go to the collider's own object.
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
        // Swapped out first, so that a break queued while these are being sent goes into a fresh
        // list and waits for the next call.
        std::vector<JointBreakEvent> breaks;
        breaks.swap(breaks_);
        for (JointBreakEvent& b : breaks) {
            Joint* joint = b.joint.Get();
            if (!joint) continue;
            Send(joint->Owner(), events::JointBreak, b.force);
            // Looked up again because a handler of the event may already have destroyed the joint.
            if (Joint* still = b.joint.Get()) scene.Destroy(*still);
        }
    }
    // Comes last, since the events hold plain pointers to records that this may free.
    FreeGraveyard();
}

void World::FreeGraveyard() {
    // A record marked 7 stays while collections_ is 7 and goes once it reaches 8. Partner entries
    // point at dead records too, and EndPairs still reads them.
    auto old = [this](const auto& r) { return r->leftAt < collections_; };
    for (const auto& r : deadColliders) {
        if (r->paired && old(r)) {
            // Has to happen before the record is freed below, or paired_ would be left with a
            // dangling pointer.
            std::erase_if(paired_, [&](const Paired& p) { return p.rec == r.get(); });
            // If 5 sorted entries shrink to 4 and the count stayed at 5, the next entry added
            // would be taken for sorted already.
            pairedSorted_ = std::min(pairedSorted_, paired_.size());
        }
    }
    if (!deadColliders.empty()) {
        deadColliders.erase(std::remove_if(deadColliders.begin(), deadColliders.end(), old),
                            deadColliders.end());
    }
    if (!deadBodies.empty()) {
        deadBodies.erase(std::remove_if(deadBodies.begin(), deadBodies.end(), old),
                         deadBodies.end());
    }
}

}  // namespace tf::physics_detail
