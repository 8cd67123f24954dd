/*
 * Shows progress on one terminal line, redrawn in place with a carriage return and an
 * erase-to-end-of-line escape, and only when the text changes. finish and say close an open line
 * so that later output starts on a fresh one.
 */
#include "terminal_progress.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace ravurevare::tool {

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

void TerminalProgress::show(const std::string& stage, std::int64_t done, std::int64_t total,
                            const std::string& detail) {
    // A total of zero or less draws nothing, which also keeps the division below from dividing by
    // zero.
    if (!enabled_ || total <= 0) return;
    // Redrawn per percent, not per sample: a terminal cannot take a thousand lines a second.
    const std::int64_t percent = done * 100 / total;
    draw(stage + ": " + std::to_string(percent) + "%" + (detail.empty() ? "" : ", ") + detail);
}

void TerminalProgress::showCount(const std::string& stage, std::int64_t count, const std::string& detail) {
    if (!enabled_) return;
    draw(stage + ": " + std::to_string(count) + (detail.empty() ? "" : ", ") + detail);
}

void TerminalProgress::draw(const std::string& line) {
    // The same text is not redrawn.
    if (line == shown_) return;
    shown_ = line;
    // \x1b[K erases whatever a longer previous line left past the new text.
    out_ << '\r' << line << "\x1b[K" << std::flush;
    lineOpen_ = true;
}

void TerminalProgress::finish() {
    if (!lineOpen_) return;
    out_ << '\n' << std::flush;
    lineOpen_ = false;
    // Clearing shown_ lets the same text be drawn again on the new line.
    shown_.clear();
}

void TerminalProgress::say(const std::string& line) {
    // say ignores enabled_, so its line is always printed.
    finish();
    out_ << line << '\n' << std::flush;
}

}  // namespace ravurevare::tool
