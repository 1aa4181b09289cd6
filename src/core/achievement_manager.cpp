#include "core/achievement_manager.h"

#include <memory>

namespace tf {
namespace {

std::unique_ptr<AchievementManager>& Slot() {
    static std::unique_ptr<AchievementManager> manager;
    return manager;
}

}  // namespace

AchievementManager& AchievementManager::Instance() {
    std::unique_ptr<AchievementManager>& manager = Slot();
    if (!manager) manager = std::make_unique<AchievementManager>();
    return *manager;
}

void AchievementManager::ResetInstance() {
    Slot().reset();
}

void AchievementManager::IncrementStat(std::string_view statName, int incValue) {
    auto it = stats_.find(statName);
    if (it == stats_.end()) it = stats_.emplace(std::string(statName), 0).first;
    it->second += incValue;
}

int AchievementManager::GetStat(std::string_view statName) const {
    auto it = stats_.find(statName);
    return it == stats_.end() ? 0 : it->second;
}

}  // namespace tf
