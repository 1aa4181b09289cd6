// The game's log: trace and error lines, kept in memory so that tests can read what was
// said, echoed to stderr (trace lines only while trace echo is on) and, once a folder is
// given, written to a log file there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

enum class LogLevel { Trace, Error };

struct LogLine {
    LogLevel level;
    std::string text;
};

class Log {
public:
    static void Trace(std::string_view text);
    static void Error(std::string_view text);
    // A number as log lines show it: a stream's default form ("0.06", "45", "1e+10").
    static std::string Number(float value);

    // Lines kept in memory since the last Clear (at most the last 10000).
    static const std::vector<LogLine>& Lines();
    static void Clear();
    // Error lines logged since the start (or the last Clear), kept or not.
    static std::size_t ErrorCount();
    // Number of kept lines that contain `fragment` (errors only when `errorsOnly`).
    static std::size_t Count(std::string_view fragment, bool errorsOnly = false);
    // Stops echoing to stderr (tests that expect errors keep their output readable).
    static void SetEcho(bool echo);
    // Whether trace lines are echoed too (on until told otherwise); error lines always are.
    static void SetTraceEcho(bool echo);

    // From now on every line also goes to "tinkerfall.log" in `folder` (created if missing),
    // the lines kept so far first. The last runs' files move along to "tinkerfall.1.log" and
    // "tinkerfall.2.log"; older ones go. A file stops growing at about 1 MiB. Returns false
    // (and says why on stderr) when the file cannot be opened.
    static bool WriteToFolder(const std::filesystem::path& folder);
    // The file in use, empty when none.
    static std::filesystem::path FilePath();
};

}  // namespace tf
