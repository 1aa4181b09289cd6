#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "support/journal.h"

// Counts heap allocations in this test program, so that delivery can be shown to allocate
// nothing.
namespace {
std::atomic<long> g_allocations{0};
}
// Every replaceable form, so that no allocation of this program pairs our delete with the
// library's new. GCC cannot see that they pair with each other where it inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    ++g_allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace tf {
namespace {

using testing::AddRecorder;
using testing::Journal;
using testing::Recorder;

const MessageName kPing{"Ping"};
const MessageName kCount{"Count"};
const MessageName kFlip{"Flip"};

// Sends what it receives on to its listeners (a loop of these is a bad level).
class Relay : public Behaviour {
public:
    std::vector<Ref<SceneObject>> listeners;
    int received = 0;
    void OnPing() {
        ++received;
        SendToListeners(listeners, kPing);
    }
    static void Reflect(TypeBuilder& t) { t.Handler<&Relay::OnPing>("Ping"); }
};

// On "Ping", destroys its own object.
class SelfDestroyer : public Behaviour {
public:
    bool* destroyedHookRan = nullptr;
    void OnPing() { GetScene().Destroy(Owner()); }
    void Destroyed() override {
        // The hierarchy is still readable here.
        *destroyedHookRan = Owner().Name() == "Bomb";
    }
    static void Reflect(TypeBuilder& t) { t.Handler<&SelfDestroyer::OnPing>("Ping"); }
};

// On "Ping", adds a recorder to its own object.
class Grower : public Behaviour {
public:
    Journal* journal = nullptr;
    void OnPing() {
        if (!grown) AddRecorder(Owner(), "grown", *journal);
        grown = true;
    }
    bool grown = false;
    static void Reflect(TypeBuilder& t) { t.Handler<&Grower::OnPing>("Ping"); }
};

// A behaviour with no handlers at all.
class Bystander : public Behaviour {};

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
    }
    void TearDown() override { Log::SetEcho(true); }
    Scene scene;
    Journal journal;
};

TEST_F(MessagesTest, EveryHandlerOnTheTargetRunsInBehaviourOrder) {
    SceneObject& o = scene.CreateObject("Box");
    AddRecorder(o, "a", journal);
    o.AddBehaviour<Bystander>();
    AddRecorder(o, "c", journal);
    SceneObject& child = scene.CreateObject("Child", &o);
    AddRecorder(child, "child", journal);

    EXPECT_EQ(Send(o, kCount, 7), 2);
    EXPECT_EQ(journal, (Journal{"a:Count=7", "c:Count=7"}));  // never the child
}

TEST_F(MessagesTest, SwitchedOffObjectsReceiveNothingSwitchedOffBehavioursStillDo) {
    SceneObject& parent = scene.CreateObject("Parent");
    SceneObject& o = scene.CreateObject("Lamp", &parent);
    Recorder& off = AddRecorder(o, "off", journal);
    AddRecorder(o, "on", journal);
    off.SetEnabled(false);

    struct Case {
        bool objectOn, parentOn;
        Journal expected;
    };
    const Case cases[] = {
        {true, true, {"off:Ping", "on:Ping"}},
        {false, true, {}},
        {true, false, {}},  // off in the hierarchy
    };
    for (const Case& c : cases) {
        journal.clear();
        o.SetActive(c.objectOn);
        parent.SetActive(c.parentOn);
        Send(o, kPing);
        EXPECT_EQ(journal, c.expected) << c.objectOn << c.parentOn;
    }
}

TEST_F(MessagesTest, ListenerListsSkipEmptyAndDestroyedEntriesAndRepeatDuplicates) {
    SceneObject& a = scene.CreateObject("A");
    SceneObject& b = scene.CreateObject("B");
    SceneObject& gone = scene.CreateObject("Gone");
    AddRecorder(a, "a", journal);
    AddRecorder(b, "b", journal);
    AddRecorder(gone, "gone", journal);
    // B made after A: list order, not the order of making, decides.
    std::vector<Ref<SceneObject>> listeners{&b, nullptr, &a, &gone, &a};
    scene.Destroy(gone);  // reads as missing at once, before the end of the frame

    SendToListeners(listeners, kPing);
    EXPECT_EQ(journal, (Journal{"b:Ping", "a:Ping", "a:Ping"}));
}

TEST_F(MessagesTest, AnObjectWithMoreThan64BehavioursHearsOnEveryOne) {
    // The first 64 go by a bit mask, the rest by a scan: both parts and the seam between.
    SceneObject& o = scene.CreateObject("Crowd");
    for (int i = 0; i < 70; ++i) {
        if (i == 0 || i == 63 || i == 64 || i == 69) {
            AddRecorder(o, std::to_string(i), journal);
        } else {
            o.AddBehaviour<Bystander>();
        }
    }
    EXPECT_EQ(Send(o, kPing), 4);
    EXPECT_EQ(journal, (Journal{"0:Ping", "63:Ping", "64:Ping", "69:Ping"}));
}

TEST_F(MessagesTest, ValuesReachHandlersThatFitAndSkipThoseThatDoNot) {
    SceneObject& o = scene.CreateObject("Dial");
    AddRecorder(o, "r", journal);

    // A handler without a parameter runs for a valued message and ignores the value.
    EXPECT_EQ(Send(o, kPing, 42.5f), 1);
    // Number to a flag handler, and none to a number handler: skipped with an error line.
    EXPECT_EQ(Send(o, kFlip, 1.0f), 0);
    EXPECT_EQ(Send(o, kCount), 0);
    EXPECT_EQ(Send(o, kFlip, true), 1);
    EXPECT_EQ(journal, (Journal{"r:Ping", "r:Flip=true"}));
    EXPECT_EQ(Log::Count("carries number but Recorder.Flip takes flag", true), 1u);
    EXPECT_EQ(Log::Count("carries none but Recorder.Count takes number", true), 1u);
}

TEST_F(MessagesTest, OnlyARequiredReceiverIsReportedMissing) {
    SceneObject& o = scene.CreateObject("Projectile");
    o.AddBehaviour<Bystander>();
    EXPECT_EQ(Send(o, kPing), 0);
    EXPECT_EQ(Send(&o, "NeverHeardOf"), 0);
    EXPECT_TRUE(Log::Lines().empty());

    EXPECT_EQ(Send(o, kPing, {}, Receiver::Required), 0);
    EXPECT_EQ(Send(&o, "NeverHeardOf", {}, Receiver::Required), 0);
    EXPECT_EQ(Log::Count("Message Ping has no receiver on /Projectile", true), 1u);
    EXPECT_EQ(Log::Count("Message NeverHeardOf has no receiver", true), 1u);

    AddRecorder(o, "r", journal);
    EXPECT_EQ(Send(o, kPing, {}, Receiver::Required), 1);
    EXPECT_EQ(Log::Count("has no receiver", true), 2u);
}

TEST_F(MessagesTest, ASendToABehaviourReachesItsWholeObject) {
    SceneObject& o = scene.CreateObject("Switch");
    Recorder& first = AddRecorder(o, "first", journal);
    AddRecorder(o, "second", journal);
    EXPECT_EQ(Send(&first, kPing), 2);
}

TEST_F(MessagesTest, ALoopOfListenersIsCutWithOneErrorLine) {
    // Two objects that each relay to the other twice: without a limit this never ends.
    SceneObject& a = scene.CreateObject("A");
    SceneObject& b = scene.CreateObject("B");
    Relay& ra = a.AddBehaviour<Relay>();
    Relay& rb = b.AddBehaviour<Relay>();
    ra.listeners = {&b, &b};
    rb.listeners = {&a, &a};

    Send(a, kPing);
    EXPECT_EQ(ra.received + rb.received, kMaxMessageDepth);
    EXPECT_EQ(Log::Count("Message chain deeper than 64 sends", true), 1u);

    // The cut does not outlive the chain: the next send is delivered again.
    ra.listeners.clear();
    EXPECT_EQ(Send(a, kPing), 1);
}

TEST_F(MessagesTest, AHandlerThatDestroysItsObjectEndsTheDelivery) {
    SceneObject& o = scene.CreateObject("Bomb");
    AddRecorder(o, "before", journal);
    bool hookRan = false;
    o.AddBehaviour<SelfDestroyer>().destroyedHookRan = &hookRan;
    AddRecorder(o, "after", journal);
    Ref<SceneObject> handle(&o);

    EXPECT_EQ(Send(o, kPing), 2);
    EXPECT_EQ(journal, (Journal{"before:Ping"}));
    EXPECT_FALSE(handle);  // missing at once
    EXPECT_EQ(scene.ObjectCount(), 0u);
    EXPECT_FALSE(hookRan);  // the hook waits for the end of the frame
    scene.RunFrame(0.02f);
    EXPECT_TRUE(hookRan);
    EXPECT_EQ(Send(handle, kPing), 0);
}

TEST_F(MessagesTest, ABehaviourAddedDuringDeliveryHearsOnlyLaterMessages) {
    SceneObject& o = scene.CreateObject("Seed");
    Grower& g = o.AddBehaviour<Grower>();
    g.journal = &journal;
    AddRecorder(o, "old", journal);

    Send(o, kPing);
    EXPECT_EQ(journal, (Journal{"old:Ping"}));
    journal.clear();
    Send(o, kPing);
    EXPECT_EQ(journal, (Journal{"old:Ping", "grown:Ping"}));
}

TEST_F(MessagesTest, DeliveryAllocatesNothing) {
    SceneObject& o = scene.CreateObject("Hot");
    o.AddBehaviour<Bystander>();
    Recorder& r = o.AddBehaviour<Recorder>();
    o.AddBehaviour<Bystander>();
    std::vector<Ref<SceneObject>> listeners(10, Ref<SceneObject>(&o));
    Send(o, kCount, 1.0f);  // warm up

    long before = g_allocations.load();
    for (int i = 0; i < 100; ++i) {
        Send(o, kCount, static_cast<float>(i));
        SendToListeners(listeners, kCount, 2.0f);
    }
    EXPECT_EQ(g_allocations.load() - before, 0);
    EXPECT_EQ(r.pings, 1 + 100 * 11);
}

}  // namespace
}  // namespace tf
