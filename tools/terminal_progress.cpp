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

void TerminalProgress::show(const std::string& stage, std::int64_t done, std::int64_t total) {
    if (!enabled_ || total <= 0) return;
    const std::int64_t percent = done * 100 / total;
    if (stage == stage_ && percent == percent_) return;
    stage_ = stage;
    percent_ = percent;
    out_ << '\r' << stage << ": " << done << '/' << total << " (" << percent << "%)\x1b[K" << std::flush;
    lineOpen_ = true;
}

void TerminalProgress::finish() {
    if (!lineOpen_) return;
    out_ << '\n' << std::flush;
    lineOpen_ = false;
    stage_.clear();
    percent_ = -1;
}

}  // namespace ravurevare::tool
