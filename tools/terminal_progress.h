#pragma once
// Progress on one line of a terminal, rewritten in place; silent when the stream is not a
// terminal, so logs and pipes get only the results.

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

namespace ravurevare::tool {

bool isTerminal(std::FILE* stream);

class TerminalProgress {
public:
    TerminalProgress(std::ostream& out, bool enabled) : out_(out), enabled_(enabled) {}
    ~TerminalProgress() { finish(); }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // "stage: p%, detail" when the percentage or the detail moved since the last line.
    void show(const std::string& stage, std::int64_t done, std::int64_t total, const std::string& detail = {});
    // "stage: count, detail", for work whose end is not known.
    void showCount(const std::string& stage, std::int64_t count, const std::string& detail = {});
    // Ends the line, if one is shown.
    void finish();
    // A line that must be seen, terminal or not (a warning): after the progress line, not in it.
    void say(const std::string& line);

private:
    void draw(const std::string& line);

    std::ostream& out_;
    bool enabled_;
    bool lineOpen_ = false;
    std::string shown_;
};

}  // namespace ravurevare::tool
