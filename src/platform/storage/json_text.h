// Quoting text for the JSON files the game writes by hand (run reports, imported levels).
#pragma once

#include <string>
#include <string_view>

namespace tf {

// `text` as a JSON string, quotes included. Text from outside (log lines quoting level files,
// scripts and models, part names from a model file) is taken as it is, so a byte that is not
// UTF-8 becomes U+FFFD and the file always parses.
std::string JsonText(std::string_view text);

}  // namespace tf
