/*
 * Checks the rotation helpers and then the transforms built on them, in a left-handed space where
 * x is right, y is up and z is forward. The transform tests write local or world poses on small
 * hierarchies and compare what is read back with values worked out by hand. Reparenting runs over
 * a table of parents, once keeping the world pose and once keeping the local one, so a new kind of
 * parent needs just one more row. Results are compared within a tolerance, as they pass through
 * several steps of float arithmetic.
 */
#include <gtest/gtest.h>

#include "platform/scene/scene.h"

namespace tf {
namespace {

void ExpectNear(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Compares by the angle between the two and not by component, since a quaternion and its negation
// stand for the same rotation.
void ExpectSameRotation(Quat a, Quat b) {
    EXPECT_LT(Angle(a, b), 0.01f);
}

TEST(Maths, LeftHandedRotationsTurnRightAboutUp) {
    // This fixes the sign of every turn: with the opposite handedness, forward would land on the
    // left.
    ExpectNear(AngleAxis(90, kUp) * kForward, kRight);
    ExpectNear(Euler(0, 90, 0) * kForward, kRight);
    ExpectNear(Euler(90, 0, 0) * kForward, -kUp);  // pitch down
    // z first, then x, then y.
    Quat q = Euler(30, 40, 50);
    // In a product the rightmost factor acts first, so the order reads backwards here.
    ExpectSameRotation(q, AngleAxis(40, kUp) * AngleAxis(30, kRight) * AngleAxis(50, kForward));
}

TEST(Maths, EdgeCasesAreDefined) {
    // A zero vector has no direction; it stays zero and does not turn into NaN by a division by
    // its length.
    ExpectNear(Normalized(Vec3(0)), Vec3(0));
    ExpectSameRotation(AngleAxis(45, Vec3(0)), Identity());
    // Opposite directions leave the axis of the half turn open, so the test checks where forward
    // lands and not which rotation was chosen.
    Quat flip = FromToRotation(kForward, -kForward);
    ExpectNear(flip * kForward, -kForward);
    // With lo > hi the lower bound wins below it and the upper one above it.
    EXPECT_EQ(Clamp(5, 3, 1), 1);
    EXPECT_EQ(Clamp(0, 3, 1), 3);
    // 2 lies below the lower bound and above the upper one; getting 3 shows that the lower bound
    // is tested first.
    EXPECT_EQ(Clamp(2, 3, 1), 3);
    // From 350 to 10 the short way is 20 forward, across the wrap, and not 340 back.
    EXPECT_FLOAT_EQ(DeltaAngle(350, 10), 20);
    EXPECT_FLOAT_EQ(Repeat360(-30), 330);
}

TEST(Maths, EulerAnglesReadBackInRange) {
    const Vec3 cases[] = {{0, 0, 0},      {10, 20, 30}, {-30, 0, 0},    {0, 270, 0},
                          {45, 135, 225}, {89, 10, 10}, {300, 200, 100}};
    for (Vec3 e : cases) {
        Vec3 back = EulerAngles(Euler(e));
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(back[i], 0);
            EXPECT_LT(back[i], 360);
        }
        // Different angles can describe one rotation, so the values read back are turned into
        // rotations again before they are compared.
        ExpectSameRotation(Euler(back), Euler(e));
    }
    // Looking straight down has one degree of freedom less; the rotation still holds.
    ExpectSameRotation(Euler(EulerAngles(Euler(90, 30, 0))), Euler(90, 30, 0));
}

TEST(TransformTest, EulerAnglesReadBackWhatWasWritten) {
    Scene scene;
    Transform& t = scene.CreateObject("Dial").GetTransform();
    t.SetLocalEulerAngles({100, -20, 370});  // x > 90 has another representation
    // The written x of 100 is kept, though 80 with y and z turned by 180 is the same rotation; -20
    // and 370 are just wrapped to 340 and 10.
    ExpectNear(t.LocalEulerAngles(), {100, 340, 10});
    t.SetLocalRotation(Euler(10, 20, 30));
    // Writing a rotation has to replace the angles remembered from the earlier write, or the old
    // ones would be read here.
    ExpectNear(t.LocalEulerAngles(), {10, 20, 30});
}

struct ReparentCase {
    // Becomes the end of the test's name, so it must be unique and consist of letters and digits.
    const char* name;
    Vec3 parentPosition;
    Vec3 parentEuler;
    Vec3 parentScale;
    // Under a non-uniform scale only rotations along the scale's axes keep their scale
    // exactly (others would need a shear), so those cases turn the part by quarter turns.
    Vec3 partEuler;
    // Where a part at local (1, 0, 0) lands in the world: the parent's x scale, then its
    // turns z, x, y, then its position, worked out by hand.
    Vec3 localXInWorld;
};

class ReparentTest : public ::testing::TestWithParam<ReparentCase> {};

// The parent stays a root, so its local pose is also its world pose and the numbers of the case
// apply directly.
SceneObject& MakeParent(Scene& scene, const ReparentCase& c) {
    SceneObject& parent = scene.CreateObject("Parent");
    parent.GetTransform().SetLocalPosition(c.parentPosition);
    parent.GetTransform().SetLocalEulerAngles(c.parentEuler);
    parent.GetTransform().SetLocalScale(c.parentScale);
    return parent;
}

TEST_P(ReparentTest, KeepingTheWorldPoseKeepsPositionRotationAndScale) {
    const ReparentCase& c = GetParam();
    Scene scene;
    SceneObject& parent = MakeParent(scene, c);
    SceneObject& part = scene.CreateObject("Part");
    Transform& t = part.GetTransform();
    // Set while the part is still a root, so these local values are the world pose expected after
    // the change of parent.
    t.SetLocalPosition({1, 2, 3});
    t.SetLocalEulerAngles(c.partEuler);
    t.SetLocalScale({2, 2, 2});

    part.SetParent(&parent, true);
    // Under the "scaled" parent, at (1, 1, 1) with scale (2, 0.5, 3), this takes the local
    // position (0, 2, 0.667): the offset (0, 1, 2) divided by the scale.
    ExpectNear(t.Position(), {1, 2, 3});
    ExpectSameRotation(t.Rotation(), Euler(c.partEuler));
    ExpectNear(t.LossyScale(), {2, 2, 2});
    // Moving the parent now carries the part along.
    parent.GetTransform().Translate({0, 1, 0}, Space::World);
    ExpectNear(t.Position(), {1, 3, 3});

    // Back to the root, keeping the world pose again.
    part.SetParent(nullptr, true);
    // With no parent, local and world agree again, so the local values must show the move as well.
    ExpectNear(t.LocalPosition(), {1, 3, 3});
    ExpectNear(t.LocalScale(), {2, 2, 2});
}

TEST_P(ReparentTest, KeepingTheLocalPoseMovesThePartWithItsNewParent) {
    const ReparentCase& c = GetParam();
    Scene scene;
    SceneObject& parent = MakeParent(scene, c);
    SceneObject& part = scene.CreateObject("Part");
    part.GetTransform().SetLocalPosition({1, 0, 0});

    part.SetParent(&parent, false);
    ExpectNear(part.GetTransform().LocalPosition(), {1, 0, 0});
    ExpectNear(part.GetTransform().Position(), c.localXInWorld);
    // The way back undoes the parent's position, turns and scale, which covers the inverse with
    // the same numbers.
    ExpectNear(parent.GetTransform().InverseTransformPoint(part.GetTransform().Position()),
               {1, 0, 0});
}

// The last case traced: local (1, 0, 0) is scaled to (2, 0, 0), the quarter turn about up takes
// right to backward, giving (0, 0, -2), and the position lifts it to (0, 2, -2).
INSTANTIATE_TEST_SUITE_P(
    Parents, ReparentTest,
    ::testing::Values(
        ReparentCase{"plain", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 30, 0}, {1, 0, 0}},
        ReparentCase{"moved", {5, -2, 1}, {0, 0, 0}, {1, 1, 1}, {0, 30, 0}, {6, -2, 1}},
        ReparentCase{"rotated",
                     {5, -2, 1},
                     {20, 70, -35},
                     {1, 1, 1},
                     {10, 30, 50},
                     {5.09583f, -2.53899f, 0.16316f}},
        ReparentCase{"scaled", {1, 1, 1}, {0, 0, 0}, {2, 0.5f, 3}, {0, 90, 0}, {3, 1, 1}},
        ReparentCase{"rotatedAndScaled",
                     {1, 1, 1},
                     {15, 90, 5},
                     {3, 3, 3},
                     {10, 30, 50},
                     {1.06767f, 1.25256f, -1.98858f}},
        ReparentCase{
            "quarterTurnUnevenScale", {0, 2, 0}, {0, 90, 0}, {2, 1, 4}, {90, 0, 0}, {0, 2, -2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransformTest, WorldPoseFollowsEveryWriteDownTheHierarchy) {
    Scene scene;
    SceneObject& root = scene.CreateObject("Root");
    SceneObject& arm = scene.CreateObject("Arm", &root);
    SceneObject& hand = scene.CreateObject("Hand", &arm);
    arm.GetTransform().SetLocalPosition({0, 0, 1});
    hand.GetTransform().SetLocalPosition({0, 0, 1});
    root.GetTransform().SetLocalEulerAngles({0, 90, 0});
    // Two offsets of 1 along forward, turned to the right by the root. Reading between the writes
    // matters: a world pose kept from here would give a wrong answer after the scale changes.
    ExpectNear(hand.GetTransform().Position(), {2, 0, 0});
    root.GetTransform().SetLocalScale({2, 2, 2});
    ExpectNear(hand.GetTransform().Position(), {4, 0, 0});
    ExpectNear(hand.GetTransform().Forward(), kRight);
    // Directions are turned but not scaled, while the vector below also takes the root's scale of
    // 2.
    ExpectNear(hand.GetTransform().TransformDirection(kForward), kRight);
    ExpectNear(hand.GetTransform().TransformVector(kForward), 2.0f * kRight);

    hand.GetTransform().SetPosition({0, 5, 0});
    ExpectNear(hand.GetTransform().Position(), {0, 5, 0});
    // The arm sits at (2, 0, 0), so the offset is (-2, 5, 0). Undoing the quarter turn gives (0,
    // 5, -2), and halving for the scale gives this value.
    ExpectNear(hand.GetTransform().LocalPosition(), {0, 2.5f, -1});
}

TEST(TransformTest, TranslateRotateAroundAndLookAt) {
    Scene scene;
    Transform& t = scene.CreateObject("Camera").GetTransform();
    t.SetLocalEulerAngles({0, 90, 0});
    // Without a space argument the move is along the object's own axes; the next one passes World
    // and ignores its rotation.
    t.Translate({0, 0, 1});  // own forward is world right
    ExpectNear(t.Position(), {1, 0, 0});
    t.Translate({0, 0, 1}, Space::World);
    ExpectNear(t.Position(), {1, 0, 1});

    t.RotateAround({0, 0, 1}, kUp, 90);  // right of the point swings to behind it
    // The offset from the point is (1, 0, 0); the turn makes it (0, 0, -1), which added to the
    // point gives the origin. The object's own rotation turns along with it.
    ExpectNear(t.Position(), {0, 0, 0});
    ExpectNear(t.Forward(), -kForward);

    t.LookAt({0, 0, 10});
    ExpectNear(t.Forward(), kForward);
    t.Rotate(kUp, 90, Space::World);
    ExpectNear(t.Forward(), kRight);
    t.Rotate({-90, 0, 0});  // pitch up about own right
    ExpectNear(t.Forward(), kUp);
}

TEST(TransformTest, AnObjectCannotBecomeItsOwnDescendant) {
    Scene scene;
    SceneObject& a = scene.CreateObject("A");
    SceneObject& b = scene.CreateObject("B", &a);
    a.SetParent(&b);
    // The request is refused and both links stay as they were; accepting it would close a loop,
    // and a walk up the parents would never reach a root.
    EXPECT_EQ(a.Parent(), nullptr);
    EXPECT_EQ(b.Parent(), &a);
}

}  // namespace
}  // namespace tf
