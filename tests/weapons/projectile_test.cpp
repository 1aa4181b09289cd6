// Launchers and their rounds: how many shots leave from where, when the listeners hear of
// it, the arming window, and one impact per round.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/game_manager.h"
#include "messaging/messages.h"
#include "platform/physics/collider.h"
#include "platform/physics/constant_force.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/particles.h"
#include "support/scene_fixture.h"
#include "weapons/projectile.h"
#include "weapons/projectile_launcher.h"

namespace tf {
namespace {

constexpr float kStep = 0.02f;

// Hears the launcher's announcements and notes how many rounds were out by then.
class LaunchLog : public Behaviour {
public:
    std::vector<std::string> heard;
    // Grows in step with heard, so entry i tells how many rounds existed when message i arrived.
    // The inactive template is a Projectile too but is not counted: the first entry is expected to
    // be 1.
    std::vector<std::size_t> roundsOut;
    void OnLaunchBegin() { Note("begin"); }
    void OnLaunchComplete() { Note("complete"); }
    static void Reflect(TypeBuilder& t) {
        t.Handler<&LaunchLog::OnLaunchBegin>(msg::OnLaunchBegin);
        t.Handler<&LaunchLog::OnLaunchComplete>(msg::OnLaunchComplete);
    }

private:
    void Note(const char* what) {
        heard.emplace_back(what);
        roundsOut.push_back(GetScene().FindAll<Projectile>().size());
    }
};

// On a round: where it was each time it heard "OnBomb", and its contacts.
class ImpactLog : public Behaviour {
public:
    std::vector<Vec3> bombs;
    int contacts = 0;
    void OnBomb() { bombs.push_back(GetTransform().Position()); }
    void OnContactBegin(const CollisionRecord&) { ++contacts; }
    static void Reflect(TypeBuilder& t) {
        t.Handler<&ImpactLog::OnBomb>(msg::OnBomb);
        t.Handler<&ImpactLog::OnContactBegin>(events::ContactBegin);
    }
};

class ProjectileTest : public SceneFixture {
protected:
    void Frame() { scene.RunFrame(kStep); }

    // A launcher at the origin whose inactive round sits at `roundAt` inside it.
    ProjectileLauncher& MakeLauncher(Vec3 roundAt = Vec3(0, 0.5f, 0)) {
        SceneObject& gun = scene.CreateObject("Gun");
        ProjectileLauncher& launcher = gun.AddBehaviour<ProjectileLauncher>();
        SceneObject& round = scene.CreateObject("Round", &gun);
        round.GetTransform().SetLocalPosition(roundAt);
        Rigidbody& body = round.AddBehaviour<Rigidbody>();
        body.useGravity = false;
        round.AddBehaviour<SphereCollider>().radius = 0.05f;
        round.AddBehaviour<Projectile>();
        round.AddBehaviour<ImpactLog>();
        // Rounds are copies of this child, so whatever a test sets on it after this call and
        // before the launch reaches each round fired. Being inactive keeps the template itself
        // from flying, colliding or being found by FindAll.
        round.SetActive(false);
        launcher.projectileTemplate = &round;
        return launcher;
    }
    SceneObject& Wall(const std::string& name, Vec3 at, Vec3 size, bool trigger = false) {
        SceneObject& o = scene.CreateObject(name);
        o.GetTransform().SetPosition(at);
        BoxCollider& box = o.AddBehaviour<BoxCollider>();
        box.size = size;
        box.isTrigger = trigger;
        return o;
    }
    // Null stands for no round as well as for several, so asserting on the result checks that
    // exactly one shot left. The first shot leaves inside Send, so no frame is needed in between.
    Projectile* OnlyRound() {
        const std::vector<Projectile*> rounds = scene.FindAll<Projectile>();
        return rounds.size() == 1 ? rounds.front() : nullptr;
    }
};

TEST_F(ProjectileTest, RepeatCountsOverThreeDummies) {
    struct Case {
        int repeatCount;
        std::size_t shots;
        std::size_t roundsOutAtComplete;  // OnLaunchComplete comes before the final shot
    };
    // With repeatCount 3, one shot comes at once and three follow, so four in all, and three are
    // out when the fourth is about to leave. With 0 there is no later shot to precede, so the
    // completion message finds the single round already out.
    for (const Case& c : {Case{0, 1, 1}, Case{1, 2, 1}, Case{3, 4, 3}}) {
        SCOPED_TRACE(c.repeatCount);
        // Each launch leaves the time scale at 0.5, so it goes back to 1 for every case; otherwise
        // the check after Send would pass on a value left by the case before.
        GameManager::GetInstance().SetSlowMotion(0.5f);
        scene.SetTimeScale(1);
        ProjectileLauncher& launcher = MakeLauncher();
        launcher.repeatCount = c.repeatCount;
        launcher.repeatDelay = 0.3f;
        // The gun is destroyed during the loop below, so its end is watched through a Ref, which
        // then tests false. The launcher reference must not be used from that point on.
        const Ref<SceneObject> gun(&launcher.Owner());
        for (int i = 0; i < 3; ++i) {
            SceneObject& d = scene.CreateObject("Dummy" + std::to_string(i), gun.Get());
            d.GetTransform().SetLocalPose(Vec3(float(i), 1, 0), Euler(0, 30.0f * float(i + 1), 0));
            launcher.projectileDummy.emplace_back(&d);
        }
        LaunchLog& log = scene.CreateObject("Filter").AddBehaviour<LaunchLog>();
        launcher.launchListeners = {Ref<SceneObject>(), Ref<SceneObject>(&log.Owner())};
        Frame();

        Send(gun, msg::OnBomb);
        EXPECT_FLOAT_EQ(scene.GetTime().timeScale, 0.5f) << "slow motion with the first shot";
        std::vector<Ref<Projectile>> seen;
        std::vector<Vec3> positions;
        std::vector<Quat> rotations;
        // 800 frames of 0.02 s are 16 s, or 8 s of game time at half speed. The longest case needs
        // 3 x 0.3 s of repeats plus the 5 s wait, 5.9 s, so the gun's end should stop the loop
        // before the count does.
        for (int f = 0; f < 800 && gun; ++f) {
            // Shots are 0.3 s apart, far more than a frame, so at most one new round turns up per
            // pass and seen is in firing order.
            for (Projectile* p : scene.FindAll<Projectile>()) {
                if (std::find(seen.begin(), seen.end(), Ref<Projectile>(p)) != seen.end()) continue;
                EXPECT_TRUE(p->IsLaunched());
                seen.emplace_back(p);
                positions.push_back(p->GetTransform().Position());
                rotations.push_back(p->GetTransform().Rotation());
            }
            Frame();
        }
        EXPECT_FALSE(gun) << "the spent weapon goes 5 s after its last shot";
        ASSERT_EQ(seen.size(), c.shots);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(i);
            // Rounds leave from the dummies in order, then from the template's own place.
            const Vec3 at = i < 3 ? Vec3(float(i), 1, 0) : Vec3(0, 0.5f, 0);
            const Quat turn = i < 3 ? Euler(0, 30.0f * float(i + 1), 0) : Identity();
            EXPECT_NEAR(glm::distance(positions[i], at), 0, 1e-4f);
            // A quaternion and its negative are the same turn, so the dot product may be 1 or -1.
            EXPECT_NEAR(std::abs(glm::dot(rotations[i], turn)), 1, 1e-4f);
        }
        EXPECT_EQ(log.heard, (std::vector<std::string>{"begin", "complete"}));
        ASSERT_EQ(log.roundsOut.size(), 2u);
        EXPECT_EQ(log.roundsOut[0], 1u);
        EXPECT_EQ(log.roundsOut[1], c.roundsOutAtComplete);
        scene.Destroy(log.Owner());
        RunFor(5);  // the last rounds run out of time
        EXPECT_TRUE(scene.FindAll<Projectile>().empty());
    }
}

TEST_F(ProjectileTest, UnusedDummiesStayLoaded) {
    ProjectileLauncher& launcher = MakeLauncher();
    launcher.repeatCount = 1;
    std::vector<Ref<SceneObject>> dummies;
    for (int i = 0; i < 3; ++i)
        dummies.emplace_back(&scene.CreateObject("Dummy" + std::to_string(i), &launcher.Owner()));
    launcher.projectileDummy = dummies;
    Frame();
    Send(launcher.Owner(), msg::OnBomb);
    RunFor(0.1);
    EXPECT_FALSE(dummies[0]->ActiveSelf());
    EXPECT_FALSE(dummies[1]->ActiveSelf());
    EXPECT_TRUE(dummies[2]->ActiveSelf()) << "two shots use two rounds";
}

TEST_F(ProjectileTest, LaunchTurnsVelocityThrustAndSpinIntoTheRoundsAxes) {
    ProjectileLauncher& launcher = MakeLauncher(Vec3(0));
    // This yaw turns the gun's +z to world +x, so a velocity of 3 along z is expected along x.
    launcher.Owner().GetTransform().SetRotation(Euler(0, 90, 0));
    Projectile& p = *launcher.projectileTemplate->GetBehaviour<Projectile>();
    p.velocity = Vec3(0, 0, 3);
    p.thrust = Vec3(0, 0, 2);
    p.spin = Vec3(0, 1, 0);
    Frame();
    Send(launcher.Owner(), msg::OnBomb);
    Projectile* round = OnlyRound();
    ASSERT_NE(round, nullptr);
    EXPECT_NEAR(glm::distance(round->GetBehaviour<Rigidbody>()->Velocity(), Vec3(3, 0, 0)), 0,
                1e-4f);
    ConstantForce* push = round->GetBehaviour<ConstantForce>();
    ASSERT_NE(push, nullptr) << "the launch adds the push";
    // Velocity is compared in world axes, but force and torque stay in the round's own axes, so
    // they are expected exactly as set on the template.
    EXPECT_EQ(push->relativeForce, Vec3(0, 0, 2));
    EXPECT_EQ(push->relativeTorque, Vec3(0, 1, 0));
    push->relativeTorque = Vec3(0);  // a spinning push wanders
    // Starting at 3, half a second at an acceleration of 2 adds 1, hence 4.
    RunFor(0.5);
    // 2 N on 1 kg along its own forward, which is world +x.
    EXPECT_NEAR(round->GetBehaviour<Rigidbody>()->Velocity().x, 4, 0.05f);
    EXPECT_TRUE(OnlyRound()->GetBehaviour<ImpactLog>()->bombs.empty());
}

TEST_F(ProjectileTest, TheRoundsOfABurstScatterWithinTheirRange) {
    ProjectileLauncher& launcher = MakeLauncher(Vec3(0));
    launcher.repeatCount = 5;
    launcher.repeatDelay = 0.05f;
    Projectile& p = *launcher.projectileTemplate->GetBehaviour<Projectile>();
    p.velocity = Vec3(0, 0, 5);
    p.randomVelocity = Vec3(1, 0, 0);
    p.randomForce = Vec3(0, 2, 0);
    Frame();
    Send(launcher.Owner(), msg::OnBomb);
    std::vector<Ref<Projectile>> seen;
    std::vector<float> sideways;
    for (int f = 0; f < 2000 && seen.size() < 6; ++f) {
        for (Projectile* round : scene.FindAll<Projectile>()) {
            if (std::find(seen.begin(), seen.end(), Ref<Projectile>(round)) != seen.end()) continue;
            seen.emplace_back(round);
            // The exact check on v.y needs the reading to come before the round's push has acted,
            // since that push points along y. Waiting another frame here would let it add speed
            // and break the check.
            const Vec3 v = round->GetBehaviour<Rigidbody>()->Velocity();
            EXPECT_LE(std::abs(v.x), 1.0f);
            EXPECT_FLOAT_EQ(v.y, 0);
            EXPECT_FLOAT_EQ(v.z, 5);
            const Vec3 push = round->GetBehaviour<ConstantForce>()->relativeForce;
            EXPECT_LE(std::abs(push.y), 2.0f);
            EXPECT_EQ(push.x, 0);
            sideways.push_back(v.x);
        }
        Frame();
    }
    ASSERT_EQ(sideways.size(), 6u);
    std::sort(sideways.begin(), sideways.end());
    // unique drops only neighbours that are equal, so the sort has to come first; it returns end()
    // when no two values match.
    EXPECT_EQ(std::unique(sideways.begin(), sideways.end()), sideways.end())
        << "every round of the burst goes its own way";
}

TEST_F(ProjectileTest, PassesThroughEverythingWhileArmingAndThroughTriggersAfter) {
    GameManager::GetInstance().SetSlowMotion(0.5f);
    ProjectileLauncher& launcher = MakeLauncher(Vec3(0));
    Projectile& p = *launcher.projectileTemplate->GetBehaviour<Projectile>();
    p.velocity = Vec3(0, 0, 4);
    // At speed 4 the window covers 0.8: beyond the block, which ends at 0.6, and short of the
    // zone, which starts at 1.05. The zone is therefore met by an armed round.
    p.armTime = 0.2f;
    // It is inside this block from 0.04 s to 0.16 s of game time: solid, it would stop there.
    Wall("Block", Vec3(0, 0, 0.4f), Vec3(1, 1, 0.4f));
    Wall("Zone", Vec3(0, 0, 1.2f), Vec3(1, 1, 0.3f), true);
    Wall("Far wall", Vec3(0, 0, 2.2f), Vec3(1, 1, 0.2f));
    Frame();
    Send(launcher.Owner(), msg::OnBomb);
    Projectile* round = OnlyRound();
    ASSERT_NE(round, nullptr);
    const Collider* collider = round->GetBehaviour<Collider>();
    EXPECT_TRUE(collider->isTrigger);
    // At 0.18 s of game time the round has flown 0.72. At half speed that is 0.36 s of unscaled
    // time, so an arming window counted in unscaled seconds would already have closed.
    RunFor(0.18);
    EXPECT_TRUE(collider->isTrigger) << "still arming, in game seconds";
    EXPECT_GT(round->GetTransform().Position().z, 0.6f) << "through the block";
    RunFor(0.04);
    EXPECT_FALSE(collider->isTrigger) << "armed";
    RunFor(0.6);
    const ImpactLog& log = *round->GetBehaviour<ImpactLog>();
    ASSERT_EQ(log.bombs.size(), 1u) << "the trigger zone is flown through";
    // The wall's near face is at 2.2 - 0.1 = 2.1 and the sphere's radius is 0.05, so its centre is
    // at 2.05 on contact. At speed 4 a 0.02 s step covers 0.08, which the tolerance allows for.
    EXPECT_NEAR(log.bombs[0].z, 2.05f, 0.12f) << "at the far wall";
}

TEST_F(ProjectileTest, ABouncingRoundGoesOffOnceAndLeavesItsTrailOnce) {
    Wall("Floor", Vec3(0, -0.5f, 0), Vec3(4, 1, 4));
    ProjectileLauncher& launcher = MakeLauncher(Vec3(0, 0.4f, 0));
    SceneObject& round = *launcher.projectileTemplate;
    round.GetBehaviour<Rigidbody>()->useGravity = true;
    round.GetBehaviour<Projectile>()->velocity = Vec3(0, -1, 0);
    SceneObject& smoke = scene.CreateObject("Smoke", &round);
    ParticleSystem& trail = smoke.AddBehaviour<ParticleSystem>();
    // This points at the template's own smoke. The copy must end up with its emitter list pointing
    // at the copied child, as the checks on shotSmoke below show.
    round.GetBehaviour<Projectile>()->smokeEmitters = {Ref<ParticleSystem>(&trail)};
    Frame();
    Send(launcher.Owner(), msg::OnBomb);
    Projectile* shot = OnlyRound();
    ASSERT_NE(shot, nullptr);
    const Ref<SceneObject> copy(&shot->Owner());
    ASSERT_EQ(copy->Children().size(), 1u);
    // Taken before the impact, because the hit detaches the smoke and the round's child list can't
    // lead to it afterwards.
    const Ref<SceneObject> shotSmoke(copy->Children().front());
    RunFor(0.6);
    ImpactLog& log = *copy->GetBehaviour<ImpactLog>();
    ASSERT_EQ(log.bombs.size(), 1u);
    EXPECT_TRUE(shot->HasHit());
    ASSERT_TRUE(shotSmoke);
    EXPECT_EQ(shotSmoke->Parent(), nullptr) << "the trail stays where the round hit";
    EXPECT_FALSE(shotSmoke->GetBehaviour<ParticleSystem>()->IsPlaying());

    // It bounces: up off the floor and down onto it again, twice.
    for (int bounce = 0; bounce < 2; ++bounce) {
        copy->GetTransform().SetPosition(Vec3(0, 0.5f, 0));
        RunFor(0.6);
    }
    EXPECT_GE(log.contacts, 3) << "the floor was met again";
    EXPECT_EQ(log.bombs.size(), 1u) << "one impact, one blast";
    // By the end of this, 0.6 + 2 x 0.6 + 3.9 = 5.7 s have passed since launch. The first hit came
    // within 0.35 s, so its 5 s are over, while a timer restarted by the last bounce, after 1.2 s,
    // would run beyond 6.2 s.
    RunFor(3.9);
    EXPECT_FALSE(shotSmoke) << "the trail fades 5 s after the first impact, not later";
}

TEST_F(ProjectileTest, MissingPiecesAreLoggedAndNothingBreaks) {
    ProjectileLauncher& launcher = MakeLauncher();
    launcher.projectileTemplate.Reset();
    SceneObject& plain = scene.CreateObject("Plain");
    ProjectileLauncher& noProjectile = plain.AddBehaviour<ProjectileLauncher>();
    SceneObject& stone = scene.CreateObject("Stone", &plain);
    stone.SetActive(false);
    // The stone has no Projectile, so the launch message finds nobody on it to handle it.
    noProjectile.projectileTemplate = &stone;
    Frame();
    Send(launcher.Owner(), msg::OnBomb);
    Send(plain, msg::OnBomb);
    Frame();
    bool noTemplate = false, noReceiver = false;
    for (const LogLine& line : Log::Lines()) {
        noTemplate = noTemplate || line.text.find("has no projectileTemplate") != std::string::npos;
        noReceiver =
            noReceiver || line.text.find("Message OnLaunch has no receiver") != std::string::npos;
    }
    EXPECT_TRUE(noTemplate);
    EXPECT_TRUE(noReceiver);
}

}  // namespace
}  // namespace tf
