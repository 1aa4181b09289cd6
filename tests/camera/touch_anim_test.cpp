#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "camera/touch_anim.h"
#include "core/game_manager.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/render/material.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/storage/preferences.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

constexpr Color kGreen{0, 1, 0, 1};
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};
constexpr float kFrame = 0.1f;

// A scene of highlighted objects whose renderers share one blue material, with the game
// state's preferences in a folder of the test's own.
class TouchAnimTest : public testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        dir_ = fs::path(testing::TempDir()) / ("tf-touch-anim-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        OpenPreferences(dir_ / "preferences.json");
        GameManager::ResetInstance();
        shared->SetMainColor(kBlue);
    }
    void TearDown() override {
        GameManager::ResetInstance();
        std::error_code ec;
        fs::remove_all(dir_, ec);
        Log::SetEcho(true);
    }

    // An object with a renderer on the shared material.
    SceneObject& Drawn(const std::string& name, SceneObject* parent = nullptr) {
        SceneObject& o = scene.CreateObject(name, parent);
        o.AddBehaviour<MeshRenderer>().SetSharedMaterial(shared);
        return o;
    }
    static Color Tint(const SceneObject& o) {
        return o.GetBehaviour<MeshRenderer>()->SharedMaterial()->MainColor();
    }
    static bool SharesMaterial(const SceneObject& o, const std::shared_ptr<const Material>& m) {
        return o.GetBehaviour<MeshRenderer>()->SharedMaterial() == m;
    }

    fs::path dir_;
    Scene scene;
    std::shared_ptr<Material> shared = std::make_shared<Material>("Lit");
};

TEST_F(TouchAnimTest, SelectionsAreCountedAndTheCountNeverGoesBelowZero) {
    SceneObject& part = Drawn("Part");
    auto& anim = part.AddBehaviour<TouchAnim>();

    // Selected by the camera and by a rope: one deselection leaves it selected and glowing.
    EXPECT_EQ(Send(part, msg::OnSelected), 1);
    Send(part, msg::OnSelected);
    EXPECT_EQ(anim.selectedReferenceCount, 2);
    Send(part, msg::OnDeselected);
    EXPECT_TRUE(anim.IsSelected());
    EXPECT_EQ(Tint(part), kGreen);

    Send(part, msg::OnDeselected);
    EXPECT_FALSE(anim.GetSelected());
    EXPECT_TRUE(SharesMaterial(part, shared));  // the tint is gone with the last selection

    // Deselecting what is not selected does nothing, so one selection is enough again.
    Send(part, msg::OnDeselected);
    EXPECT_EQ(anim.selectedReferenceCount, 0);
    Send(part, msg::OnSelected);
    EXPECT_EQ(anim.selectedReferenceCount, 1);
    Send(part, msg::OnDeselected);
    EXPECT_FALSE(anim.IsSelected());
}

TEST_F(TouchAnimTest, ColourFollowsCanDragAndTintsOnlyTheSelectedRenderer) {
    struct Case {
        const char* name;
        bool hasPart;
        bool canDisassemble;
        Color expected;
    };
    const Case cases[] = {
        {"no part component", false, true, kGreen},
        {"part that can come off", true, true, kGreen},
        {"part that cannot come off", true, false, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject& part = Drawn(c.name);
        SceneObject& other = Drawn(std::string(c.name) + " neighbour");
        if (c.hasPart) part.AddBehaviour<Disassemble>().canDisassemble = c.canDisassemble;
        auto& anim = part.AddBehaviour<TouchAnim>();

        Send(part, msg::OnSelected);
        EXPECT_EQ(anim.selectedColor, c.expected);
        EXPECT_EQ(anim.CurrentColor(), c.expected);
        EXPECT_EQ(anim.dir, -1);
        EXPECT_EQ(Tint(part), c.expected);
        // The tint is the renderer's own copy: the shared material and its other users keep
        // their colour.
        EXPECT_FALSE(SharesMaterial(part, shared));
        EXPECT_TRUE(SharesMaterial(other, shared));
        EXPECT_EQ(shared->MainColor(), kBlue);

        Send(part, msg::OnDeselected);
        EXPECT_TRUE(SharesMaterial(part, shared));
        EXPECT_EQ(Tint(part), kBlue);
    }
}

TEST_F(TouchAnimTest, PulseSwingsTheChannelOfItsColourAtGameTimeSpeed) {
    SceneObject& part = Drawn("Part");
    auto& anim = part.AddBehaviour<TouchAnim>();
    Send(part, msg::OnSelected);

    // From full green the channel falls to 0.25 in (1 - 0.25) / 0.7 s, then swings between
    // about 0.25 and 0.8; only green moves, and the renderer shows every step.
    std::vector<float> green;
    for (int i = 0; i < 60; ++i) {
        scene.RunFrame(kFrame);
        green.push_back(anim.CurrentColor().g);
        ASSERT_EQ(Tint(part), anim.CurrentColor());
        ASSERT_EQ(anim.CurrentColor().r, 0);
        ASSERT_EQ(anim.CurrentColor().a, 1);
    }
    EXPECT_NEAR(green[0], 1 - 0.07f, 1e-5f);
    int firstLow = 0;
    while (green[firstLow] >= 0.25f)
        ++firstLow;
    EXPECT_EQ(firstLow, 10);  // 11 frames: 1 - 11 × 0.07 = 0.23
    for (int i = 1; i <= firstLow; ++i)
        EXPECT_LT(green[i], green[i - 1]);
    float low = 1, high = 0;
    for (std::size_t i = firstLow; i < green.size(); ++i) {
        low = std::min(low, green[i]);
        high = std::max(high, green[i]);
    }
    EXPECT_GT(low, 0.25f - 0.07f - 1e-5f);
    EXPECT_LT(high, 0.8f + 0.07f + 1e-5f);
    EXPECT_GT(high, 0.8f);

    // Under slow motion it pulses slower; a paused game does not pulse.
    Send(part, msg::OnDeselected);
    Send(part, msg::OnSelected);
    scene.SetTimeScale(0.5f);
    scene.RunFrame(kFrame);
    EXPECT_NEAR(anim.CurrentColor().g, 1 - 0.035f, 1e-5f);
    scene.SetTimeScale(0);
    scene.RunFrame(kFrame);
    EXPECT_NEAR(anim.CurrentColor().g, 1 - 0.035f, 1e-5f);

    // A red highlight pulses its red channel.
    SceneObject& stuck = Drawn("Stuck");
    stuck.AddBehaviour<Disassemble>().canDisassemble = false;
    auto& red = stuck.AddBehaviour<TouchAnim>();
    scene.SetTimeScale(1);
    Send(stuck, msg::OnSelected);
    scene.RunFrame(kFrame);
    EXPECT_NEAR(red.CurrentColor().r, 1 - 0.07f, 1e-5f);
    EXPECT_EQ(red.CurrentColor().g, 0);
}

TEST_F(TouchAnimTest, WithoutHighlightOnSelectItCountsButNeitherGlowsNorPulses) {
    SceneObject& part = Drawn("Part");
    SceneObject& child = Drawn("Child", &part);
    auto& linked = child.AddBehaviour<TouchAnimLinked>();
    auto& anim = part.AddBehaviour<TouchAnim>();
    anim.highlightOnSelect = false;

    Send(part, msg::OnSelected);
    scene.RunFrame(kFrame);
    EXPECT_TRUE(anim.IsSelected());
    EXPECT_EQ(anim.CurrentColor(), kGreen);
    EXPECT_TRUE(SharesMaterial(part, shared));
    EXPECT_FALSE(linked.GetSelected());
    Send(part, msg::OnDeselected);
    EXPECT_FALSE(anim.IsSelected());
}

TEST_F(TouchAnimTest, LinkedChildrenGlowInTheParentsColourAndGoWithIt) {
    SceneObject& part = Drawn("Part");
    part.AddBehaviour<Disassemble>().canDisassemble = false;
    SceneObject& child = Drawn("Child", &part);
    auto& linked = child.AddBehaviour<TouchAnimLinked>();
    SceneObject& grandchild = Drawn("Grandchild", &child);
    auto& deep = grandchild.AddBehaviour<TouchAnimLinked>();  // not a direct child
    auto& anim = part.AddBehaviour<TouchAnim>();

    Send(part, msg::OnSelected);
    EXPECT_TRUE(linked.GetSelected());
    EXPECT_EQ(linked.selectedColor, kRed);
    EXPECT_EQ(Tint(child), kRed);
    EXPECT_FALSE(deep.GetSelected());
    scene.RunFrame(kFrame);
    EXPECT_NEAR(linked.CurrentColor().r, 1 - 0.07f, 1e-5f);
    EXPECT_EQ(Tint(child), linked.CurrentColor());

    Send(part, msg::OnDeselected);
    EXPECT_FALSE(linked.GetSelected());
    EXPECT_TRUE(SharesMaterial(child, shared));
    linked.OnLinkedDeselected();  // below zero: nothing
    EXPECT_EQ(linked.selectedReferenceCount, 0);

    // A highlight that goes performs one deselection, which reaches its children.
    Send(part, msg::OnSelected);
    scene.Destroy(anim);
    scene.RunFrame(kFrame);
    EXPECT_FALSE(linked.GetSelected());
    EXPECT_TRUE(SharesMaterial(child, shared));
    EXPECT_TRUE(SharesMaterial(part, shared));
}

TEST_F(TouchAnimTest, APartGlowsWhereverItsMeshesSitButNotThroughAPartItCarries) {
    // A part object without a mesh of its own: its shell on a child, its knob on a
    // grandchild; a nested part (its own highlight) shows its own selection.
    SceneObject& part = scene.CreateObject("Part");
    part.AddBehaviour<Disassemble>();
    auto& anim = part.AddBehaviour<TouchAnim>();
    SceneObject& pieces = scene.CreateObject("Pieces", &part);
    SceneObject& shell = Drawn("Shell", &pieces);
    SceneObject& knob = Drawn("Knob", &shell);
    SceneObject& nested = Drawn("Nested", &pieces);
    nested.AddBehaviour<Disassemble>();
    nested.AddBehaviour<TouchAnim>();

    Send(part, msg::OnSelected);
    EXPECT_TRUE(anim.GetSelected());
    EXPECT_EQ(Tint(shell), kGreen);
    EXPECT_EQ(Tint(knob), kGreen);
    EXPECT_EQ(Tint(nested), kBlue);
    Send(part, msg::OnDeselected);
    EXPECT_TRUE(SharesMaterial(shell, shared));
    EXPECT_TRUE(SharesMaterial(knob, shared));

    // An installed glow hears of every renderer of the part, once a selection.
    std::vector<std::string> calls;
    SelectionGlowHook& glow = scene.Service<SelectionGlowHook>();
    glow.registerObject = [&](MeshRenderer& r, TouchHighlight&) {
        calls.push_back("register " + r.Owner().Name());
    };
    glow.deregisterObject = [&](MeshRenderer& r) {
        calls.push_back("deregister " + r.Owner().Name());
    };
    Send(part, msg::OnSelected);
    Send(part, msg::OnDeselected);
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"deregister Knob", "deregister Shell",
                                               "register Knob", "register Shell"}));
}

TEST_F(TouchAnimTest, EverySelectionAndDeselectionReachesAnInstalledGlow) {
    std::vector<std::string> calls;
    SelectionGlowHook& glow = scene.Service<SelectionGlowHook>();
    glow.registerObject = [&](MeshRenderer& r, TouchHighlight& h) {
        EXPECT_EQ(&h.Owner(), &r.Owner());
        calls.push_back("register " + r.Owner().Name());
    };
    glow.deregisterObject = [&](MeshRenderer& r) {
        calls.push_back("deregister " + r.Owner().Name());
    };
    SceneObject& part = Drawn("Part");
    Drawn("Child", &part).AddBehaviour<TouchAnimLinked>();
    part.AddBehaviour<TouchAnim>();

    Send(part, msg::OnSelected);
    Send(part, msg::OnSelected);
    scene.RunFrame(kFrame);
    Send(part, msg::OnDeselected);
    Send(part, msg::OnDeselected);
    Send(part, msg::OnDeselected);  // not selected: no call
    // Registration follows the calls, not the count; the glow draws, so nothing is tinted.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"register Part", "register Child", "register Part",
                                        "register Child", "deregister Part", "deregister Child",
                                        "deregister Part", "deregister Child"}));
    EXPECT_TRUE(SharesMaterial(part, shared));
}

TEST_F(TouchAnimTest, FirstSelectionStartsTheLevelTimer) {
    SceneObject& part = Drawn("Part");
    part.AddBehaviour<Disassemble>();
    auto& anim = part.AddBehaviour<TouchAnim>();
    GameManager& game = GameManager::GetInstance();
    game.OnLoadLevel(0, scene);
    for (int i = 0; i < 5; ++i)
        scene.RunFrame(kFrame);
    EXPECT_EQ(game.GetTime(), 0);

    anim.OnSelected();
    for (int i = 0; i < 10; ++i)
        scene.RunFrame(kFrame);
    EXPECT_NEAR(game.GetTime(), 1.0f, 1e-3f);
}

// ---- ropes

// A rope of two segments under its own object, one of them a level deeper and pointing at the
// rope by name, and a cord piece that glows along with the rope.
class RopeTest : public TouchAnimTest {
protected:
    void SetUp() override {
        TouchAnimTest::SetUp();
        rope = &scene.CreateObject("Rope");
        ropeAnim = &rope->AddBehaviour<TouchAnim>();
        rope->AddBehaviour<TouchAnimRope>();
        piece = &Drawn("Piece", rope);
        piece->AddBehaviour<TouchAnimLinked>();
        SceneObject& near = scene.CreateObject("Near", rope);
        nearAnim = &near.AddBehaviour<TouchAnim>();
        nearSegment = &near.AddBehaviour<TouchAnimSegment>();
        SceneObject& far = scene.CreateObject("Far", piece);
        farAnim = &far.AddBehaviour<TouchAnim>();
        farSegment = &far.AddBehaviour<TouchAnimSegment>();
        farSegment->parentObj = Ref<SceneObject>(rope);
        scene.RunFrame(kFrame);
    }
    SceneObject* rope = nullptr;
    SceneObject* piece = nullptr;
    TouchAnim* ropeAnim = nullptr;
    TouchAnim* nearAnim = nullptr;
    TouchAnim* farAnim = nullptr;
    TouchAnimSegment* nearSegment = nullptr;
    TouchAnimSegment* farSegment = nullptr;
};

TEST_F(RopeTest, ASelectedSegmentSelectsTheWholeRopeOnce) {
    Send(farAnim->Owner(), msg::OnSelected);
    EXPECT_FALSE(ropeAnim->GetSelected());  // the rope looks in its next frame
    scene.RunFrame(kFrame);
    EXPECT_EQ(ropeAnim->selectedReferenceCount, 1);
    EXPECT_EQ(piece->GetBehaviour<TouchAnimLinked>()->selectedColor, kGreen);
    EXPECT_EQ(Tint(*piece), piece->GetBehaviour<TouchAnimLinked>()->CurrentColor());
    EXPECT_TRUE(nearSegment->GetSelected());  // the segment's parent is the rope
    EXPECT_TRUE(farSegment->GetSelected());
    EXPECT_EQ(nearSegment->Rope(), rope);

    Send(nearAnim->Owner(), msg::OnSelected);  // a second segment adds nothing
    Send(farAnim->Owner(), msg::OnDeselected);
    scene.RunFrame(kFrame);
    EXPECT_EQ(ropeAnim->selectedReferenceCount, 1);

    Send(nearAnim->Owner(), msg::OnDeselected);
    scene.RunFrame(kFrame);
    EXPECT_FALSE(ropeAnim->GetSelected());
    EXPECT_TRUE(SharesMaterial(*piece, shared));
    EXPECT_FALSE(nearSegment->GetSelected());
}

TEST_F(RopeTest, SelectingTheRopeItselfLastsUntilItsNextFrame) {
    Send(*rope, msg::OnSelected);
    EXPECT_TRUE(ropeAnim->GetSelected());
    scene.RunFrame(kFrame);
    EXPECT_FALSE(ropeAnim->GetSelected());

    // Segments on switched-off objects do not count.
    Send(farAnim->Owner(), msg::OnSelected);
    farAnim->Owner().SetActive(false);
    scene.RunFrame(kFrame);
    EXPECT_FALSE(ropeAnim->GetSelected());
}

}  // namespace
}  // namespace tf
