// The self-player's other half: smashes the loaded level with the weapon bar, through the
// same input a person gives. Each round it picks the bar's explosive slots with their keys,
// taps each weapon onto the model where it reaches the most parts still on, taps the HUD's
// Detonate button and watches the blast. It stops when nothing is left or when a round
// throws nothing off, and reports the parts thrown off and the score.
#pragma once

#include <string>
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
    int Rounds() const { return rounds_; }
    // Empty while it plays; then "smashed: N parts thrown off in R rounds, score S, ...".
    const std::string& Summary() const { return summary_; }
    bool Feed(InputRecord& record);

    int weaponsPerRound = 3;
    int maxRounds = 8;

private:
    enum class Phase { WaitBar, Select, Aim, TapUp, Check, Detonate, DetonateUp, Watch, Done };
    MouseOrbit* Orbit() const;
    WeaponUI* Bar() const;
    bool FreeForTouch(Vec2 p) const;
    // The best free screen point for a weapon of `radius`; false when none.
    bool ChooseTarget(float radius, Vec2& point, Vec3& world) const;
    bool DetonatePoint(Vec2& point) const;
    void Finish(const std::string& why);

    Scene& scene_;
    bool feeds_ = true;
    Phase phase_ = Phase::WaitBar;
    int frames_ = 0;  // in the current phase
    int slot_ = 2;
    int placed_ = 0;    // this round
    int failures_ = 0;  // taps that placed nothing, this round
    int rounds_ = 0;
    int idleRounds_ = 0;
    int partsAtStart_ = -1;
    int partsAtRound_ = 0;
    int thrownOff_ = 0;
    int watched_ = 0;  // frames since the Detonate tap
    bool completed_ = false;
    Vec2 tap_{0};
    Ref<SceneObject> clone_;
    std::vector<Vec3> usedPoints_;
    std::string summary_;
};

}  // namespace tf
