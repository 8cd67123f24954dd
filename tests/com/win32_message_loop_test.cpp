// The host thread's message loop on Windows: system timers and device notifications on its
// hidden window, and "let pending messages run". Nothing here measures time: a test pumps
// messages until what it waits for has happened (with a generous guard against hanging) and
// compares what happened, and in which order.

#include "platform/win32/win32_message_loop.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace ravurevare::platform {
namespace {

// Pumps the thread's messages through the loop until `done` holds; false if it never does.
bool pumpUntil(Win32MessageLoop& loop, const std::function<bool()>& done) {
    const DWORD guard = ::GetTickCount() + 10000;
    while (!done()) {
        if (static_cast<LONG>(::GetTickCount() - guard) > 0) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        loop.doEvents();
    }
    return true;
}

TEST(Win32MessageLoop, TimersStartDisabledAndAZeroIntervalStillTicks) {
    Win32MessageLoop loop;
    int ticks = 0;
    const auto timer = loop.createTimer([&] { ++ticks; });
    EXPECT_FALSE(timer->enabled());
    EXPECT_EQ(timer->interval(), 0);

    timer->setInterval(0);
    timer->setEnabled(true);
    EXPECT_TRUE(pumpUntil(loop, [&] { return ticks >= 3; }));
}

TEST(Win32MessageLoop, ATimerStoppedInItsTickStaysSilentUntilStartedAgain) {
    Win32MessageLoop loop;
    int stoppedTicks = 0;
    std::unique_ptr<services::Timer> stopped;
    stopped = loop.createTimer([&] {
        ++stoppedTicks;
        stopped->setEnabled(false);
    });
    int referenceTicks = 0;
    const auto reference = loop.createTimer([&] { ++referenceTicks; });

    stopped->setInterval(10);
    stopped->setEnabled(true);
    ASSERT_TRUE(pumpUntil(loop, [&] { return stoppedTicks == 1; }));
    EXPECT_FALSE(stopped->enabled());

    // A timer with the same interval ticks several times meanwhile; the stopped one not once.
    reference->setInterval(10);
    reference->setEnabled(true);
    ASSERT_TRUE(pumpUntil(loop, [&] { return referenceTicks >= 5; }));
    EXPECT_EQ(stoppedTicks, 1);

    stopped->setEnabled(true);
    EXPECT_TRUE(pumpUntil(loop, [&] { return stoppedTicks == 2; }));
}

TEST(Win32MessageLoop, ATimerMayBeDestroyedByItsOwnTick) {
    Win32MessageLoop loop;
    int ticks = 0;
    std::unique_ptr<services::Timer> timer;
    timer = loop.createTimer([&] {
        ++ticks;
        timer.reset();
    });
    timer->setEnabled(true);
    ASSERT_TRUE(pumpUntil(loop, [&] { return timer == nullptr; }));
    EXPECT_EQ(ticks, 1);
}

// Sends the window what the system sends for a HID interface arriving or going away.
void sendDeviceChange(Win32MessageLoop& loop, WPARAM change, const wchar_t* path) {
    std::vector<unsigned char> buffer(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + 2 * std::wcslen(path) + 2, 0);
    auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(buffer.data());
    broadcast->dbcc_size = static_cast<DWORD>(buffer.size());
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(broadcast->dbcc_name, path, 2 * std::wcslen(path));
    ::SendMessageW(loop.window(), WM_DEVICECHANGE, change, reinterpret_cast<LPARAM>(broadcast));
}

struct Heard {
    bool arrival;
    services::DeviceEvent event;
};

TEST(Win32MessageLoop, NotifiersHearArrivalsAndRemovalsOnlyWhileOn) {
    Win32MessageLoop loop;
    std::vector<Heard> first;
    std::vector<Heard> second;
    const auto listen = [](std::vector<Heard>& heard) {
        return services::DeviceHandlers{[&heard](const services::DeviceEvent& e) { heard.push_back({true, e}); },
                                        [&heard](const services::DeviceEvent& e) { heard.push_back({false, e}); }};
    };
    const auto notifier = loop.createDeviceNotifier(listen(first));
    auto other = loop.createDeviceNotifier(listen(second));
    EXPECT_FALSE(notifier->notificationsOn());

    sendDeviceChange(loop, DBT_DEVICEARRIVAL, L"\\\\?\\hid#before");
    notifier->setNotificationsOn(true);
    other->setNotificationsOn(true);
    sendDeviceChange(loop, DBT_DEVICEARRIVAL, L"\\\\?\\hid#vid_2b9f&pid_0001#1");
    sendDeviceChange(loop, DBT_DEVICEQUERYREMOVE, L"\\\\?\\hid#not-a-removal");
    other.reset();
    sendDeviceChange(loop, DBT_DEVICEREMOVECOMPLETE, L"\\\\?\\hid#vid_2b9f&pid_0001#1");
    notifier->setNotificationsOn(false);
    sendDeviceChange(loop, DBT_DEVICEARRIVAL, L"\\\\?\\hid#after");

    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(first[0].arrival);
    EXPECT_FALSE(first[1].arrival);
    for (const Heard& heard : first) {
        EXPECT_EQ(heard.event.deviceType, DBT_DEVTYP_DEVICEINTERFACE);
        EXPECT_EQ(heard.event.deviceName, u"\\\\?\\hid#vid_2b9f&pid_0001#1");
    }
    EXPECT_LT(first[0].event.deviceId, first[1].event.deviceId);
    EXPECT_NE(first[0].event.deviceId, 0);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].event.deviceId, first[0].event.deviceId);
}

// A window of the host's own, counting the messages it is sent.
class HostWindow {
public:
    HostWindow() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"RAVUREVARE.test.HostWindow";
        ::RegisterClassW(&windowClass);
        window_ = ::CreateWindowW(windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
        received = 0;
    }
    ~HostWindow() { ::DestroyWindow(window_); }
    void post() { ::PostMessageW(window_, WM_APP, 0, 0); }
    static inline int received = 0;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_APP) ++received;
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    HWND window_;
};

TEST(Win32MessageLoop, DoEventsRunsTheHostsPendingMessagesAndReturns) {
    Win32MessageLoop loop;
    // A zero-interval timer is due again at once; doEvents returns all the same.
    int busyTicks = 0;
    const auto busy = loop.createTimer([&] { ++busyTicks; });
    busy->setEnabled(true);
    ASSERT_TRUE(pumpUntil(loop, [&] { return busyTicks > 0; }));

    HostWindow host;
    host.post();
    host.post();
    loop.doEvents();
    EXPECT_EQ(HostWindow::received, 2);

    // The host's own quit request survives the component's pumping, for the host's loop to see.
    ::PostQuitMessage(7);
    loop.doEvents();
    MSG message;
    ASSERT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 7u);
}

}  // namespace
}  // namespace ravurevare::platform
