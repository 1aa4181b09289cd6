#include "platform/scene/log.h"

#include <cstdio>
#include <sstream>

namespace tf {
namespace {

struct LogState {
    std::vector<LogLine> lines;
    std::size_t errors = 0;
    bool echo = true;
};

LogState& State() {
    static LogState state;
    return state;
}

void Write(LogLevel level, std::string_view text) {
    LogState& s = State();
    if (level == LogLevel::Error) ++s.errors;
    if (s.echo) {
        std::fprintf(stderr, "%s%.*s\n", level == LogLevel::Error ? "[error] " : "",
                     static_cast<int>(text.size()), text.data());
    }
    constexpr std::size_t kKeep = 10000;
    if (s.lines.size() >= kKeep) s.lines.erase(s.lines.begin(), s.lines.begin() + kKeep / 2);
    s.lines.push_back({level, std::string(text)});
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

std::size_t Log::Count(std::string_view fragment, bool errorsOnly) {
    std::size_t n = 0;
    for (const LogLine& line : State().lines) {
        if (errorsOnly && line.level != LogLevel::Error) continue;
        if (line.text.find(fragment) != std::string::npos) ++n;
    }
    return n;
}

}  // namespace tf
