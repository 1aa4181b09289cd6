// A small physics world for tests: a scene stepped frame by frame at the fixed step, a
// static floor, bodies made through the engine's behaviours, and a listener that records
// the physics events its object hears.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/physics/collider.h"
#include "platform/physics/joint.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace tf::testing {

// Events reach the On... methods through the handlers that Reflect registers, so a method missing
// from Reflect would record nothing. Put it on the object whose events matter; two listeners hear
// the same trigger from opposite sides, "enter:Ball" on the gate and "enter:Gate" on the ball.
class PhysicsListener : public Behaviour {
public:
    std::vector<std::string> events;  // "begin:<other>", "end:<other>", "enter:<other>", ...
    std::vector<CollisionRecord> begins;
    std::vector<float> breaks;
    // When set, the listener destroys its own object from inside the contact callback, after the
    // event has been recorded.
    bool destroyOnBegin = false;

    void OnContactBegin(const CollisionRecord& r) {
        begins.push_back(r);
        Write("begin", r.collider.Get());
        if (destroyOnBegin) GetScene().Destroy(Owner());
    }
    void OnContactEnd(const CollisionRecord& r) { Write("end", r.collider.Get()); }
    void OnTriggerEnter(Ref<Collider> c) { Write("enter", c.Get()); }
    void OnTriggerStay(Ref<Collider> c) { Write("stay", c.Get()); }
    void OnTriggerExit(Ref<Collider> c) { Write("exit", c.Get()); }
    void OnJointBreak(float force) {
        breaks.push_back(force);
        events.push_back("break");
    }
    // The rfind call tests position 0 only, so "enter" counts entries by whatever object and
    // "enter:Ball" narrows them to names starting with Ball.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& e : events)
            n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    static void Reflect(TypeBuilder& t) {
        t.Handler<&PhysicsListener::OnContactBegin>(events::ContactBegin);
        t.Handler<&PhysicsListener::OnContactEnd>(events::ContactEnd);
        t.Handler<&PhysicsListener::OnTriggerEnter>(events::TriggerEnter);
        t.Handler<&PhysicsListener::OnTriggerStay>(events::TriggerStay);
        t.Handler<&PhysicsListener::OnTriggerExit>(events::TriggerExit);
        t.Handler<&PhysicsListener::OnJointBreak>(events::JointBreak);
    }

private:
    // A null collider is written as "-", for example "end:-".
    void Write(const char* what, Collider* other) {
        events.push_back(std::string(what) + ":" + (other ? other->Owner().Name() : "-"));
    }
};

class PhysicsTest : public ::testing::Test {
protected:
    static constexpr float kStep = 0.02f;

    void SetUp() override {
        // The log is shared by the whole process, so lines of an earlier test are cleared here and
        // TearDown must turn the echo back on.
        Log::SetEcho(false);
        Log::Clear();
    }
    void TearDown() override { Log::SetEcho(true); }

    PhysicsWorld& World() { return scene.Service<PhysicsWorld>(); }

    // Runs whole frames of one physics step each.
    void Run(float seconds) {
        // Rounding keeps a quotient that lands just under a whole number from losing a frame.
        // Run(0.1f) gives 5 frames and Run(4) gives 200; less than half a step gives none.
        int frames = static_cast<int>(std::lround(seconds / kStep));
        for (int i = 0; i < frames; ++i)
            scene.RunFrame(kStep);
    }

    // Size is the full edge length: a unit box at z = 5 has its near face at 4.5. The object has
    // no body until Body is called on it.
    SceneObject& Box(const std::string& name, Vec3 position, Vec3 size = Vec3(1)) {
        SceneObject& o = scene.CreateObject(name);
        o.GetTransform().SetPosition(position);
        o.AddBehaviour<BoxCollider>().size = size;
        return o;
    }
    SceneObject& Ball(const std::string& name, Vec3 position, float radius = 0.5f) {
        SceneObject& o = scene.CreateObject(name);
        o.GetTransform().SetPosition(position);
        o.AddBehaviour<SphereCollider>().radius = radius;
        return o;
    }
    // A 20 x 1 x 20 static slab whose top is at y = 0.
    SceneObject& Floor() { return Box("Floor", Vec3(0, -0.5f, 0), Vec3(20, 1, 20)); }
    Rigidbody& Body(SceneObject& o, float mass = 1) {
        Rigidbody& rb = o.AddBehaviour<Rigidbody>();
        rb.mass = mass;
        return rb;
    }
    PhysicsListener& Listen(SceneObject& o) { return o.AddBehaviour<PhysicsListener>(); }

    Scene scene;
};

}  // namespace tf::testing
