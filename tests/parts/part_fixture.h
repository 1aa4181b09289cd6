// A small model for part tests: a kinematic body "Model" at the origin holding parts with
// box colliders and meshes, a listener object that records the parts' messages, the game
// state counting the scene, and drags driven with world points and a frame between steps.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "camera/touch_anim.h"
#include "core/game_manager.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/physics/joint.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/mesh.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/storage/preferences.h"

namespace tf::testing {

// Records every part message its object hears, in order.
class PartListener : public Behaviour {
public:
    std::vector<std::string> events;  // "start", "stop", "state=InProgress", "tracker"
    std::vector<float> movements;
    std::vector<float> rotations;
    std::vector<Quat> freeRotations;

    void OnDragStart() { events.push_back("start"); }
    void OnDragStop() { events.push_back("stop"); }
    void OnLinkedMovement(float d) { movements.push_back(d); }
    void OnLinkedRotation(float a) { rotations.push_back(a); }
    void OnLinkedRotationFree(Quat q) { freeRotations.push_back(q); }
    void OnLinkedDisassemble(DisassembleState s) {
        events.push_back("state=" + std::string(EnumNames<DisassembleState>::names[int(s)]));
    }
    void OnAchievementTracker(Disassemble* part) {
        events.push_back(part ? "tracker:" + part->Owner().Name() : "tracker:-");
    }

    static void Reflect(TypeBuilder& t) {
        t.Handler<&PartListener::OnDragStart>(msg::OnDragStart);
        t.Handler<&PartListener::OnDragStop>(msg::OnDragStop);
        t.Handler<&PartListener::OnLinkedMovement>(msg::OnLinkedMovement);
        t.Handler<&PartListener::OnLinkedRotation>(msg::OnLinkedRotation);
        t.Handler<&PartListener::OnLinkedRotationFree>(msg::OnLinkedRotationFree);
        t.Handler<&PartListener::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
        t.Handler<&PartListener::OnAchievementTracker>(msg::OnAchievementTracker);
    }
};

class PartTest : public ::testing::Test {
protected:
    static constexpr float kStep = 0.02f;

    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        AudioSystem::SetDefaultOptions(AudioOptions{AudioBackend::Silent});
        prefsFile = std::filesystem::path(::testing::TempDir()) /
                    ("tf_part_test_prefs-" + std::to_string(::getpid()) + ".json");
        std::filesystem::remove(prefsFile);
        OpenPreferences(prefsFile);
        GameManager::ResetInstance();

        model = &scene.CreateObject("Model");
        model->AddBehaviour<BoxCollider>().size = Vec3(2, 0.2f, 2);
        Rigidbody& body = model->AddBehaviour<Rigidbody>();
        body.isKinematic = true;
        body.useGravity = false;
        listenerObject = &scene.CreateObject("Listener");
        listener = &listenerObject->AddBehaviour<PartListener>();
    }
    void TearDown() override {
        GameManager::ResetInstance();
        std::filesystem::remove(prefsFile);
        Log::SetEcho(true);
    }

    // A selectable part with a box collider, a box mesh and prepared body settings, heard by
    // the listener (after an empty entry, which is skipped).
    Disassemble& AddPart(const std::string& name, Vec3 localPosition, SceneObject* parent) {
        SceneObject& o = scene.CreateObject(name, parent);
        o.GetTransform().SetLocalPosition(localPosition);
        o.SetSharedMesh(BoxMesh());
        o.AddBehaviour<BoxCollider>().size = Vec3(0.2f);
        o.AddBehaviour<PrepRigidbody>();
        TouchAnim& anim = o.AddBehaviour<TouchAnim>();
        anim.highlightOnSelect = false;
        anim.OnSelected();
        Disassemble& part = o.AddBehaviour<Disassemble>();
        part.listeners = {Ref<SceneObject>(), Ref<SceneObject>(listenerObject)};
        return part;
    }
    Disassemble& AddPart(const std::string& name, Vec3 localPosition) {
        return AddPart(name, localPosition, model);
    }

    // Starts the parts and lets the game state count them.
    void Load() {
        Frame();
        GameManager::GetInstance().OnLoadLevel(0, scene);
    }
    void Frame() { scene.RunFrame(kStep); }
    int Score() { return GameManager::GetInstance().GetScore(); }
    int Parts() { return GameManager::GetInstance().GetParts(); }
    static int BoxVertices() { return static_cast<int>(BoxMesh()->VertexCount()); }

    // One drag: starts at `from`, steps once at `from` and then at each point, a frame
    // between steps; stops unless told not to.
    bool Drag(Disassemble& part, Vec3 from, const std::vector<Vec3>& points, bool stop = true) {
        if (!part.StartDrag(from)) return false;
        Frame();
        part.DoDrag(from);
        for (Vec3 p : points) {
            Frame();
            part.DoDrag(p);
        }
        Frame();
        if (stop) part.StopDrag();
        return true;
    }

    static std::shared_ptr<const Mesh> BoxMesh() {
        static const std::shared_ptr<const Mesh> mesh = std::make_shared<const Mesh>(MakeBox());
        return mesh;
    }

    Scene scene;
    SceneObject* model = nullptr;
    SceneObject* listenerObject = nullptr;
    PartListener* listener = nullptr;
    std::filesystem::path prefsFile;
};

}  // namespace tf::testing
