#pragma once
// The system calls of a host that must never stop for a message box (a library inside another
// program, a tool in a terminal): what the core would show in one goes to a reporter instead,
// and the box counts as confirmed. The simulated and Linux backends do so themselves; this
// gives the Windows backend the same.

#include <functional>
#include <string>
#include <utility>

#include "platform/forwarding_system_calls.h"

namespace ravurevare::host {

class ReportedMessageBoxes final : public platform::ForwardingSystemCalls {
public:
    using Reporter = std::function<void(const std::string& caption, const std::string& text)>;

    ReportedMessageBoxes(platform::SystemCalls& inner, Reporter reporter)
        : ForwardingSystemCalls(inner), reporter_(std::move(reporter)) {}

    int MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t) override {
        if (reporter_) reporter_(caption, text);
        return kConfirmed;
    }

private:
    static constexpr int kConfirmed = 1;  // IDOK
    Reporter reporter_;
};

}  // namespace ravurevare::host
