// Named buttons from an input-settings file.
#include <nlohmann/json.hpp>

#include "platform/input/input.h"
#include "platform/scene/log.h"
#include "platform/storage/storage.h"

namespace tf {

bool Input::LoadSettings(const std::filesystem::path& file) {
    const std::optional<std::string> text = ReadFile(file);
    if (!text) return false;  // ReadFile has said why
    return LoadSettingsText(*text, file.filename().string());
}

bool Input::LoadSettingsText(std::string_view text, std::string_view sourceName) {
    const std::string source(sourceName);
    // Exceptions are turned off here: malformed text gives a discarded value, which the next test
    // catches together with valid JSON whose top level is an array or a plain value.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        Log::Error("Input settings " + source + ": not a JSON object; nothing loaded");
        return false;
    }
    const auto buttons = doc.find("buttons");
    if (buttons == doc.end() || !buttons->is_object()) {
        Log::Error("Input settings " + source + ": no \"buttons\" object; nothing loaded");
        return false;
    }
    int loaded = 0;
    for (const auto& [name, inputs] : buttons->items()) {
        bool names = inputs.is_array();
        std::vector<std::string> list;
        if (names) {
            for (const auto& input : inputs) {
                if (!input.is_string()) {
                    // One entry that is not a string rejects the whole button, so a half-read list
                    // does not reach SetButton. An empty array passes and sets the button with no
                    // inputs.
                    names = false;
                    break;
                }
                list.push_back(input.get<std::string>());
            }
        }
        if (!names) {
            Log::Error("Input settings " + source + ": button '" + name +
                       "' is not a list of input names; skipped");
            continue;
        }
        SetButton(name, list);
        ++loaded;
    }
    // An empty "buttons" object therefore gives false without an error line, while one good button
    // among several skipped ones is enough for true.
    return loaded > 0;
}

}  // namespace tf
