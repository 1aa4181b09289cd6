/*
 * Keeps the unlocked achievements in one preference entry, a name to a line, and decides which
 * game events add to it. An AchievementTracker compares an event with its condition and its
 * optional conditionParam; DoAction then passes achievementName to the one shared
 * AchievementManager, to unlock it or to count it as a stat. Instance creates the manager when
 * there is none, and its object is kept across level loads. Unlocks go straight to the
 * preferences, while the stat totals are members of the manager.
 */
#include "core/achievement_manager.h"

#include <memory>

#include "parts/disassemble.h"
#include "platform/physics/collider.h"
#include "platform/render/camera.h"
#include "platform/scene/log.h"
#include "platform/storage/preferences.h"

namespace tf {
namespace {

// Empty lines are dropped and a last line without a newline is kept, so "a\n\nb" gives "a" and
// "b".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

TF_BEHAVIOUR(AchievementManager);

// A living manager is returned whichever scene is passed; the scene matters only when a new one
// has to be created.
AchievementManager& AchievementManager::Instance(Scene& scene) {
    if (AchievementManager* m = s_instance.Get()) return *m;
    return scene.CreateObject("AchievementManager").AddBehaviour<AchievementManager>();
}

// The reference is cleared here as well, so the next Instance call builds a new manager without
// depending on when Destroy takes effect.
void AchievementManager::ResetInstance() {
    if (AchievementManager* m = s_instance.Get()) m->GetScene().Destroy(m->Owner());
    s_instance.Reset();
}

void AchievementManager::Created() {
    // A second manager, for example one placed in a level loaded later, removes its own object and
    // leaves the first registered with its totals.
    if (s_instance && s_instance.Get() != this) {
        GetScene().Destroy(Owner());
        return;
    }
    s_instance = Ref<AchievementManager>(this);
    GetScene().KeepAcrossLoads(Owner());
    WatchOwner();
}

// Each time it becomes active the stats count as not yet received, and IncrementStat ignores calls
// until m_bStatsValid is set.
void AchievementManager::ActiveChanged() {
    if (!IsActiveAndEnabled()) return;
    if (!s_instance) s_instance = Ref<AchievementManager>(this);
    m_bRequestedStats = false;
    m_bStatsValid = false;
}

void AchievementManager::Destroyed() {
    // Only the registered manager clears the reference; a duplicate that Created turned away must
    // not unregister the real one.
    if (s_instance.Raw() == this) s_instance.Reset();
}

// The known names are "screw", "part" and "bomb". Any other returns before m_bStoreStats is set,
// so it does not mark anything for storing.
void AchievementManager::IncrementStat(std::string_view statName, int incValue) {
    if (!m_bStatsValid) return;
    if (statName == "screw") {
        totalScrewsCount += incValue;
    } else if (statName == "part") {
        totalPartsCount += incValue;
    } else if (statName == "bomb") {
        totalBombCount += incValue;
    } else {
        return;
    }
    m_bStoreStats = true;
}

int AchievementManager::GetStat(std::string_view statName) const {
    if (statName == "screw") return totalScrewsCount;
    if (statName == "part") return totalPartsCount;
    if (statName == "bomb") return totalBombCount;
    return 0;
}

void AchievementManager::UnlockAchievement(std::string_view achName) {
    // The stored list is split at newlines, so a name containing one would come back as two, and
    // an empty name would vanish.
    if (achName.empty() || achName.find('\n') != std::string_view::npos) {
        Log::Error("Achievement without a usable name: \"" + std::string(achName) + "\"");
        return;
    }
    Log::Trace("Achievement unlocked: " + std::string(achName));
    m_bStoreStats = true;
    // Merged with what the file holds now, so that another running game's unlocks stay.
    Preferences().MergeString(kPreferenceKey, [&](const std::string* stored) {
        std::vector<std::string> names = stored ? SplitLines(*stored) : std::vector<std::string>{};
        std::string text = stored ? *stored : std::string();
        // A name already listed returns the text unchanged, so unlocking twice does no harm.
        for (const std::string& n : names) {
            if (n == achName) return text;
        }
        // Without this, a stored "a" with no newline at its end and a new "b" would run together
        // as "ab".
        if (!text.empty() && text.back() != '\n') text += '\n';
        return text + std::string(achName) + "\n";
    });
}

void AchievementManager::UpdateLeaderboard(std::string_view, int) {}

std::vector<std::string> AchievementManager::Unlocked() {
    return SplitLines(Preferences().GetString(kPreferenceKey));
}

// ---- AchievementTracker -----------------------------------------------------------------

TF_BEHAVIOUR(AchievementTracker);

void AchievementTracker::Reflect(TypeBuilder& t) {
    t.Field<&AchievementTracker::condition>("condition");
    t.Field<&AchievementTracker::conditionParam>("conditionParam");
    t.Field<&AchievementTracker::action>("action");
    t.Field<&AchievementTracker::achievementName>("achievementName");
    t.Handler<&AchievementTracker::OnAchievementTracker>("OnAchievementTracker");
    t.Handler<&AchievementTracker::OnLinkedDisassemble>("OnLinkedDisassemble");
    t.Handler<&AchievementTracker::OnTriggerEnter>(events::TriggerEnter);
    t.Handler<&AchievementTracker::OnLinkedCrash>("OnLinkedCrash");
    t.Handler<&AchievementTracker::OnLinkedTouch>("OnLinkedTouch");
    t.Handler<&AchievementTracker::OnContactBegin>(events::ContactBegin);
}

void AchievementTracker::Created() {
    actionDone = false;
}

// achievementName serves both actions: for Achieve it is the achievement, otherwise the stat to
// raise by 1, such as "screw". Only the contact and camera conditions check actionDone; the others
// act on every matching event, where a repeated unlock changes nothing but a stat is raised again.
void AchievementTracker::DoAction() {
    if (action == AchievementAction::Achieve) {
        AchievementManager::Instance(GetScene()).UnlockAchievement(achievementName);
    } else {
        AchievementManager::Instance(GetScene()).IncrementStat(achievementName, 1);
    }
    actionDone = true;
}

// This has to arrive before OnLinkedDisassemble, which counts only a part remembered here.
void AchievementTracker::OnAchievementTracker(Ref<Disassemble> part) {
    dis_ = part;
}

void AchievementTracker::OnLinkedDisassemble(DisassembleState state) {
    if (condition != AchievementCondition::Disassemble) return;
    if (state != DisassembleState::Disassembled) return;
    // A part that never announced itself, or has gone since, does not count.
    const Disassemble* part = dis_.Get();
    // A part that was blown apart does not count as disassembled.
    if (!part || part->isExploded) return;
    DoAction();
}

void AchievementTracker::OnTriggerEnter(Ref<Collider> other) {
    if (condition != AchievementCondition::TriggerEnter) return;
    const Collider* c = other.Get();
    if (!c) return;
    // conditionParam narrows the condition to one object, compared with the collider's owner; left
    // empty, any collider will do.
    if (conditionParam && conditionParam.Get() != &c->Owner()) return;
    DoAction();
}

void AchievementTracker::OnLinkedCrash(SceneObject* crashed) {
    if (condition != AchievementCondition::LinkedCrash) return;
    if (conditionParam && conditionParam.Get() != crashed) return;
    DoAction();
}

// The flag is ignored, so either value sets off the action.
void AchievementTracker::OnLinkedTouch(bool) {
    if (condition == AchievementCondition::LinkedTouch) DoAction();
}

void AchievementTracker::OnContactBegin(const CollisionRecord& collision) {
    if (condition != AchievementCondition::CollisionEnter || actionDone) return;
    const Collider* other = collision.collider.Get();
    // With conditionParam empty, a contact counts even if its collider is already gone; with it
    // set, the collider is needed to compare owners.
    if (conditionParam && (!other || conditionParam.Get() != &other->Owner())) return;
    DoAction();
}

// Polled every frame, as the camera is tested by position rather than by a collision event;
// actionDone stops it from firing again while the camera stays inside.
void AchievementTracker::Update() {
    if (condition != AchievementCondition::CameraEnter || actionDone) return;
    // Without a collider of its own there is no region to enter.
    const Collider* own = GetBehaviour<Collider>();
    const Camera* camera = Camera::Main(GetScene());
    if (!own || !camera) return;
    // The test uses the box around the collider, edges included: with x from -1 to 1, a camera at
    // x = 1 is inside and one at 1.1 is not.
    const Bounds b = own->Bounds();
    const Vec3 p = camera->GetTransform().Position();
    const Vec3 lo = b.Min(), hi = b.Max();
    if (p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z)
        DoAction();
}

}  // namespace tf
