#include "platform/sim/sim_system_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>

#include "platform/sim/system_messages.h"
#include "platform/message_text.h"

namespace ravurevare::platform {

using namespace win;

namespace {
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorSemTimeout = 121;
constexpr std::uint32_t kErrorNoSuchDevice = 433;
constexpr std::uint32_t kSmallestInputQueue = 2;
constexpr int kIdok = 1;
}  // namespace

SimSystemCalls::SimSystemCalls(sim::SimBus& bus, services::Clock& clock, SimSystemOptions options)
    : bus_(bus), clock_(clock), options_(options) {
    reporter_ = [](const std::string& caption, const std::string& text) {
        std::cerr << caption << ": " << text << '\n';
    };
}

SimSystemCalls::~SimSystemCalls() = default;

bool SimSystemCalls::fail(std::uint32_t error) {
    lastError_ = error;
    return false;
}

SimSystemCalls::File* SimSystemCalls::openFile(Handle file) {
    const auto it = files_.find(file);
    return it == files_.end() ? nullptr : &it->second;
}

std::uint32_t SimSystemCalls::inputBuffers(Handle file) const {
    const auto it = files_.find(file);
    return it == files_.end() ? 0 : it->second.inputBuffers;
}

void SimSystemCalls::signal(Handle event) {
    if (const auto it = events_.find(event); it != events_.end()) it->second.signalled = true;
}

void SimSystemCalls::advanceTo(sim::Micros when) {
    clock_.sleepUntil(when);
    settle();
}

void SimSystemCalls::deliverReports(sim::Micros until) {
    // Runs on every call into the simulated system: it walks what exists and allocates nothing.
    for (const auto& device : bus_.devices()) {
        if (!device->present || !device->firmware) continue;
        sim::Report report;
        sim::Micros sentAt = 0;
        while (device->firmware->takeReport(until, report, sentAt)) {
            for (auto& [handle, file] : files_) {
                if (file.device != device.get()) continue;
                file.queue.push_back(report);
                // A full queue keeps the newest reports, as the HID class driver does.
                while (file.queue.size() > file.inputBuffers) file.queue.pop_front();
            }
        }
    }
}

void SimSystemCalls::takeFromQueue(File& file, std::uint8_t* buffer, std::uint32_t size,
                                   std::uint32_t& transferred) {
    const sim::Report& report = file.queue.front();
    transferred = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(report.size()));
    std::memcpy(buffer, report.data(), transferred);
    bus_.observe(clock_.now(), sim::Direction::FromPlate, file.device->options.path, report.data(),
                 report.size());
    file.queue.pop_front();
}

void SimSystemCalls::finish(Transfer& transfer, bool succeeded, std::uint32_t error) {
    transfer.done = true;
    transfer.succeeded = succeeded;
    transfer.error = error;
    signal(transfer.event);
}

void SimSystemCalls::settle() {
    deliverReports(clock_.now());
    for (auto& [overlapped, transfer] : transfers_) {
        if (transfer.done) continue;
        File* file = openFile(transfer.file);
        if (!file || !file->device->present) {
            finish(transfer, false, kErrorDeviceNotConnected);
        } else if (transfer.isRead && !file->queue.empty()) {
            takeFromQueue(*file, transfer.buffer, transfer.size, transfer.transferred);
            finish(transfer, true, kErrorSuccess);
        }
    }
}

std::optional<sim::Micros> SimSystemCalls::completionTime(const Transfer& transfer) {
    if (transfer.done) return clock_.now();
    const File* file = openFile(transfer.file);
    if (!transfer.isRead || !file || !file->device->firmware) return std::nullopt;
    return file->device->firmware->nextReportTime();
}

SimSystemCalls::Transfer* SimSystemCalls::pendingOn(Handle event) {
    for (auto& [overlapped, transfer] : transfers_)
        if (transfer.event == event && !transfer.done) return &transfer;
    return nullptr;
}

Guid SimSystemCalls::HidD_GetHidGuid() { return kHidInterfaceGuid; }

bool SimSystemCalls::HidD_GetAttributes(Handle device, HidAttributes& attributes) {
    File* file = openFile(device);
    if (!file) return fail(kErrorInvalidHandle);
    if (!file->device->present) return fail(kErrorDeviceNotConnected);
    attributes.vendorId = file->device->options.vendorId;
    attributes.productId = file->device->options.productId;
    attributes.versionNumber = file->device->options.versionNumber;
    lastError_ = kErrorSuccess;
    return true;
}

bool SimSystemCalls::HidD_GetNumInputBuffers(Handle device, std::uint32_t& numberBuffers) {
    File* file = openFile(device);
    if (!file) return fail(kErrorInvalidHandle);
    if (!file->device->present) return fail(kErrorDeviceNotConnected);
    numberBuffers = file->inputBuffers;
    lastError_ = kErrorSuccess;
    return true;
}

bool SimSystemCalls::HidD_SetNumInputBuffers(Handle device, std::uint32_t numberBuffers) {
    File* file = openFile(device);
    if (!file) return fail(kErrorInvalidHandle);
    if (!file->device->present) return fail(kErrorDeviceNotConnected);
    if (numberBuffers < kSmallestInputQueue || numberBuffers > file->device->options.maxInputBuffers)
        return fail(kErrorInvalidParameter);
    file->inputBuffers = numberBuffers;
    while (file->queue.size() > numberBuffers) file->queue.pop_front();
    lastError_ = kErrorSuccess;
    return true;
}

DevInfoList SimSystemCalls::SetupDiGetClassDevsA(const Guid& classGuid, std::uint32_t flags) {
    if (bus_.deviceListError != 0 || !(classGuid == kHidInterfaceGuid) ||
        (flags & kDigcfDeviceinterface) == 0) {
        lastError_ = bus_.deviceListError != 0 ? bus_.deviceListError : kErrorInvalidParameter;
        return kInvalidDevInfoList;
    }
    std::vector<std::string> paths;
    for (const sim::Device* device : bus_.present()) paths.push_back(device->options.path);
    lastError_ = kErrorSuccess;
    return lists_.add(std::move(paths));
}

bool SimSystemCalls::SetupDiEnumDeviceInterfaces(DevInfoList list, const Guid& interfaceClassGuid,
                                                 std::uint32_t memberIndex,
                                                 DeviceInterfaceData& interfaceData) {
    lastError_ = lists_.enumerate(list, interfaceClassGuid, memberIndex, interfaceData);
    return lastError_ == kErrorSuccess;
}

bool SimSystemCalls::SetupDiGetDeviceInterfaceDetailA(DevInfoList list,
                                                      const DeviceInterfaceData& interfaceData,
                                                      std::uint8_t* detail, std::uint32_t detailSize,
                                                      std::uint32_t* requiredSize, DevInfoData*) {
    if (!lists_.contains(list)) return fail(kErrorInvalidHandle);
    const std::string* path = lists_.path(list, interfaceData);
    if (!path) return fail(kErrorInvalidParameter);
    if (!bus_.find(*path)) return fail(kErrorNoSuchDevice);  // unplugged since the list was made
    lastError_ = fillInterfaceDetail(*path, detail, detailSize, requiredSize);
    return lastError_ == kErrorSuccess;
}

bool SimSystemCalls::SetupDiDestroyDeviceInfoList(DevInfoList list) {
    if (!lists_.remove(list)) return fail(kErrorInvalidHandle);
    lastError_ = kErrorSuccess;
    return true;
}

Handle SimSystemCalls::CreateFileA(const std::string& fileName, std::uint32_t, std::uint32_t,
                                   std::uint32_t, std::uint32_t flagsAndAttributes) {
    settle();
    sim::Device* device = bus_.find(fileName);
    if (!device) {
        lastError_ = kErrorFileNotFound;
        return kInvalidHandle;
    }
    int& failing = device->options.failingOpens;
    if (failing != 0) {
        if (failing > 0) --failing;
        lastError_ = kErrorAccessDenied;
        return kInvalidHandle;
    }
    const Handle handle = nextHandle_;
    nextHandle_ += 4;
    File& file = files_[handle];
    file.device = device;
    file.overlapped = (flagsAndAttributes & kFileFlagOverlapped) != 0;
    file.inputBuffers = options_.defaultInputBuffers;
    lastError_ = kErrorSuccess;
    return handle;
}

bool SimSystemCalls::CloseHandle(Handle handle) {
    if (files_.erase(handle) != 0) {
        // Closing a handle ends its transfers; their records go with it.
        std::erase_if(transfers_, [handle](const auto& entry) { return entry.second.file == handle; });
    } else if (events_.erase(handle) == 0) {
        return fail(kErrorInvalidHandle);
    }
    lastError_ = kErrorSuccess;
    return true;
}

Handle SimSystemCalls::CreateEventA(bool, bool initialState, const std::string&) {
    const Handle handle = nextHandle_;
    nextHandle_ += 4;
    events_[handle].signalled = initialState;
    lastError_ = kErrorSuccess;
    return handle;
}

bool SimSystemCalls::ResetEvent(Handle event) {
    const auto it = events_.find(event);
    if (it == events_.end()) return fail(kErrorInvalidHandle);
    it->second.signalled = false;
    lastError_ = kErrorSuccess;
    return true;
}

bool SimSystemCalls::WriteFile(Handle handle, const std::uint8_t* buffer, std::uint32_t bytesToWrite,
                               std::uint32_t* bytesWritten, Overlapped* overlapped) {
    settle();
    File* file = openFile(handle);
    if (!file) return fail(kErrorInvalidHandle);
    if (!file->device->present) return fail(kErrorDeviceNotConnected);

    sim::Report report{};
    std::memcpy(report.data(), buffer, std::min<std::size_t>(bytesToWrite, report.size()));
    sim::PlateFirmware* firmware = file->device->firmware.get();
    if (firmware && !firmware->acceptsWrite(report)) {
        if (!overlapped) return fail(kErrorSemTimeout);
        Transfer& transfer = transfers_[overlapped];
        transfer = Transfer{handle, overlapped->event, false, nullptr, bytesToWrite};
        return fail(kErrorIoPending);
    }
    bus_.observe(clock_.now(), sim::Direction::ToPlate, file->device->options.path, buffer, bytesToWrite);
    if (firmware) firmware->receive(report, clock_.now());
    if (bytesWritten) *bytesWritten = bytesToWrite;
    if (overlapped) signal(overlapped->event);
    lastError_ = kErrorSuccess;
    return true;
}

bool SimSystemCalls::ReadFile(Handle handle, std::uint8_t* buffer, std::uint32_t bytesToRead,
                              std::uint32_t* bytesRead, Overlapped* overlapped) {
    settle();
    File* file = openFile(handle);
    if (!file) return fail(kErrorInvalidHandle);
    if (!file->device->present) return fail(kErrorDeviceNotConnected);

    std::uint32_t transferred = 0;
    if (!overlapped) {
        // A synchronous read blocks until a report comes; one that never can fails instead of
        // hanging the simulation.
        while (file->queue.empty()) {
            const auto next = file->device->firmware ? file->device->firmware->nextReportTime()
                                                     : std::nullopt;
            if (!next) return fail(kErrorSemTimeout);
            advanceTo(*next);
        }
    }
    if (!file->queue.empty()) {
        takeFromQueue(*file, buffer, bytesToRead, transferred);
        if (bytesRead) *bytesRead = transferred;
        if (overlapped) signal(overlapped->event);
        lastError_ = kErrorSuccess;
        return true;
    }
    transfers_[overlapped] = Transfer{handle, overlapped->event, true, buffer, bytesToRead};
    return fail(kErrorIoPending);
}

std::optional<std::uint32_t> SimSystemCalls::firstSignalled(std::uint32_t count, const Handle* objects) const {
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto it = events_.find(objects[i]);
        if (it != events_.end() && it->second.signalled) return i;
    }
    return std::nullopt;
}

std::optional<sim::Micros> SimSystemCalls::earliestCompletion(std::uint32_t count, const Handle* objects) {
    std::optional<sim::Micros> earliest;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Transfer* transfer = pendingOn(objects[i]);
        const auto when = transfer ? completionTime(*transfer) : std::nullopt;
        if (when && (!earliest || *when < *earliest)) earliest = when;
    }
    return earliest;
}

std::uint32_t SimSystemCalls::WaitForMultipleObjects(std::uint32_t count, const Handle* objects,
                                                     std::uint32_t milliseconds) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (events_.find(objects[i]) == events_.end()) {
            lastError_ = kErrorInvalidHandle;
            return kWaitFailed;
        }
    }
    settle();
    const sim::Micros deadline = clock_.now() + sim::Micros{milliseconds} * 1000;
    for (;;) {
        if (const auto index = firstSignalled(count, objects)) return kWaitObject0 + *index;
        const auto when = earliestCompletion(count, objects);
        if (!when || *when > deadline) {
            advanceTo(deadline);
            const auto index = firstSignalled(count, objects);
            return index ? kWaitObject0 + *index : kWaitTimeout;
        }
        advanceTo(*when);
    }
}

std::uint32_t SimSystemCalls::WaitForSingleObject(Handle object, std::uint32_t milliseconds) {
    return WaitForMultipleObjects(1, &object, milliseconds);
}

bool SimSystemCalls::GetOverlappedResult(Handle, Overlapped& overlapped, std::uint32_t& bytesTransferred,
                                         bool wait) {
    settle();
    const auto it = transfers_.find(&overlapped);
    if (it == transfers_.end()) return fail(kErrorInvalidParameter);
    Transfer& transfer = it->second;
    while (wait && !transfer.done) {
        // A transfer that can never end would block a real system for good; here it fails.
        const auto when = completionTime(transfer);
        if (!when) break;
        advanceTo(*when);
    }
    if (!transfer.done) return fail(kErrorIoIncomplete);
    bytesTransferred = transfer.transferred;
    const bool succeeded = transfer.succeeded;
    const std::uint32_t error = transfer.error;
    transfers_.erase(it);
    lastError_ = succeeded ? kErrorSuccess : error;
    return succeeded;
}

bool SimSystemCalls::CancelIo(Handle handle) {
    settle();
    File* file = openFile(handle);
    if (!file) return fail(kErrorInvalidHandle);
    for (auto& [overlapped, transfer] : transfers_) {
        if (transfer.file != handle || transfer.done) continue;
        if (transfer.isRead && file->device->options.cancelLosesRace) {
            if (const auto when = completionTime(transfer)) advanceTo(*when);
        }
        if (!transfer.done) finish(transfer, false, kErrorOperationAborted);
    }
    lastError_ = kErrorSuccess;
    return true;
}

std::uint32_t SimSystemCalls::FormatMessageA(std::uint32_t, std::uint32_t messageId, std::uint32_t, char* buffer,
                                             std::uint32_t size) {
    const char* message = systemMessage(messageId);
    return copyMessageText(message ? message : "", buffer, size, lastError_);
}

void SimSystemCalls::Sleep(std::uint32_t milliseconds) {
    advanceTo(clock_.now() + sim::Micros{milliseconds} * 1000);
}

std::uint32_t SimSystemCalls::timeGetTime() {
    return options_.timeGetTimeAtStart + static_cast<std::uint32_t>(clock_.now() / 1000);
}

int SimSystemCalls::MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t) {
    if (reporter_) reporter_(caption, text);
    return kIdok;
}

double SimSystemCalls::Now() {
    constexpr double kMicrosPerDay = 86400.0 * 1e6;
    return options_.dateAtStart + static_cast<double>(clock_.now()) / kMicrosPerDay;
}

}  // namespace ravurevare::platform
