// The self-player's other half: smashes the loaded level with the weapon bar, through the
// same input a person gives. Each round it picks the bar's explosive slots with their keys,
// taps each weapon onto the model where it reaches the most parts still on, taps the HUD's
// Detonate button and watches the blast. With `launchers` it fires the guns and launchers
// instead: it steps a slot to each one with the bar's arrows, stands it on the ground where
// its shot will hit the most parts, and sets them all off with Detonate. It stops when
// nothing is left or when a round throws nothing off, and reports the parts thrown off, the
// shots fired and the score.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/input/input_script.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class MouseOrbit;
class WeaponUI;

class SmashPlay {
public:
    explicit SmashPlay(Scene& scene, bool feedInput = true);
    ~SmashPlay();
    SmashPlay(const SmashPlay&) = delete;
    SmashPlay& operator=(const SmashPlay&) = delete;

    bool Finished() const { return phase_ == Phase::Done; }
    bool Completed() const { return completed_; }
    int ThrownOff() const { return thrownOff_; }
    int ShotsFired() const { return shots_; }
    int Rounds() const { return rounds_; }
    // Empty while it plays; then "smashed: N parts thrown off in R rounds, score S, ...".
    const std::string& Summary() const { return summary_; }
    bool Feed(InputRecord& record);

    int weaponsPerRound = 3;
    int maxRounds = 8;
    bool launchers = false;  // fire the guns and launchers instead of setting bombs

private:
    enum class Phase {
        WaitBar,
        Select,
        CycleUp,
        Aim,
        TapUp,
        Check,
        Detonate,
        DetonateUp,
        Watch,
        Done
    };
    MouseOrbit* Orbit() const;
    WeaponUI* Bar() const;
    bool FreeForTouch(Vec2 p) const;
    // The best free screen point for a weapon of `radius`; false when none.
    bool ChooseTarget(float radius, Vec2& point, Vec3& world) const;
    // Where to stand the launcher `clone` on the ground so that its first shot hits the most
    // parts still on; false when no shot reaches one.
    bool ChooseLaunchSite(const SceneObject& clone, Vec2& point, Vec3& world) const;
    bool DetonatePoint(Vec2& point) const;
    bool ButtonPoint(std::string_view name, Vec2& point) const;
    void SelectLauncher(InputRecord& record);
    void CountShots();
    void Finish(const std::string& why);

    Scene& scene_;
    bool feeds_ = true;
    Phase phase_ = Phase::WaitBar;
    int frames_ = 0;  // in the current phase
    // Moves on to `next`, counting its frames from 0.
    void Go(Phase next) {
        phase_ = next;
        frames_ = 0;
    }
    int slot_ = 2;
    int placed_ = 0;    // this round
    int failures_ = 0;  // taps that placed nothing, this round
    int rounds_ = 0;
    int idleRounds_ = 0;
    int partsAtStart_ = -1;
    int partsAtRound_ = 0;
    int thrownOff_ = 0;
    int watched_ = 0;  // frames since the Detonate tap
    int shots_ = 0;
    int launcherTurn_ = 0;  // the next launcher of the catalogue to place, counted on
    int tries_ = 0;         // launchers tried this round
    int arrowTaps_ = 0;     // arrow taps for the current launcher
    std::vector<Ref<Behaviour>> seenShots_;
    bool completed_ = false;
    Vec2 tap_{0};
    Ref<SceneObject> clone_;
    std::vector<Vec3> usedPoints_;
    std::string summary_;
};

}  // namespace tf
