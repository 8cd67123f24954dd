#include "platform/win32/win32_message_loop.h"

// clang-format off: windows.h (through the header) must come first.
#include <dbt.h>
extern "C" {  // the header declares no C linkage of its own
#include <hidsdi.h>
}
// clang-format on

#include <algorithm>
#include <cwchar>
#include <system_error>

namespace ravurevare::platform {

namespace {

HINSTANCE moduleOfThisCode() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&moduleOfThisCode), &module);
    return module;
}

[[noreturn]] void throwLastError(const char* what) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

}  // namespace

struct Win32MessageLoop::TimerState {
    std::function<void()> onTick;
    bool enabled = false;
    std::int32_t interval = 0;
    UINT_PTR id = 0;  // 0 while not running
};

struct Win32MessageLoop::NotifierState {
    services::DeviceHandlers handlers;
    bool on = false;
};

class Win32MessageLoop::LoopTimer final : public services::Timer {
public:
    LoopTimer(Win32MessageLoop& loop, std::function<void()> onTick)
        : loop_(loop), state_(std::make_shared<TimerState>()) {
        state_->onTick = std::move(onTick);
    }
    ~LoopTimer() override { loop_.stopTimer(*state_); }

    void setEnabled(bool enabled) override {
        if (enabled == state_->enabled) return;
        state_->enabled = enabled;
        if (enabled)
            loop_.startTimer(state_);
        else
            loop_.stopTimer(*state_);
    }
    bool enabled() const override { return state_->enabled; }
    void setInterval(std::int32_t milliseconds) override {
        state_->interval = milliseconds;
        if (!state_->enabled) return;
        loop_.stopTimer(*state_);
        loop_.startTimer(state_);
    }
    std::int32_t interval() const override { return state_->interval; }

private:
    Win32MessageLoop& loop_;
    std::shared_ptr<TimerState> state_;
};

class Win32MessageLoop::LoopNotifier final : public services::DeviceNotifier {
public:
    LoopNotifier(Win32MessageLoop& loop, std::shared_ptr<NotifierState> state)
        : loop_(loop), state_(std::move(state)) {}
    ~LoopNotifier() override {
        loop_.switchNotifier(*state_, false);
        loop_.removeNotifier(state_.get());
    }
    void setNotificationsOn(bool on) override { loop_.switchNotifier(*state_, on); }
    bool notificationsOn() const override { return state_->on; }

private:
    Win32MessageLoop& loop_;
    std::shared_ptr<NotifierState> state_;
};

Win32MessageLoop::Win32MessageLoop() {
    // A class of its own per loop: a class registered by a DLL outlives the DLL unless it is
    // unregistered, and each loop unregisters its own when it goes.
    wchar_t name[64];
    std::swprintf(name, std::size(name), L"RAVUREVARE.MessageLoop.%p", static_cast<void*>(this));
    className_ = name;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &windowProcedure;
    windowClass.hInstance = moduleOfThisCode();
    windowClass.lpszClassName = className_.c_str();
    if (!::RegisterClassExW(&windowClass)) throwLastError("RegisterClassExW");
    window_ = ::CreateWindowExW(0, className_.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
    if (window_ == nullptr) {
        const DWORD error = ::GetLastError();
        ::UnregisterClassW(className_.c_str(), windowClass.hInstance);
        ::SetLastError(error);
        throwLastError("CreateWindowExW");
    }
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32MessageLoop::~Win32MessageLoop() {
    if (registration_ != nullptr) ::UnregisterDeviceNotification(registration_);
    for (const auto& [id, timer] : runningTimers_) ::KillTimer(window_, id);
    ::DestroyWindow(window_);
    ::UnregisterClassW(className_.c_str(), moduleOfThisCode());
}

std::unique_ptr<services::Timer> Win32MessageLoop::createTimer(std::function<void()> onTick) {
    return std::make_unique<LoopTimer>(*this, std::move(onTick));
}

std::unique_ptr<services::DeviceNotifier> Win32MessageLoop::createDeviceNotifier(services::DeviceHandlers handlers) {
    auto state = std::make_shared<NotifierState>();
    state->handlers = std::move(handlers);
    notifiers_.push_back(state);
    return std::make_unique<LoopNotifier>(*this, std::move(state));
}

void Win32MessageLoop::doEvents() {
    // Only what is pending now: a message queued while these run (a zero-interval timer that
    // falls due again, work that posts more work) waits for the next pass, so this returns.
    const DWORD start = ::GetTickCount();
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The host's own loop must still see it.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
        if (static_cast<LONG>(message.time - start) > 0) return;
    }
}

void Win32MessageLoop::startTimer(const std::shared_ptr<TimerState>& timer) {
    const UINT_PTR id = nextTimerId_++;
    // An interval of 0 asks for ticks as soon as possible: the system's minimum interval.
    const UINT interval = static_cast<UINT>(std::max<std::int32_t>(timer->interval, USER_TIMER_MINIMUM));
    if (::SetTimer(window_, id, interval, nullptr) == 0) throwLastError("SetTimer");
    timer->id = id;
    runningTimers_[id] = timer;
}

void Win32MessageLoop::stopTimer(TimerState& timer) {
    if (timer.id == 0) return;
    ::KillTimer(window_, timer.id);
    runningTimers_.erase(timer.id);
    timer.id = 0;
}

void Win32MessageLoop::onTimer(UINT_PTR id) {
    const auto found = runningTimers_.find(id);
    if (found == runningTimers_.end()) return;
    // Held for the call: the handler may destroy the timer that ticks.
    const std::shared_ptr<TimerState> timer = found->second;
    timer->onTick();
}

void Win32MessageLoop::switchNotifier(NotifierState& notifier, bool on) {
    if (notifier.on == on) return;
    if (on && notifiersOn_ == 0) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        ::HidD_GetHidGuid(&filter.dbcc_classguid);
        registration_ = ::RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (registration_ == nullptr) throwLastError("RegisterDeviceNotificationW");
    }
    notifier.on = on;
    notifiersOn_ += on ? 1 : -1;
    if (!on && notifiersOn_ == 0) {
        ::UnregisterDeviceNotification(registration_);
        registration_ = nullptr;
    }
}

void Win32MessageLoop::removeNotifier(const NotifierState* notifier) {
    std::erase_if(notifiers_, [notifier](const auto& n) { return n.get() == notifier; });
}

void Win32MessageLoop::onDeviceChange(WPARAM change, LPARAM broadcast) {
    if (change != DBT_DEVICEARRIVAL && change != DBT_DEVICEREMOVECOMPLETE) return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(broadcast);
    if (header == nullptr) return;
    services::DeviceEvent event;
    event.deviceType = static_cast<std::int32_t>(header->dbch_devicetype);
    event.deviceId = ++lastDeviceId_;
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        const auto* deviceInterface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
        event.deviceName = reinterpret_cast<const char16_t*>(deviceInterface->dbcc_name);
    }
    const bool arrival = change == DBT_DEVICEARRIVAL;
    // A handler may switch notifiers off or destroy them.
    const auto notifiers = notifiers_;
    for (const auto& notifier : notifiers) {
        if (!notifier->on) continue;
        const auto& handler = arrival ? notifier->handlers.arrival : notifier->handlers.removeComplete;
        if (handler) handler(event);
    }
}

LRESULT CALLBACK Win32MessageLoop::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* loop = reinterpret_cast<Win32MessageLoop*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (loop == nullptr || (message != WM_TIMER && message != WM_DEVICECHANGE))
        return ::DefWindowProcW(window, message, wParam, lParam);
    // No exception may cross the system's dispatching frames. A failure inside a tick or a
    // notification has no caller to report to; the owner sees its effects on its next call.
    try {
        if (message == WM_TIMER)
            loop->onTimer(wParam);
        else
            loop->onDeviceChange(wParam, lParam);
    } catch (...) {
    }
    return message == WM_DEVICECHANGE ? TRUE : 0;
}

}  // namespace ravurevare::platform
