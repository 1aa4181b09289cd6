/*
 * Keeps the program's single preference store in a function-local optional that both functions
 * share: whichever is called first creates it, and a later open assigns into the same object
 * instead of making another.
 */
#include "platform/storage/preferences.h"

#include <optional>

namespace tf {
namespace {

std::optional<PreferenceStore>& Store() {
    static std::optional<PreferenceStore> store;
    return store;
}

}  // namespace

PreferenceStore& Preferences() {
    std::optional<PreferenceStore>& store = Store();
    if (!store) store.emplace(ResolveStorageFolders(std::nullopt).config / "preferences.json");
    return *store;
}

void OpenPreferences(const std::filesystem::path& file) {
    std::optional<PreferenceStore>& store = Store();
    if (store) {
        *store = PreferenceStore(file);  // assigned in place: references to it stay valid
    } else {
        store.emplace(file);
    }
}

}  // namespace tf
