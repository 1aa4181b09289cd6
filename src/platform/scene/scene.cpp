/*
 * Owns a scene's objects and drives their behaviours through a frame. NewObject and Register enter
 * things into the scene's lists, and RunFrame runs input, physics steps, updates, delayed calls,
 * sequences and drawing in a fixed order, with RunHook walking the behaviours listed for a hook.
 * Destruction has two steps: Destroy marks things dead at once, and Sweep later runs their
 * Destroyed hooks, unlinks them and frees them. Many lists hold raw pointers to what owned_ keeps,
 * so unlinking must come before freeing. Changes that could upset a running walk are queued,
 * batched or flagged, then applied afterwards.
 */
#include <algorithm>

#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace tf {

Scene::Scene() : layerNames_(kLayerCount) {
    layerNames_[0] = "Default";
}

// The sequence runner is destroyed before the objects (member order), so coroutine frames
// that refer to their owners go first. No hooks run when the whole scene goes.
Scene::~Scene() = default;

// ---- objects

SceneObject& Scene::NewObject(std::string name, SceneObject* parent, bool asTemplate) {
    // A tree is either all templates or all live objects. A dead parent, or one from the other
    // side, is refused with an error, and the object is still made, as a root.
    if (parent && (!parent->IsAlive() || parent->template_ != asTemplate)) {
        Log::Error("Cannot create " + name + " under " + parent->Path());
        parent = nullptr;
    }
    auto o = std::make_unique<SceneObject>(SceneObject::Key(), this, std::move(name));
    SceneObject& ref = *o;
    ref.template_ = asTemplate;
    owned_.push_back(std::move(o));
    ref.parent_ = parent;
    if (parent) {
        parent->children_.push_back(&ref);
        // The parent's state is taken over here so that a child made under a switched-off parent
        // starts inactive.
        ref.activeInHierarchy_ = parent->activeInHierarchy_;
    } else {
        (asTemplate ? templateRoots_ : roots_).push_back(&ref);
    }
    ref.transform_.UpdateWorld();
    return ref;
}

SceneObject& Scene::CreateObject(std::string name, SceneObject* parent) {
    return NewObject(std::move(name), parent, false);
}

SceneObject& Scene::CreateTemplate(std::string name, SceneObject* parent) {
    return NewObject(std::move(name), parent, true);
}

// Serials rise in registration order, so appending here keeps every hook list sorted by serial.
// ApplyHookChanges relies on that order when it merges woken behaviours back in.
void Scene::Register(Behaviour& b) {
    if (b.owner_->template_) return;  // templates stay dormant
    live_.push_back(&b);
    b.serial_ = nextSerial_++;
    // Hooks set idle before registration are left out from the start. With Update and LateUpdate
    // overridden (2 | 4 = 6) and Update idle (2), 6 & ~2 leaves 4, so the behaviour enters
    // hooked_[2] alone.
    const std::uint8_t hooks = b.type_->Hooks() & ~b.hooksIdle_;
    for (int h = 0; h < 3; ++h) {
        if (hooks & (1u << h)) hooked_[h].push_back(&b);
    }
    b.hooksListed_ = hooks;
    for (TrackedList& list : tracked_) {
        if (list.matches(b)) {
            list.items.push_back(&b);
            // The new item sits at the end, not at its place in the hierarchy; 0 marks the list as
            // unsorted, as for a new list in Tracking.
            list.sortedAt = 0;
        }
    }
    // Start is never called from here: StartPending does it before the next physics step or update
    // walk.
    pendingStart_.emplace_back(&b);
    // Inside a batch, Created waits for EndBatch, when the fields have been copied and the
    // references repointed.
    if (batchDepth_ > 0) {
        batchCreated_.push_back(&b);
    } else {
        b.created_ = true;
        b.Created();
    }
    // In a batch the siblings hear of the new behaviour before its own Created has run; outside
    // one, after it.
    for (auto& sibling : b.owner_->behaviours_) {
        if (sibling.get() != &b && sibling->watchesSiblings_ && sibling->IsAlive())
            sibling->SiblingAdded(b);
    }
}

// Records the idle bits and queues the ones that really changed. With hooksIdle_ at 2, setting 2 |
// 4 idle gives 6, and 6 ^ 2 = 4 queues LateUpdate alone. A behaviour with serial 0 is not
// registered yet, so the bits are merely stored and Register reads them.
void Behaviour::SetHooksIdle(std::uint8_t hooks, bool idle) {
    hooks &= type_->Hooks();
    const std::uint8_t was = hooksIdle_;
    hooksIdle_ = idle ? (hooksIdle_ | hooks) : (hooksIdle_ & ~hooks);
    if (hooksIdle_ != was && owner_ && !owner_->template_ && serial_ != 0)
        GetScene().QueueHookChange(*this, hooksIdle_ ^ was);
}

void Scene::QueueHookChange(Behaviour& b, std::uint8_t hooks) {
    for (int h = 0; h < 3; ++h) {
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << h);
        // The hooksQueued_ bit keeps a behaviour in a queue at most once, however often it is
        // toggled before the next walk.
        if (!(hooks & bit) || (b.hooksQueued_ & bit)) continue;
        b.hooksQueued_ |= bit;
        hookChanges_[h].push_back(&b);
    }
}

// Behaviours that went idle leave the walk and woken ones go back in their creation place,
// all at once before the walk (never during it).
void Scene::ApplyHookChanges(int hook) {
    std::vector<Behaviour*>& queue = hookChanges_[hook];
    if (queue.empty()) return;
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << hook);
    std::vector<Behaviour*>& list = hooked_[hook];
    std::vector<Behaviour*> woken;
    bool anyIdle = false;
    for (Behaviour* b : queue) {
        b->hooksQueued_ &= ~bit;
        // Dead entries are passed over here; Sweep takes them out of the hook list itself.
        if (!b->IsAlive()) continue;
        const bool want = !(b->hooksIdle_ & bit);
        const bool listed = b->hooksListed_ & bit;
        // The final state counts, not the number of changes: switched off and on again between two
        // walks, a behaviour keeps its place untouched.
        if (want == listed) continue;
        if (want) {
            b->hooksListed_ |= bit;
            woken.push_back(b);
        } else {
            b->hooksListed_ &= ~bit;
            anyIdle = true;
        }
    }
    queue.clear();
    // The loop above cleared the listed bit of those going idle, so one pass removes them all,
    // however many there are.
    if (anyIdle) std::erase_if(list, [bit](Behaviour* b) { return !(b->hooksListed_ & bit); });
    if (woken.empty()) return;
    auto bySerial = [](const Behaviour* a, const Behaviour* b) { return a->serial_ < b->serial_; };
    std::sort(woken.begin(), woken.end(), bySerial);
    // Both halves are in serial order, so a merge restores creation order without sorting the
    // whole list. With 3, 7, 9 listed and 5, 2 woken, the woken sort to 2, 5 and the result is 2,
    // 3, 5, 7, 9.
    const auto middle = static_cast<std::ptrdiff_t>(list.size());
    list.insert(list.end(), woken.begin(), woken.end());
    std::inplace_merge(list.begin(), list.begin() + middle, list.end(), bySerial);
}

// Batches nest, and each BeginBatch needs its own EndBatch: a missing one holds back Created, and
// with it Start, for all behaviours made later.
void Scene::BeginBatch() {
    ++batchDepth_;
}

void Scene::EndBatch() {
    // An EndBatch without a BeginBatch does nothing, and an inner one merely lowers the depth:
    // from 2 it goes to 1 and returns, and the outermost call delivers.
    if (batchDepth_ == 0 || --batchDepth_ > 0) return;
    std::vector<Behaviour*> made;
    // Taken out first, because Created may open a batch of its own and fill batchCreated_ again.
    made.swap(batchCreated_);
    // Created may destroy other objects of the batch; those are skipped.
    std::vector<Ref<Behaviour>> refs(made.begin(), made.end());
    for (const Ref<Behaviour>& r : refs) {
        if (Behaviour* b = r.Get()) {
            b->created_ = true;
            b->Created();
        }
    }
}

// Copies one object with its behaviours, then recurses into its children, noting each original and
// copy in remap. The copy is a live object even when the original is a template. Copied references
// still point at the originals until Instantiate repoints them, which needs the whole tree to
// exist.
SceneObject& Scene::CloneHierarchy(const SceneObject& original, SceneObject* parent,
                                   RefRemap& remap, std::vector<Behaviour*>& made) {
    SceneObject& copy = NewObject(original.name_, parent, false);
    copy.tag_ = original.tag_;
    copy.layer_ = original.layer_;
    copy.activeSelf_ = original.activeSelf_;
    // Worked out again because NewObject took the parent's state alone, before activeSelf_ was
    // copied. A switched-off original gives an inactive copy even under an active parent.
    copy.activeInHierarchy_ = original.activeSelf_ && (!parent || parent->activeInHierarchy_);
    copy.mesh_ = original.mesh_;
    Transform& t = copy.transform_;
    const Transform& ot = original.transform_;
    t.localPosition_ = ot.localPosition_;
    t.localRotation_ = ot.localRotation_;
    t.localScale_ = ot.localScale_;
    t.localEuler_ = ot.localEuler_;
    t.eulerValid_ = ot.eulerValid_;
    // Only local values were copied; the world pose has to be worked out under the copy's own
    // parent.
    t.UpdateWorld();
    remap.Add(&original, &copy);
    for (const auto& b : original.behaviours_) {
        // An object can still hold behaviours destroyed earlier in the frame, until Sweep removes
        // them.
        if (!b->IsAlive()) continue;
        Behaviour* nb = copy.AddBehaviour(b->Type());
        // A behaviour that cannot be made is left out of the copy. It gets no entry in remap, so
        // references to it keep pointing at the original.
        if (!nb) continue;
        nb->enabled_ = b->enabled_;
        nb->RefreshActive();
        for (const FieldInfo& f : b->Type().Fields()) {
            // The field thunks turn the void pointer back into a Behaviour*, so it must be passed
            // as exactly that type. A Watched field is copied by assignment, so FieldWritten is
            // called when the value differs from the new behaviour's default.
            f.copy(static_cast<Behaviour*>(nb), static_cast<const Behaviour*>(b.get()));
        }
        remap.Add(b.get(), nb);
        made.push_back(nb);
    }
    for (SceneObject* c : original.children_) {
        if (c->IsAlive()) CloneHierarchy(*c, &copy, remap, made);
    }
    return copy;
}

// The order matters: copy the whole tree, repoint the references, then let EndBatch call Created,
// which so sees finished fields. A reference to something inside the cloned tree moves to its
// copy; one to something outside is not in remap and stays as it was.
SceneObject& Scene::Instantiate(const SceneObject& original, SceneObject* parent) {
    BeginBatch();
    RefRemap remap;
    std::vector<Behaviour*> made;
    SceneObject& copy = CloneHierarchy(original, parent, remap, made);
    for (Behaviour* b : made) {
        for (const FieldInfo& f : b->Type().Fields())
            f.remap(static_cast<Behaviour*>(b), remap);
    }
    EndBatch();
    return copy;
}

SceneObject& Scene::Instantiate(const SceneObject& original, Vec3 position, Quat rotation,
                                SceneObject* parent) {
    SceneObject& copy = Instantiate(original, parent);
    // Unless an outer batch is open, Created has already run by now and saw the original's local
    // pose, not this one.
    copy.transform_.SetPose(position, rotation);
    return copy;
}

// Marks a whole subtree dead and inactive without freeing anything, so pointers held by the
// current walk stay valid. A branch that is already doomed is not entered again.
void Scene::Mark(SceneObject& o) {
    if (o.doomed_) return;
    o.doomed_ = true;
    o.MarkDead();
    o.activeInHierarchy_ = false;  // a destroyed object is never active again
    for (auto& b : o.behaviours_) {
        b->MarkDead();
        b->RefreshActive();
    }
    for (SceneObject* c : o.children_)
        Mark(*c);
}

// The delay counts in game time, so it stretches with the time scale and stands still at scale 0.
// Zero or less marks the object now. A delayed entry holds a Ref, so an object destroyed earlier
// by other means simply drops out.
void Scene::Destroy(SceneObject& object, float delaySeconds) {
    if (object.doomed_) return;
    if (delaySeconds > 0) {
        delayedDestroys_.push_back({Ref<SceneObject>(&object), time_.time + delaySeconds});
        return;
    }
    Mark(object);
    // Just the top of the subtree is queued; Sweep walks down from it to reach the children.
    doomedObjects_.push_back(&object);
}

void Scene::Destroy(Behaviour& behaviour) {
    if (!behaviour.IsAlive()) return;
    behaviour.MarkDead();
    behaviour.RefreshActive();
    doomedBehaviours_.push_back(&behaviour);
}

// The flag goes on the root because Unload looks at roots alone, so the whole tree around the
// object is kept.
void Scene::KeepAcrossLoads(SceneObject& object) {
    SceneObject* root = &object;
    while (root->parent_)
        root = root->parent_;
    if (root != &object) {
        Log::Error("Only root objects are kept across loads; keeping " + root->Path());
    }
    root->persistent_ = true;
}

// Removes live and template trees alike, except persistent ones. Sweep is called directly, so the
// Destroyed hooks have run and the memory is freed before this returns, without waiting for the
// end of a frame.
void Scene::Unload() {
    for (SceneObject* r : std::vector<SceneObject*>(roots_)) {
        if (!r->persistent_) Destroy(*r);
    }
    for (SceneObject* r : std::vector<SceneObject*>(templateRoots_)) {
        if (!r->persistent_) Destroy(*r);
    }
    invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(),
                                  [](const DelayedCall& c) { return !c.owner; }),
                   invokes_.end());
    Sweep();
}

// Unlinks the object, keeping its siblings' order, which SortTracked reads. It is not added to the
// roots afterwards, so the caller must free it or link it elsewhere.
void Scene::DetachFromParent(SceneObject& o) {
    auto drop = [&](std::vector<SceneObject*>& list) {
        list.erase(std::remove(list.begin(), list.end(), &o), list.end());
    };
    if (o.parent_) {
        drop(o.parent_->children_);
    } else {
        drop(o.template_ ? templateRoots_ : roots_);
    }
    o.parent_ = nullptr;
}

namespace {

SceneObject* FindAmong(const std::vector<SceneObject*>& roots, std::string_view path) {
    // Leading slashes are ignored: "/Level/Door/Handle" looks for a root "Level" and asks it for
    // "Door/Handle".
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    std::size_t slash = path.find('/');
    std::string_view root = path.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? "" : path.substr(slash + 1);
    for (SceneObject* r : roots) {
        if (r->IsAlive() && r->Name() == root) {
            // Several roots may share a name, so a miss under one goes on to the next.
            if (SceneObject* found = r->FindChild(rest)) return found;
        }
    }
    return nullptr;
}

}  // namespace

SceneObject* Scene::Find(std::string_view path) const {
    return FindAmong(roots_, path);
}

SceneObject* Scene::FindTemplate(std::string_view path) const {
    return FindAmong(templateRoots_, path);
}

std::size_t Scene::ObjectCount() const {
    std::size_t n = 0;
    // Destroyed objects stay in owned_ until Sweep, so they have to be filtered out. This walks
    // every object on each call.
    for (const auto& o : owned_)
        n += (o->IsAlive() && !o->template_) ? 1 : 0;
    return n;
}

// ---- layers

std::string_view Scene::LayerName(int layer) const {
    if (layer < 0 || layer >= kLayerCount) return {};
    // The view points into the stored name, so it must not be kept across a SetLayerName for this
    // layer.
    return layerNames_[layer];
}

int Scene::LayerIndex(std::string_view name) const {
    // Unnamed layers hold empty strings, so an empty name would otherwise match the first of them.
    if (name.empty()) return -1;
    for (int i = 0; i < kLayerCount; ++i) {
        if (layerNames_[i] == name) return i;
    }
    return -1;
}

void Scene::SetLayerName(int layer, std::string name) {
    if (layer >= 0 && layer < kLayerCount) layerNames_[layer] = std::move(name);
}

// ---- time and the frame

void Scene::SetTimeScale(float scale) {
    // Written as a negated comparison so that NaN is refused along with negative numbers. A scale
    // of 0 is allowed: frames still run their updates and drawing, with a game delta of 0.
    if (!(scale >= 0) || !std::isfinite(scale)) {
        Log::Error("Time scale must be a number of 0 or more; keeping " +
                   std::to_string(time_.timeScale));
        return;
    }
    time_.timeScale = scale;
}

void Scene::AddStage(Stage stage, std::function<void(float)> run) {
    // Shared ownership lets RunStage hold on to the function it is calling while the list grows.
    stages_[static_cast<int>(stage)].push_back(
        std::make_shared<const std::function<void(float)>>(std::move(run)));
}

void Scene::RunStage(Stage stage, float seconds) {
    // By index: a stage may make a service that adds stages of its own.
    auto& list = stages_[static_cast<int>(stage)];
    // The size is read again on each turn, so a function added to this same stage while it runs is
    // called in the same pass.
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto run = list[i];  // held: the list may move while it runs
        (*run)(seconds);
    }
}

void Scene::StartPending() {
    if (pendingStart_.empty()) return;
    std::vector<Ref<Behaviour>> waiting;
    // Swapped out first: behaviours made inside a Start collect in pendingStart_ and wait for the
    // next call.
    waiting.swap(pendingStart_);
    for (Ref<Behaviour>& r : waiting) {
        Behaviour* b = r.Get();
        if (!b) continue;
        if (!b->created_ || !b->IsActiveAndEnabled()) {
            pendingStart_.push_back(std::move(r));  // starts once switched on
            continue;
        }
        // RunHook skips behaviours that are not started, so no frame hook comes before Start has
        // been called.
        b->started_ = true;
        b->Start();
    }
}

void Scene::RunFrame(float realDeltaSeconds) {
    // NaN, infinite and negative times count as 0, and the next line caps a long pause at
    // maximumDeltaTime.
    float real = std::isfinite(realDeltaSeconds) ? std::max(0.0f, realDeltaSeconds) : 0.0f;
    real = std::min(real, time_.maximumDeltaTime);
    time_.unscaledDeltaTime = real;
    ++time_.frameCount;
    time_.inFrame = true;
    time_.realTime += real;
    float game = real * time_.timeScale;

    // 1. input
    RunStage(Stage::Input, real);

    // 2. physics steps for the elapsed game time
    physicsBacklog_ += game;
    int steps = 0;
    // Time left over stays for the next frame: with a fixed step of 0.02 and a backlog of 0.05,
    // two steps run and 0.01 remains. The small tolerance lets a backlog that rounding left just
    // short of a full step still count as one.
    while (physicsBacklog_ >= time_.fixedDeltaTime - 1e-7) {
        if (steps == time_.maxPhysicsStepsPerFrame) {
            physicsBacklog_ = 0;  // too far behind: drop the rest
            break;
        }
        physicsBacklog_ -= time_.fixedDeltaTime;
        ++steps;
        // Repeated before each step, so behaviours made during one step are started before the
        // next.
        StartPending();
        time_.inPhysicsStep = true;
        time_.deltaTime = time_.fixedDeltaTime;
        RunHook(0, &Behaviour::FixedUpdate);
        RunStage(Stage::PhysicsStep, time_.fixedDeltaTime);
        ++time_.physicsStepCount;
        RunStage(Stage::PhysicsEvents, time_.fixedDeltaTime);
        time_.inPhysicsStep = false;
        sequences_.ResumePhysicsStep();
    }

    // 3. updates, delayed calls, sequences
    time_.time += game;
    // time moves on after the physics steps, so FixedUpdate still reads the previous frame's time.
    // deltaTime is set back here from the fixed step to the frame's game time.
    time_.deltaTime = game;
    StartPending();
    RunHook(1, &Behaviour::Update);
    // Delayed calls and timed sequences come after every Update, so they see what the updates of
    // this frame changed.
    RunInvokes();
    sequences_.ResumeTimed();

    // 4. after the updates (the camera and the drag)
    RunHook(2, &Behaviour::LateUpdate);

    RunStage(Stage::AfterUpdate, game);

    // 5. drawing
    RunStage(Stage::Draw, real);

    // 6. end of frame, deferred destroys
    sequences_.ResumeEndOfFrame();
    // Comes right before Sweep, so objects whose delay has run out are freed in this same frame.
    RunDelayedDestroys();
    Sweep();
    sequences_.Compact();
    time_.inFrame = false;
}

void Scene::RunHook(int hook, void (Behaviour::*run)()) {
    // Behaviours made during the walk wait for the next one; none leave the list before
    // the end of the frame.
    ApplyHookChanges(hook);
    const std::vector<Behaviour*>& list = hooked_[hook];
    constexpr std::size_t kAhead = 8;  // behaviours fetched ahead of the one called
    // Walks by index because Register may grow the list and move its storage. n is fixed before
    // the walk, so behaviours appended meanwhile are not reached; the second test covers a list
    // that became shorter.
    for (std::size_t i = 0, n = list.size(); i < n && i < list.size(); ++i) {
        if (i + kAhead < list.size()) __builtin_prefetch(list[i + kAhead]);
        Behaviour* b = list[i];
        // Tested at the moment of the call, since a behaviour earlier in the walk may have
        // switched off or destroyed this one.
        if (b->started_ && b->activeAndEnabled_) (b->*run)();
    }
}

void Scene::RunDelayedDestroys() {
    if (delayedDestroys_.empty()) return;
    std::vector<DelayedDestroy> due;
    // Entries still waiting go to the front; due ones and those whose object is already gone go
    // behind and leave the list. The partition does not keep order, so objects due in the same
    // frame may be destroyed in any order.
    auto keep =
        std::partition(delayedDestroys_.begin(), delayedDestroys_.end(),
                       [&](const DelayedDestroy& d) { return d.object && d.due > time_.time; });
    due.assign(keep, delayedDestroys_.end());
    delayedDestroys_.erase(keep, delayedDestroys_.end());
    for (DelayedDestroy& d : due) {
        if (SceneObject* o = d.object.Get()) Destroy(*o);
    }
}

// Works in phases: call Destroyed on everything doomed while all of it still exists, clear the
// lists that point at it, then free it.
void Scene::Sweep() {
    // Destroyed hooks may destroy more; run until nothing new is doomed.
    std::vector<SceneObject*> objects;
    std::vector<Behaviour*> behaviours;
    while (!doomedObjects_.empty() || !doomedBehaviours_.empty()) {
        std::vector<SceneObject*> newObjects;
        std::vector<Behaviour*> newBehaviours;
        newObjects.swap(doomedObjects_);
        newBehaviours.swap(doomedBehaviours_);
        std::vector<Behaviour*> hooks = newBehaviours;
        // Puts an object's behaviours ahead of its children's, so a parent's Destroyed hooks run
        // before those below it.
        std::function<void(SceneObject&)> collect = [&](SceneObject& o) {
            for (auto& b : o.behaviours_)
                hooks.push_back(b.get());
            for (SceneObject* c : o.children_)
                collect(*c);
        };
        for (SceneObject* o : newObjects)
            collect(*o);
        for (Behaviour* b : hooks) {
            sequences_.Stop(*b);
            // A behaviour can be collected twice, for instance when a child was destroyed first
            // and its parent after it. Clearing created_ before the call makes Destroyed run once.
            // A behaviour whose Created never ran gets no Destroyed either.
            if (b->created_) {
                b->created_ = false;
                b->Destroyed();
            }
        }
        objects.insert(objects.end(), newObjects.begin(), newObjects.end());
        behaviours.insert(behaviours.end(), newBehaviours.begin(), newBehaviours.end());
    }
    if (objects.empty() && behaviours.empty()) return;
    sequences_.Compact();  // coroutine frames go before their owners

    auto dead = [](Behaviour* b) { return !b->IsAlive(); };
    // These lists hold raw pointers and must lose the dead ones before anything is freed.
    // pendingStart_, invokes_ and delayedDestroys_ hold Refs and drop dead entries on their own
    // next pass.
    live_.erase(std::remove_if(live_.begin(), live_.end(), dead), live_.end());
    for (auto& list : hooked_)
        list.erase(std::remove_if(list.begin(), list.end(), dead), list.end());
    for (auto& queue : hookChanges_)
        std::erase_if(queue, dead);
    for (TrackedList& list : tracked_)
        std::erase_if(list.items, dead);
    // Behaviours destroyed on their own usually leave a living owner behind, so its watchers and
    // dispatch entries must go too. Erasing from behaviours_ frees the behaviour and therefore
    // comes last. This runs before owned_ is cleaned, as the owner may itself be doomed.
    for (Behaviour* b : behaviours) {
        if (b->watches_) {
            std::erase_if(b->owner_->watchers_,
                          [b](const SceneObject::Watcher& w) { return w.behaviour == b; });
            b->owner_->WatchersChanged();
        }
        auto& entries = b->owner_->dispatch_;
        entries.erase(
            std::remove_if(entries.begin(), entries.end(),
                           [b](const SceneObject::Dispatch& d) { return d.behaviour == b; }),
            entries.end());
        b->owner_->ForgetHandlerMask();
        auto& list = b->owner_->behaviours_;
        list.erase(
            std::remove_if(list.begin(), list.end(),
                           [b](const std::unique_ptr<Behaviour>& p) { return p.get() == b; }),
            list.end());
    }
    for (SceneObject* o : objects) {
        // A child of a doomed parent needs no unlinking, since the parent's child list goes away
        // with it.
        if (!o->parent_ || !o->parent_->doomed_) DetachFromParent(*o);
    }
    // Tests doomed_ rather than the objects list, which holds just the tops: Mark set the flag on
    // every descendant too.
    owned_.erase(std::remove_if(owned_.begin(), owned_.end(),
                                [](const std::unique_ptr<SceneObject>& o) { return o->doomed_; }),
                 owned_.end());
}

// ---- delayed calls

std::size_t Scene::PendingInvokes() const {
    std::size_t n = 0;
    // Cancelled calls and those of dead owners stay in the list until RunInvokes clears them, so
    // they are not counted.
    for (const DelayedCall& c : invokes_)
        n += (!c.cancelled && c.owner) ? 1 : 0;
    return n;
}

// ---- behaviours kept by type

Scene::TrackedList& Scene::Tracking(const std::type_info& type, bool (*matches)(Behaviour&)) const {
    // Compares type_info by value, since one type may have more than one type_info object in a
    // program.
    for (TrackedList& list : tracked_) {
        if (*list.type == type) return list;
    }
    TrackedList list{&type, matches, {}, 0};
    // The first request for a type searches all live behaviours; from then on Register adds to the
    // list and Sweep removes from it.
    for (Behaviour* b : live_) {
        if (b->IsAlive() && matches(*b)) list.items.push_back(b);
    }
    tracked_.push_back(std::move(list));
    return tracked_.back();
}

// Sorts only when the hierarchy changed or an item was added since the last call. The list can
// still hold behaviours destroyed this frame, until Sweep takes them out.
const std::vector<Behaviour*>& Scene::TrackedItems(const std::type_info& type,
                                                   bool (*matches)(Behaviour&)) const {
    TrackedList& list = Tracking(type, matches);
    if (list.sortedAt != hierarchyVersion_) SortTracked(list);
    return list.items;
}

void Scene::SortTracked(TrackedList& list) const {
    list.sortedAt = hierarchyVersion_;
    if (list.items.size() < 2) return;
    // Depth first, an object's behaviours before its children: the place of each object
    // among its siblings from the root down (+1), then 0 and the behaviour's own place.
    auto key = [this](const Behaviour* b) {
        // Built from the behaviour upwards, then reversed. For behaviour 2 on the first child of
        // the second root it collects 2, 0, 1, 2 and becomes 2, 1, 0, 2. A behaviour at place 0 on
        // that root itself has 2, 0, 0 and so sorts before it.
        std::vector<std::size_t> k;
        const SceneObject& owner = *b->owner_;
        const auto& own = owner.behaviours_;
        std::size_t at = 0;
        while (at < own.size() && own[at].get() != b)
            ++at;
        k.push_back(at);
        k.push_back(0);
        for (const SceneObject* o = &owner; o; o = o->parent_) {
            const auto& siblings = o->parent_ ? o->parent_->children_ : roots_;
            auto it = std::find(siblings.begin(), siblings.end(), o);
            k.push_back(static_cast<std::size_t>(it - siblings.begin()) + 1);
        }
        std::reverse(k.begin(), k.end());
        return k;
    };
    // Each key is built once, ahead of the sort, because building one searches the sibling list at
    // every level up to the root.
    std::vector<std::pair<std::vector<std::size_t>, Behaviour*>> keyed;
    keyed.reserve(list.items.size());
    for (Behaviour* b : list.items)
        keyed.emplace_back(key(b), b);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        list.items[i] = keyed[i].second;
}

void Scene::RunInvokes() {
    constexpr int kMaxCatchUp = 100;  // calls of one repeating entry per frame
    // Operations may append calls while this runs, so it goes by index. An added call that is
    // already due, such as one with delay 0, runs in this same pass.
    for (std::size_t i = 0; i < invokes_.size(); ++i) {
        int runs = 0;
        // Repeats one entry until it has caught up: with due 1.0, period 0.1 and time 1.25 it runs
        // for 1.0, 1.1 and 1.2, then waits at 1.3. The entry is looked up again each turn because
        // the call may have moved the list.
        while (i < invokes_.size()) {
            DelayedCall& c = invokes_[i];
            Behaviour* b = c.owner.Get();
            // An inactive object holds its calls back without losing them; due stays put, so a
            // repeating call catches up once the object is active again. The behaviour's own
            // enabled flag is not looked at.
            if (!b || c.cancelled || c.due > time_.time || !b->Owner().ActiveInHierarchy()) break;
            // With no positive period due never advances, so lastFrame limits such an entry to one
            // run per frame.
            if (c.repeating && c.period <= 0 && c.lastFrame == time_.frameCount) break;
            if (runs == kMaxCatchUp) {
                // Gives up on the remaining backlog and schedules the next run one period from
                // now.
                c.due = time_.time + std::max(c.period, 0.0f);
                break;
            }
            ++runs;
            c.lastFrame = time_.frameCount;
            MessageName op = c.operation;
            if (c.repeating) {
                c.due += c.period > 0 ? c.period : 0;
            } else {
                // Set before the call, so IsInvoking no longer reports this entry from inside the
                // operation, and an Invoke made there adds a fresh one.
                c.cancelled = true;
            }
            // Names are checked when the call falls due, not when Invoke is made. A bad one is
            // cancelled, so a repeating call logs its error once instead of on every run.
            const HandlerInfo* h = b->Type().FindHandler(op);
            if (!h) {
                Log::Error("Delayed call " + std::string(op.Text()) + ": " + b->Type().Name() +
                           " on " + b->Owner().Path() + " has no such operation");
                invokes_[i].cancelled = true;
                break;
            }
            if (h->takesValue) {
                Log::Error("Delayed call " + std::string(op.Text()) + ": " + b->Type().Name() +
                           " on " + b->Owner().Path() + " takes a value; delayed calls carry none");
                invokes_[i].cancelled = true;
                break;
            }
            h->call(*b, MessageValue());  // may add or cancel calls: c is not used after this
        }
    }
    // Removal waits until the loop is over, as erasing inside it would shift the entries the index
    // refers to.
    invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(),
                                  [](const DelayedCall& c) { return c.cancelled || !c.owner; }),
                   invokes_.end());
}

// Any method can be called this way if it was declared as a handler without a parameter. A
// negative delay counts as 0, and the call then runs at the next RunInvokes.
void Behaviour::Invoke(std::string_view operation, float delay) {
    Scene& s = GetScene();
    s.invokes_.push_back({Ref<Behaviour>(this), MessageName(operation),
                          s.time_.time + std::max(0.0f, delay), 0, false});
}

// The first run comes after delay, later ones every period. The period is stored as given;
// RunInvokes treats 0 or less as once per frame.
void Behaviour::InvokeRepeating(std::string_view operation, float delay, float period) {
    Scene& s = GetScene();
    s.invokes_.push_back({Ref<Behaviour>(this), MessageName(operation),
                          s.time_.time + std::max(0.0f, delay), period, true});
}

// Only flags the entries, because an operation may call this while RunInvokes is walking the list.
void Behaviour::CancelInvoke() {
    for (auto& c : GetScene().invokes_) {
        if (c.owner.Raw() == this) c.cancelled = true;
    }
}

void Behaviour::CancelInvoke(std::string_view operation) {
    std::int64_t id = MessageName::Find(operation);
    // A negative id means the name was never interned, so no waiting call can carry it.
    if (id < 0) return;
    for (auto& c : GetScene().invokes_) {
        if (c.owner.Raw() == this && c.operation.Id() == id) c.cancelled = true;
    }
}

bool Behaviour::IsInvoking(std::string_view operation) const {
    // Needs no check for an unknown name: ids are unsigned, so none equals a negative number.
    std::int64_t id = MessageName::Find(operation);
    for (const auto& c : GetScene().invokes_) {
        if (c.owner.Raw() == this && !c.cancelled && c.operation.Id() == id) return true;
    }
    return false;
}

// The sequence is tied to this behaviour as its owner: StopSequences ends all of its sequences
// together, and Sweep does the same when the behaviour is destroyed.
void Behaviour::StartSequence(Sequence sequence) {
    GetScene().sequences_.Start(*this, std::move(sequence));
}
void Behaviour::StopSequences() {
    GetScene().sequences_.Stop(*this);
}

}  // namespace tf
