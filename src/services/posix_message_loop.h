#pragma once
// The real-time message loop of the Linux tools: timers and posted messages on the real clock,
// plus file descriptors (hidraw devices, the udev monitor) watched with poll() while it waits.

#include <functional>
#include <vector>

#include "services/clocked_message_loop.h"

namespace ravurevare::services {

class PosixMessageLoop final : public ClockedMessageLoop {
public:
    PosixMessageLoop();

    // Calls `onReady(revents)` on the loop's thread whenever poll() reports `events` on `fd`.
    void watch(int fd, short events, std::function<void(short)> onReady);
    void unwatch(int fd);

protected:
    void waitUntil(Micros deadline) override;
    void serviceInput() override;

private:
    struct Watch {
        int fd;
        short events;
        std::function<void(short)> onReady;
    };
    void pollFor(int timeoutMs);

    RealClock realClock_;
    std::vector<Watch> watches_;
    std::vector<std::pair<int, short>> ready_;
};

}  // namespace ravurevare::services
