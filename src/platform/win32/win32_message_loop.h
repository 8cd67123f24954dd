#pragma once
// The host thread's message loop on Windows. The component has no loop of its own: it lives in
// the host's, through a hidden message-only window created on the host's thread.
//  - Timers are system timers (SetTimer) on that window, so their ticks arrive whenever the host
//    pumps messages, at the system's resolution (at least 10 ms apart).
//  - Device notifications: while any notifier is on, the window is registered for the arrival
//    and removal of HID device interfaces (RegisterDeviceNotification). Each notification
//    carries the broadcast's device type (5 for a device interface), an identifier that grows
//    by one with each notification, and the interface path as the device name.
//  - doEvents dispatches the thread's messages that are pending now, the host's own included,
//    as a host's "let pending messages run" does.
//
// Everything happens on the thread that created the loop; it must be destroyed there too.

#include "platform/win32/windows_headers.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/message_loop.h"

namespace ravurevare::platform {

class Win32MessageLoop final : public services::MessageLoop {
public:
    // Throws std::system_error when the window cannot be created.
    Win32MessageLoop();
    ~Win32MessageLoop() override;
    Win32MessageLoop(const Win32MessageLoop&) = delete;
    Win32MessageLoop& operator=(const Win32MessageLoop&) = delete;

    std::unique_ptr<services::Timer> createTimer(std::function<void()> onTick) override;
    std::unique_ptr<services::DeviceNotifier> createDeviceNotifier(services::DeviceHandlers handlers) override;
    void doEvents() override;

    // The hidden window that receives the timers and the device notifications.
    HWND window() const { return window_; }

private:
    struct TimerState;
    struct NotifierState;
    class LoopTimer;
    class LoopNotifier;

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void startTimer(const std::shared_ptr<TimerState>& timer);
    void stopTimer(TimerState& timer);
    void onTimer(UINT_PTR id);
    void switchNotifier(NotifierState& notifier, bool on);
    void removeNotifier(const NotifierState* notifier);
    void onDeviceChange(WPARAM change, LPARAM broadcast);

    std::wstring className_;
    HWND window_ = nullptr;
    // Running timers by their system timer id. A timer gets a new id each time it starts, so a
    // tick that was already queued when it stopped is recognised as stale and dropped.
    std::map<UINT_PTR, std::shared_ptr<TimerState>> runningTimers_;
    UINT_PTR nextTimerId_ = 1;
    std::vector<std::shared_ptr<NotifierState>> notifiers_;
    int notifiersOn_ = 0;
    HDEVNOTIFY registration_ = nullptr;
    std::int32_t lastDeviceId_ = 0;
};

}  // namespace ravurevare::platform
