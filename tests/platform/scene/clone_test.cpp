/*
 * Checks what instantiating an object hierarchy carries over and what starts anew. The fixture
 * builds a dormant template whose Latch refers to objects inside and outside the hierarchy,
 * directly, in a list and in a list of records. The tests run a frame, clone the template or a
 * live clone, or dump it, then compare references by address. Latch also counts its own callbacks,
 * which shows when Created, Start and Update run relative to Instantiate and RunFrame.
 */
#include <gtest/gtest.h>

#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "support/journal.h"

namespace tf {
namespace {

using testing::Recorder;

// A plain record, not a behaviour, so a reference in it is reached only through a vector element's
// own Reflect.
struct Pin {
    Ref<SceneObject> target;
    float weight = 1;
    static void Reflect(RecordBuilder& r) {
        r.Field<&Pin::target>("target");
        r.Field<&Pin::weight>("weight");
    }
};

// Settings that point inside and outside its hierarchy, and private run-time state.
class Latch : public Behaviour {
public:
    float strength = 1;
    Ref<SceneObject> inside;
    Ref<SceneObject> outside;
    Ref<Recorder> recorder;
    std::vector<Ref<SceneObject>> listeners;
    std::vector<Pin> pins;

    int createdCalls = 0;  // run-time state: never copied
    int startCalls = 0;
    int updates = 0;
    bool sawInsideWhenCreated = false;

    void Created() override {
        ++createdCalls;
        // Tests for null first, since inside may be unset. A clone whose reference still led to
        // the template's hinge would record false here, because that hinge is not under the clone.
        sawInsideWhenCreated = inside && inside->IsChildOf(Owner());
    }
    void Start() override { ++startCalls; }
    void Update() override { ++updates; }

    // The counters and the flag are not listed here, and the tests rely on a clone not inheriting
    // them.
    static void Reflect(TypeBuilder& t) {
        t.Field<&Latch::strength>("strength");
        t.Field<&Latch::inside>("inside");
        t.Field<&Latch::outside>("outside");
        t.Field<&Latch::recorder>("recorder");
        t.Field<&Latch::listeners>("listeners");
        t.Field<&Latch::pins>("pins");
    }
};

class CloneTest : public ::testing::Test {
protected:
    // A template "Lid" with a child "Hinge" carrying a recorder, and an outside "Table".
    void SetUp() override {
        table = &scene.CreateObject("Table");
        lid = &scene.CreateTemplate("Lid");
        hinge = &scene.CreateTemplate("Hinge", lid);
        // With the clone's root placed at (10, 0, 0), this offset puts its hinge at (10, 1, 0).
        hinge->GetTransform().SetLocalPosition({0, 1, 0});
        Recorder& r = hinge->AddBehaviour<Recorder>();
        r.label = "hinge";
        latch = &lid->AddBehaviour<Latch>();
        latch->inside = hinge;
        latch->outside = table;
        latch->recorder = &r;
        // Covers three cases in one list: a child, an outside object and the hierarchy's own root,
        // which must become the clone's root.
        latch->listeners = {hinge, table, lid};
        latch->pins = {Pin{hinge, 2}, Pin{table, 3}};
    }
    Scene scene;
    SceneObject* table = nullptr;
    SceneObject* lid = nullptr;
    SceneObject* hinge = nullptr;
    Latch* latch = nullptr;
};

TEST_F(CloneTest, TemplatesStayDormantAndOutOfTheScene) {
    scene.RunFrame(0.02f);
    EXPECT_EQ(latch->createdCalls, 0);
    EXPECT_EQ(latch->updates, 0);
    EXPECT_EQ(scene.Find("Lid"), nullptr);
    EXPECT_EQ(scene.FindTemplate("Lid/Hinge"), hinge);
    EXPECT_TRUE(scene.FindAll<Latch>(true).empty());
}

TEST_F(CloneTest, SettingsAreCopiedAndInsideReferencesRepointed) {
    latch->strength = 7.5f;  // changed at run time: the clone takes the current value
    SceneObject& copy = scene.Instantiate(*lid, Vec3(10, 0, 0), Identity());
    Latch* c = copy.GetBehaviour<Latch>();
    ASSERT_NE(c, nullptr);
    SceneObject* copyHinge = copy.FindChild("Hinge");
    ASSERT_NE(copyHinge, nullptr);

    EXPECT_FALSE(copy.IsTemplate());
    EXPECT_EQ(scene.Find("Lid"), &copy);
    EXPECT_FLOAT_EQ(c->strength, 7.5f);
    EXPECT_EQ(c->inside.Get(), copyHinge);
    EXPECT_EQ(c->outside.Get(), table);  // outside the hierarchy: unchanged
    EXPECT_EQ(c->recorder.Get(), copyHinge->GetBehaviour<Recorder>());
    EXPECT_EQ(copyHinge->GetBehaviour<Recorder>()->label, "hinge");
    ASSERT_EQ(c->listeners.size(), 3u);
    EXPECT_EQ(c->listeners[0].Get(), copyHinge);
    EXPECT_EQ(c->listeners[1].Get(), table);
    EXPECT_EQ(c->listeners[2].Get(), &copy);
    EXPECT_EQ(c->pins[0].target.Get(), copyHinge);
    EXPECT_FLOAT_EQ(c->pins[0].weight, 2);
    EXPECT_EQ(c->pins[1].target.Get(), table);
    // The template itself is untouched.
    EXPECT_EQ(latch->inside.Get(), hinge);
    // Pose: given world position, local layout kept.
    EXPECT_FLOAT_EQ(copyHinge->GetTransform().Position().x, 10);
    EXPECT_FLOAT_EQ(copyHinge->GetTransform().Position().y, 1);
}

TEST_F(CloneTest, RunTimeStateStartsFreshAndTheCloneStartsBeforeItsFirstUpdate) {
    SceneObject& first = scene.Instantiate(*lid);
    Latch* a = first.GetBehaviour<Latch>();
    // Created has already run when Instantiate returns, while Start waits for the next frame.
    EXPECT_EQ(a->createdCalls, 1);
    EXPECT_TRUE(a->sawInsideWhenCreated);  // references repointed before Created
    EXPECT_EQ(a->startCalls, 0);
    scene.RunFrame(0.01f);  // no physics step at this frame time
    EXPECT_EQ(a->startCalls, 1);
    EXPECT_EQ(a->updates, 1);

    // A clone of a live clone copies settings, not its counters.
    a->strength = 3;
    SceneObject& second = scene.Instantiate(first);
    Latch* b = second.GetBehaviour<Latch>();
    EXPECT_FLOAT_EQ(b->strength, 3);
    // The source's count is already 1, so a copied counter would read 2 after the clone's own
    // Created.
    EXPECT_EQ(b->createdCalls, 1);
    EXPECT_EQ(b->updates, 0);
    // The source is now the first clone, so references are mapped from its hierarchy, not from the
    // template's.
    EXPECT_EQ(b->inside.Get(), second.FindChild("Hinge"));
}

TEST_F(CloneTest, DumpShowsEveryField) {
    std::string dump = lid->Dump();
    EXPECT_NE(dump.find("strength = 1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("inside = /Lid/Hinge"), std::string::npos) << dump;
    EXPECT_NE(dump.find("listeners = [/Lid/Hinge, /Table, /Lid]"), std::string::npos) << dump;
    // References inside records are written as paths too; the match stops after the first pin.
    EXPECT_NE(dump.find("pins = [{target: /Lid/Hinge, weight: 2}"), std::string::npos) << dump;
}

}  // namespace
}  // namespace tf
