/*
 * Checks how a MessageFilter passes on, renames and drops messages. The table-driven cases set its
 * two name lists and ask CheckFilter and CheckTranslate directly. The fixture cases send real
 * messages to the filter's owner and look at what comes out at the listeners, which are read
 * straight after the send, with no frame run in between. The last case puts a filter between a
 * crank, played by the test itself, and two toy behaviours whose results depend on the order and
 * values of what they hear.
 */
#include "messaging/message_filter.h"

#include <gtest/gtest.h>

#include <map>

#include "messaging/messages.h"
#include "platform/physics/collider.h"
#include "platform/scene/log.h"

namespace tf {
namespace {

using Heard = std::vector<std::string>;

// Stands in for the behaviours at the end of a chain: writes down what reaches it.
class Listener : public Behaviour {
public:
    // Not owned: the fixture points it at a list in its map. It must be set before the first
    // message arrives, because Write uses it without a check.
    Heard* heard = nullptr;
    // Holds the address of the record, not a copy, so a test can tell whether the same object came
    // through. It is good only as long as the sender's record lives.
    const CollisionRecord* lastCollision = nullptr;
    Ref<Collider> lastCollider;
    DisassembleState lastState = DisassembleState::Assembled;

    void OnTouch() { Write("OnTouch"); }
    void OnLinkedToggle() { Write("OnLinkedToggle"); }
    void OnStop() { Write("OnStop"); }
    void OnLinkedRotation(float a) { Write("OnLinkedRotation=" + Num(a)); }
    void OnLinkedMovement(float d) { Write("OnLinkedMovement=" + Num(d)); }
    void OnLinkedDisassemble(DisassembleState s) {
        lastState = s;
        Write("OnLinkedDisassemble");
    }
    void OnContactBegin(const CollisionRecord& c) {
        lastCollision = &c;
        Write("OnContactBegin");
    }
    void OnTriggerEnter(Ref<Collider> c) {
        lastCollider = c;
        Write("OnTriggerEnter");
    }

    // The text a handler writes is a plain literal, separate from the id it is bound to here. The
    // last two are bound to engine events, the others to messages.
    static void Reflect(TypeBuilder& t) {
        t.Handler<&Listener::OnTouch>(msg::OnTouch);
        t.Handler<&Listener::OnLinkedToggle>(msg::OnLinkedToggle);
        t.Handler<&Listener::OnStop>(msg::OnStop);
        t.Handler<&Listener::OnLinkedRotation>(msg::OnLinkedRotation);
        t.Handler<&Listener::OnLinkedMovement>(msg::OnLinkedMovement);
        t.Handler<&Listener::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
        t.Handler<&Listener::OnContactBegin>(events::ContactBegin);
        t.Handler<&Listener::OnTriggerEnter>(events::TriggerEnter);
    }

private:
    // Drops the fraction so the expected text stays simple: 30.0f becomes "30", and 2.9f would
    // become "2".
    static std::string Num(float f) { return std::to_string(static_cast<int>(f)); }
    void Write(std::string s) { heard->push_back(std::move(s)); }
};

// A car that steers only when the wheel is let go, from the angle heard last.
class ToyCar : public Behaviour {
public:
    float steerMultiplier = 0.5f;
    float storedAngle = 0;
    float steering = 0;
    void OnSteeringRotation(float angle) { storedAngle = angle; }
    // With the default multiplier, a stored angle of 40 gives a steering of 20.
    void OnSteeringDragStop() { steering = storedAngle * steerMultiplier; }
    static void Reflect(TypeBuilder& t) {
        t.Handler<&ToyCar::OnSteeringRotation>(msg::OnSteeringRotation);
        t.Handler<&ToyCar::OnSteeringDragStop>(msg::OnSteeringDragStop);
    }
};

// Turns by twice the change of the steering angle it hears, the other way; the first
// message only records the angle.
class ToyGear : public Behaviour {
public:
    float turned = 0;
    // For the angles 0, 10, 25, 40 the first is just recorded, then the steps of 10, 15 and 15 add
    // -20, -30 and -30, which makes -80.
    void OnSteeringRotation(float angle) {
        if (hasLast) turned += (angle - last) * -2;
        last = angle;
        hasLast = true;
    }
    static void Reflect(TypeBuilder& t) {
        t.Handler<&ToyGear::OnSteeringRotation>(msg::OnSteeringRotation);
    }

private:
    float last = 0;
    // Tells "nothing heard yet" from a last angle of 0. Without it a first message of 30 would
    // count as a turn from 0 and add -60.
    bool hasLast = false;
};

// One row of the table. Entries of allow and translate belong together by position, and translate
// may be shorter or longer than allow. The last two fields are the expected answers of CheckFilter
// and CheckTranslate.
struct TranslateCase {
    std::vector<std::string> allow;
    std::vector<std::string> translate;
    std::string message;
    bool passes;
    std::string forwardedAs;
};

class CheckTranslateTest : public ::testing::TestWithParam<TranslateCase> {};

TEST_P(CheckTranslateTest, FindsTheNameAMessageIsForwardedUnder) {
    const TranslateCase& c = GetParam();
    Scene scene;
    MessageFilter& f = scene.CreateObject("Filter").AddBehaviour<MessageFilter>();
    f.allowMessages = c.allow;
    f.translateMessages = c.translate;
    EXPECT_EQ(f.CheckFilter(c.message), c.passes);
    // Asked even for names that do not pass; those rows expect the name back unchanged.
    EXPECT_EQ(f.CheckTranslate(c.message), c.forwardedAs);
}

// The first matching entry decides, even if its translation is empty: with OnTouch listed twice
// and translations "" and "OnLinkedToggle", the answer is "". A match at a position beyond the end
// of the translations keeps its own name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckTranslateTest,
    ::testing::Values(
        TranslateCase{{"OnTouch"}, {}, "OnTouch", true, "OnTouch"},
        TranslateCase{{"OnTouch"}, {}, "ontouch", false, "ontouch"},  // case-sensitive
        TranslateCase{
            {"OnTouch", "OnTouch"}, {"OnLinkedToggle"}, "OnTouch", true, "OnLinkedToggle"},
        TranslateCase{{"OnTouch", "OnTouch"}, {"", "OnLinkedToggle"}, "OnTouch", true, ""},
        // A match without a translation of its own: a later entry of the name carries one.
        TranslateCase{
            {"OnDragStop", "OnTouch", "OnDragStop"}, {"OnStop"}, "OnTouch", true, "OnTouch"},
        TranslateCase{{"OnTouch", "OnLinkedRotation", "OnLinkedRotation"},
                      {"OnStop", "", "Later"},
                      "OnLinkedRotation",
                      true,
                      ""},
        TranslateCase{{"OnTouch", "OnLinkedRotation"},
                      {"OnStop"},
                      "OnLinkedRotation",
                      true,
                      "OnLinkedRotation"},
        TranslateCase{{"OnTouch"}, {"OnStop", "Unused"}, "Unused", false, "Unused"},
        TranslateCase{{}, {"OnStop"}, "OnTouch", false, "OnTouch"}));

class MessageFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is reached through static calls, so its lines and echo setting outlast a single
        // test. Clearing it here lets a test expect an empty log, and TearDown turns the echo back
        // on.
        Log::SetEcho(false);
        Log::Clear();
        filter = &scene.CreateObject("Filter").AddBehaviour<MessageFilter>();
        for (const char* name : {"A", "B"}) {
            SceneObject& o = scene.CreateObject(name);
            // A std::map does not move its elements on insertion, so the pointer given to A stays
            // good when the entry for B is added.
            o.AddBehaviour<Listener>().heard = &heard[o.Name()];
            objects.push_back(&o);
        }
    }
    void TearDown() override { Log::SetEcho(true); }
    Scene scene;
    MessageFilter* filter = nullptr;
    std::vector<SceneObject*> objects;
    std::map<std::string, Heard> heard;
};

TEST_F(MessageFilterTest, ForwardsAllowedMessagesInListenerOrderAndDropsTheRestSilently) {
    filter->allowMessages = {"OnTouch", "OnLinkedRotation"};
    filter->translateMessages = {"OnLinkedToggle"};
    // A is listed twice and so hears each forwarded message twice; the null entry between them is
    // passed over.
    filter->listeners = {objects[0], nullptr, objects[1], objects[0]};
    SceneObject& self = filter->Owner();

    Send(self, msg::OnTouch);
    // OnLinkedRotation is the second allowed name, but there is just one translation, so it goes
    // out under its own name with its angle.
    Send(self, msg::OnLinkedRotation, 30.0f);
    Send(self, msg::OnDragStop);  // has a handler, but is not allowed
    EXPECT_EQ(heard["A"], (Heard{"OnLinkedToggle", "OnLinkedToggle", "OnLinkedRotation=30",
                                 "OnLinkedRotation=30"}));
    EXPECT_EQ(heard["B"], (Heard{"OnLinkedToggle", "OnLinkedRotation=30"}));
    EXPECT_TRUE(Log::Lines().empty());
}

// Being on the allowed list is not enough: the filter itself needs a handler for the message.
// Listener handles both names sent here, so an empty list means nothing was passed on.
TEST_F(MessageFilterTest, NamesWithoutAFilterHandlerAreNeverForwarded) {
    filter->allowMessages = {"OnLinkedMovement", "OnStop"};
    filter->listeners = {objects[0]};
    Send(filter->Owner(), msg::OnLinkedMovement, 2.0f);
    Send(filter->Owner(), msg::OnStop);
    EXPECT_TRUE(heard["A"].empty());
}

TEST_F(MessageFilterTest, AnEmptyTranslationForwardsUnderTheEmptyNameWhichNothingHandles) {
    filter->allowMessages = {"OnTouch", "OnTouch"};
    // The first OnTouch entry pairs with the empty string and wins. Listener would write down
    // either OnTouch or OnLinkedToggle, so silence shows that neither name was used.
    filter->translateMessages = {"", "OnLinkedToggle"};
    filter->listeners = {objects[0]};
    Send(filter->Owner(), msg::OnTouch);
    EXPECT_TRUE(heard["A"].empty());
}

TEST_F(MessageFilterTest, ForwardsTheVeryValueThatArrived) {
    filter->allowMessages = {"OnLinkedDisassemble", "OnContactBegin", "OnTriggerEnter"};
    filter->listeners = {objects[1]};
    Listener* b = objects[1]->GetBehaviour<Listener>();

    Send(filter->Owner(), msg::OnLinkedDisassemble, DisassembleState::InProgress);
    EXPECT_EQ(b->lastState, DisassembleState::InProgress);

    // Engine events reach the listener as if they had happened there.
    Collider& wall = scene.CreateObject("Wall").AddBehaviour<Collider>();
    // Lives until the end of the test, so the address kept by the listener is still good when it
    // is compared.
    CollisionRecord record;
    record.relativeVelocity = {0, -3, 0};
    record.collider = &wall;
    Send(filter->Owner(), events::ContactBegin, record);
    // Compares addresses: a copy with equal contents would fail.
    EXPECT_EQ(b->lastCollision, &record);
    Send(filter->Owner(), events::TriggerEnter, Ref<Collider>(&wall));
    EXPECT_EQ(b->lastCollider.Get(), &wall);
    EXPECT_EQ(heard["B"], (Heard{"OnLinkedDisassemble", "OnContactBegin", "OnTriggerEnter"}));
}

TEST_F(MessageFilterTest, ACrankTurnsAGearAndSteersACarThroughAFilter) {
    SceneObject& gearObject = scene.CreateObject("Gear");
    ToyGear& gear = gearObject.AddBehaviour<ToyGear>();
    SceneObject& carObject = scene.CreateObject("Car");
    ToyCar& car = carObject.AddBehaviour<ToyCar>();
    filter->allowMessages = {"OnLinkedRotation", "OnDragStop"};
    // Paired by position with the line above: OnLinkedRotation goes out as OnSteeringRotation,
    // OnDragStop as OnSteeringDragStop. ToyGear has no handler for the second.
    filter->translateMessages = {"OnSteeringRotation", "OnSteeringDragStop"};
    // Both hear the crank only through the filter: every turn, with its angle, in order.
    filter->listeners = {&gearObject, &carObject};
    // Stands for the crank's own listener list; the test sends what a crank would send.
    std::vector<Ref<SceneObject>> crankListeners{&filter->Owner()};

    for (float angle : {0.0f, 10.0f, 25.0f, 40.0f})
        SendToListeners(crankListeners, msg::OnLinkedRotation, angle);
    EXPECT_FLOAT_EQ(gear.turned, -80);     // twice the crank's 40 degrees, the other way
    EXPECT_FLOAT_EQ(car.storedAngle, 40);  // stored, not yet steering
    EXPECT_FLOAT_EQ(car.steering, 0);
    SendToListeners(crankListeners, msg::OnDragStop);
    // The release uses the last stored angle: 40 * 0.5 = 20.
    EXPECT_FLOAT_EQ(car.steering, 20);
}

}  // namespace
}  // namespace tf
