/*
 * Trace and Error both go through Write, which counts errors, echoes the line, passes it to the
 * file and stores it in memory. The static methods share one state object. WriteToFolder may come
 * late: it moves older files along, opens a new one and replays the stored lines into it.
 */
#include "platform/scene/log.h"

#include <cstdio>
#include <memory>
#include <sstream>

namespace tf {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogName = "tinkerfall";
constexpr int kRunsKept = 3;                     // this run's file and the last two
constexpr std::size_t kFileBytes = 1024 * 1024;  // a file stops growing here

// The open log file; closing flushes what is still buffered.
struct FileCloser {
    // unique_ptr calls this only for a non-null pointer, so fclose is not handed null.
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct LogState {
    std::vector<LogLine> lines;
    std::size_t errors = 0;
    bool echo = true;
    bool traceEcho = true;
    std::unique_ptr<std::FILE, FileCloser> file;
    fs::path filePath;
    std::size_t fileBytes = 0;
};

// Built on first use, so that logging also works during the static initialisation of other files.
LogState& State() {
    static LogState state;
    return state;
}

const char* Prefix(LogLevel level) {
    return level == LogLevel::Error ? "[error] " : "";
}

void WriteToFile(LogState& s, LogLevel level, std::string_view text) {
    if (!s.file || s.fileBytes >= kFileBytes) return;
    std::FILE* f = s.file.get();
    // Nine is the "[error] " prefix (8) plus the newline. Trace lines are charged the same, so a
    // trace of 10 characters counts as 19 though 11 are written.
    s.fileBytes += text.size() + 9;
    // The line that reaches the limit gives way to the notice. The count is now past the limit, so
    // the check at the top drops later lines and the notice appears once.
    if (s.fileBytes >= kFileBytes) {
        std::fputs("[log full: the rest of this run is not written]\n", f);
        std::fflush(f);
        return;
    }
    std::fprintf(f, "%s%.*s\n", Prefix(level), static_cast<int>(text.size()), text.data());
    // An error is handed to the system at once, so that it survives if the program then crashes.
    if (level == LogLevel::Error) std::fflush(f);  // trace lines go out in blocks
}

void Write(LogLevel level, std::string_view text) {
    LogState& s = State();
    if (level == LogLevel::Error) ++s.errors;
    if (s.echo && (level == LogLevel::Error || s.traceEcho)) {
        std::fprintf(stderr, "%s%.*s\n", Prefix(level), static_cast<int>(text.size()), text.data());
    }
    WriteToFile(s, level, text);
    constexpr std::size_t kKeep = 10000;
    // Dropping 5000 lines at once means the vector is shifted once per 5000 lines, not for each
    // new one. References into Lines() do not survive this.
    if (s.lines.size() >= kKeep) s.lines.erase(s.lines.begin(), s.lines.begin() + kKeep / 2);
    s.lines.push_back({level, std::string(text)});
}

fs::path RunFile(const fs::path& folder, int run) {
    return folder / (std::string(kLogName) + (run == 0 ? "" : "." + std::to_string(run)) + ".log");
}

}  // namespace

void Log::Trace(std::string_view text) {
    Write(LogLevel::Trace, text);
}
void Log::Error(std::string_view text) {
    Write(LogLevel::Error, text);
}
std::string Log::Number(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
const std::vector<LogLine>& Log::Lines() {
    return State().lines;
}
void Log::Clear() {
    State().lines.clear();
    State().errors = 0;
}
std::size_t Log::ErrorCount() {
    return State().errors;
}
void Log::SetEcho(bool echo) {
    State().echo = echo;
}
void Log::SetTraceEcho(bool echo) {
    State().traceEcho = echo;
}

bool Log::WriteToFolder(const fs::path& folder) {
    LogState& s = State();
    // Closed before the renames, since the open file may be one of those to be moved.
    s.file.reset();
    s.filePath.clear();
    // With an error code these calls report failure without throwing. A run file that does not
    // exist yet is passed over; only the fopen below decides the result.
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The oldest run goes, the others move along one place.
    fs::remove(RunFile(folder, kRunsKept - 1), ec);
    // Oldest first, so that the target is already vacated: ".1" moves to ".2", then the plain name
    // to ".1". The other way round would overwrite a run.
    for (int run = kRunsKept - 2; run >= 0; --run)
        fs::rename(RunFile(folder, run), RunFile(folder, run + 1), ec);
    const fs::path path = RunFile(folder, 0);
    s.file.reset(std::fopen(path.c_str(), "w"));
    if (!s.file) {
        std::fprintf(stderr, "[error] Cannot write the log file %s\n", path.c_str());
        return false;
    }
    s.filePath = path;
    s.fileBytes = 0;
    for (const LogLine& line : s.lines)
        WriteToFile(s, line.level, line.text);
    std::fflush(s.file.get());
    return true;
}

fs::path Log::FilePath() {
    return State().filePath;
}

std::size_t Log::Count(std::string_view fragment, bool errorsOnly) {
    std::size_t n = 0;
    for (const LogLine& line : State().lines) {
        if (errorsOnly && line.level != LogLevel::Error) continue;
        if (line.text.find(fragment) != std::string::npos) ++n;
    }
    return n;
}

}  // namespace tf
