// Achievements and statistics. For now a stand-in that only counts statistics by name; an
// achievements service is attached here later.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tf {

class AchievementManager {
public:
    // The single manager, made on first use.
    static AchievementManager& Instance();
    // Forgets the manager and its counts (tests).
    static void ResetInstance();

    // Adds `incValue` to the statistic `statName`.
    void IncrementStat(std::string_view statName, int incValue);
    // The count so far; 0 for a statistic never incremented.
    int GetStat(std::string_view statName) const;

private:
    std::map<std::string, int, std::less<>> stats_;
};

}  // namespace tf
