/*
 * Plays the Windows calls the program makes against a SimBus of devices and a Clock, moving
 * simulated time forward instead of blocking. Handles index a slot table of files and events. Each
 * file has a ReportRing holding the reports its device sent. An overlapped read or write that
 * cannot end at once becomes a Transfer record, which is linked from its file and its event and
 * named by its Overlapped's internal field. Waits, Sleep and GetOverlappedResult jump the clock to
 * the next report time and settle the device. bringUp delivers the reports due by then into every
 * open handle's queue and ends pending transfers. A wait that nothing could ever end fails or
 * times out instead of hanging.
 */
#include "platform/sim/sim_system_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

#include "platform/sim/system_messages.h"
#include "platform/message_text.h"

namespace ravurevare::platform {

using namespace win;

namespace {
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorSemTimeout = 121;
constexpr std::uint32_t kErrorNoSuchDevice = 433;
// HidD_SetNumInputBuffers refuses a depth below this.
constexpr std::uint32_t kSmallestInputQueue = 2;
constexpr int kIdok = 1;
// Handles start here and step by kHandleStep, so slot n is handle 0x100 + 4n: slot 2 is 0x108.
constexpr Handle kFirstHandle = 0x100;
constexpr Handle kHandleStep = 4;
}  // namespace

SimSystemCalls::SimSystemCalls(sim::SimBus& bus, services::Clock& clock, SimSystemOptions options)
    : bus_(bus), clock_(clock), options_(options) {
    // MessageBoxA hands its caption and text to reporter_; by default they are printed to standard
    // error as "caption: text".
    reporter_ = [](const std::string& caption, const std::string& text) {
        std::cerr << caption << ": " << text << '\n';
    };
}

SimSystemCalls::~SimSystemCalls() = default;

// Sets the last error and returns false, so a failing call reads as return fail(code).
bool SimSystemCalls::fail(std::uint32_t error) {
    lastError_ = error;
    return false;
}

// The oldest closed slot is reused before the table grows, so a handle value comes back after a
// close. Only the kind is set; the other fields keep the defaults of a fresh Object or of one
// reset by CloseHandle.
Handle SimSystemCalls::newHandle(Object::Kind kind) {
    std::size_t slot = objects_.size();
    if (closedSlots_.empty()) {
        objects_.emplace_back();
    } else {
        slot = closedSlots_.front();
        closedSlots_.pop_front();
    }
    objects_[slot].kind = kind;
    return kFirstHandle + static_cast<Handle>(slot) * kHandleStep;
}

SimSystemCalls::Object* SimSystemCalls::object(Handle handle) {
    return const_cast<Object*>(std::as_const(*this).object(handle));
}

const SimSystemCalls::Object* SimSystemCalls::object(Handle handle) const {
    // Example: 0x10C gives index 3, while 0x10A, which is off the step, and 0xFC, which is below
    // the first handle, both give null. A closed slot still returns its Object, whose kind then
    // tells it apart.
    if (handle < kFirstHandle || (handle - kFirstHandle) % kHandleStep != 0) return nullptr;
    const auto index = static_cast<std::size_t>((handle - kFirstHandle) / kHandleStep);
    return index < objects_.size() ? &objects_[index] : nullptr;
}

// Null unless the handle names a live file, so an event or a closed handle is treated as invalid.
SimSystemCalls::File* SimSystemCalls::openFile(Handle file) {
    Object* o = object(file);
    return o && o->kind == Object::Kind::file ? &o->file : nullptr;
}

SimSystemCalls::Event* SimSystemCalls::openEvent(Handle event) {
    return const_cast<Event*>(std::as_const(*this).openEvent(event));
}

const SimSystemCalls::Event* SimSystemCalls::openEvent(Handle event) const {
    const Object* o = object(event);
    return o && o->kind == Object::Kind::event ? &o->event : nullptr;
}

// 0 for anything but an open file.
std::uint32_t SimSystemCalls::inputBuffers(Handle file) const {
    const Object* o = object(file);
    return o && o->kind == Object::Kind::file ? o->file.inputBuffers : 0;
}

void SimSystemCalls::signal(Handle event) {
    if (Event* e = openEvent(event)) e->signalled = true;
}

void SimSystemCalls::advanceTo(sim::Micros when) { clock_.sleepUntil(when); }

// Drains every report the firmware has sent up to `until`, pushing a copy into each open handle's
// queue with its send time as its arrival time.
void SimSystemCalls::deliverReports(sim::Device& device, sim::Micros until) {
    if (!device.present || !device.firmware) return;
    sim::Report report;
    sim::Micros sentAt = 0;
    // Reports that come while no handle is open are lost, as on the wire.
    while (device.firmware->takeReport(until, report, sentAt)) {
        // A full queue keeps the newest reports, as the HID class driver does.
        for (const Handle handle : device.systemHandles) openFile(handle)->queue.push(report, sentAt);
    }
}

// Precondition: the queue is not empty. A report longer than the buffer is cut to `size` bytes and
// the rest is lost; for example, a 64-byte report read into 10 bytes gives 10. The bus still logs
// the whole report, and the report then leaves the queue.
void SimSystemCalls::takeFromQueue(File& file, std::uint8_t* buffer, std::uint32_t size,
                                   std::uint32_t& transferred, Overlapped* overlapped) {
    const QueuedReport& queued = file.queue.front();
    transferred = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(queued.report.size()));
    // A whole report, the usual read, is copied as it was stored, in pieces of a fixed size:
    // reading back in other pieces what was just stored stalls the processor.
    if (transferred == queued.report.size()) {
        std::memcpy(buffer, queued.report.data(), queued.report.size());
    } else {
        std::memcpy(buffer, queued.report.data(), transferred);
    }
    // An overlapped caller learns when the report reached the host, not when it was read.
    if (overlapped) overlapped->arrivalMicros = queued.arrivedAt;
    bus_.observe(clock_.now(), sim::Direction::FromPlate, file.device->options.path, queued.report.data(),
                 queued.report.size());
    file.queue.dropOldest();
}

// Marks the transfer as ended and signals its event. A transfer whose event was closed has event
// 0, which openEvent maps to no event, so nothing is signalled.
void SimSystemCalls::finish(Transfer& transfer, bool succeeded, std::uint32_t error) {
    transfer.done = true;
    transfer.succeeded = succeeded;
    transfer.error = error;
    signal(transfer.event);
}

// First delivers every report due by now, then walks the unfinished transfers of each open handle.
// With the device gone, each one fails with ERROR_DEVICE_NOT_CONNECTED. Otherwise a read takes one
// report from the front of its handle's queue, in list order, while a write is left waiting.
void SimSystemCalls::bringUp(sim::Device& device) {
    deliverReports(device, clock_.now());
    for (const Handle handle : device.systemHandles) {
        File& file = *openFile(handle);
        for (const std::uint32_t index : file.transfers) {
            Transfer& transfer = transfers_[index];
            if (transfer.done) continue;
            if (!device.present) {
                finish(transfer, false, kErrorDeviceNotConnected);
            } else if (transfer.isRead && !file.queue.empty()) {
                takeFromQueue(file, transfer.buffer, transfer.size, transfer.transferred, transfer.overlapped);
                finish(transfer, true, kErrorSuccess);
            }
        }
    }
}

// Settles the device of every unfinished overlapped transfer, once per such transfer, so a caller
// waking from Sleep finds transfers ended and events set.
void SimSystemCalls::settlePending() {
    for (const Transfer& transfer : transfers_) {
        if (!transfer.overlapped || transfer.done) continue;
        if (File* file = openFile(transfer.file)) settle(*file->device);
    }
}

// Settles the device of each transfer tied to a waited event; a handle that is not an event is
// skipped.
void SimSystemCalls::settleWaited(std::uint32_t count, const Handle* objects) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const Event* event = openEvent(objects[i]);
        if (!event) continue;
        for (const std::uint32_t index : event->transfers) settle(*transfers_[index].device);
    }
}

// The record is filled in place, field by field: a record built elsewhere and copied in would be
// read back in wider pieces than it was written, which stalls the processor on every read.
void SimSystemCalls::startTransfer(Overlapped& overlapped, Handle file, bool isRead, std::uint8_t* buffer,
                                   std::uint32_t size) {
    // A record left by an earlier transfer on the same Overlapped gives way to the new one.
    if (Transfer* old = transferOf(overlapped)) release(static_cast<std::uint32_t>(old - transfers_.data()));
    // A freed record is reused from the back of freeTransfers_; otherwise the table grows. Growth
    // can move every record, so the record is looked up by index only after this point.
    std::uint32_t index;
    if (freeTransfers_.empty()) {
        index = static_cast<std::uint32_t>(transfers_.size());
        transfers_.emplace_back();
    } else {
        index = freeTransfers_.back();
        freeTransfers_.pop_back();
    }
    // Precondition: `file` is an open file handle, which WriteFile and ReadFile check before
    // getting here.
    File& owner = *openFile(file);
    Transfer& transfer = transfers_[index];
    transfer.overlapped = &overlapped;
    transfer.file = file;
    transfer.device = owner.device;
    transfer.event = overlapped.event;
    transfer.isRead = isRead;
    transfer.buffer = buffer;
    transfer.size = size;
    transfer.done = false;
    transfer.succeeded = false;
    transfer.transferred = 0;
    transfer.error = 0;
    // internal holds index + 1, so 0 means no transfer; record 0 gives 1. transferOf checks the
    // value against the record's overlapped pointer.
    overlapped.internal = index + 1;
    // Listed on its file for CancelIo, CloseHandle and bringUp, and on its event for waits.
    owner.transfers.push_back(index);
    if (Event* event = openEvent(transfer.event)) event->transfers.push_back(index);
}

SimSystemCalls::Transfer* SimSystemCalls::transferOf(const Overlapped& overlapped) {
    // Rejects an Overlapped never started here, an index past the table, and one whose record now
    // belongs to another Overlapped.
    if (overlapped.internal == 0 || overlapped.internal > transfers_.size()) return nullptr;
    Transfer& transfer = transfers_[overlapped.internal - 1];
    return transfer.overlapped == &overlapped ? &transfer : nullptr;
}

// Unlinks the record from its file and event; a null overlapped marks it free, so transferOf stops
// finding it.
void SimSystemCalls::release(std::uint32_t index) {
    Transfer& transfer = transfers_[index];
    if (File* file = openFile(transfer.file)) std::erase(file->transfers, index);
    if (Event* event = openEvent(transfer.event)) std::erase(event->transfers, index);
    transfer.overlapped = nullptr;
    freeTransfers_.push_back(index);
}

// Now if the transfer has ended; for a read, the firmware's next report time; never for a write or
// for a device without firmware.
sim::Micros SimSystemCalls::completionTime(const Transfer& transfer) {
    if (transfer.done) return clock_.now();
    if (!transfer.isRead || !transfer.device->firmware) return sim::kNever;
    return transfer.device->firmware->nextReportTime().value_or(sim::kNever);
}

Guid SimSystemCalls::HidD_GetHidGuid() { return kHidInterfaceGuid; }

bool SimSystemCalls::HidD_GetAttributes(Handle device, HidAttributes& attributes) {
    File* file = openFile(device);
    if (!file) return fail(kErrorInvalidHandle);
    // An open handle outlives its device being unplugged; calls on it then fail with
    // ERROR_DEVICE_NOT_CONNECTED.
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
    // The depth must lie between kSmallestInputQueue and the device's maxInputBuffers, both
    // inclusive; a smaller depth drops the oldest queued reports.
    if (numberBuffers < kSmallestInputQueue || numberBuffers > file->device->options.maxInputBuffers)
        return fail(kErrorInvalidParameter);
    file->inputBuffers = numberBuffers;
    file->queue.setDepth(numberBuffers);
    lastError_ = kErrorSuccess;
    return true;
}

DevInfoList SimSystemCalls::SetupDiGetClassDevsA(const Guid& classGuid, std::uint32_t flags) {
    // A nonzero deviceListError on the bus fails the listing with that error. Otherwise only the
    // HID interface GUID, asked for with DIGCF_DEVICEINTERFACE, is listed.
    if (bus_.deviceListError != 0 || !(classGuid == kHidInterfaceGuid) ||
        (flags & kDigcfDeviceinterface) == 0) {
        lastError_ = bus_.deviceListError != 0 ? bus_.deviceListError : kErrorInvalidParameter;
        return kInvalidDevInfoList;
    }
    std::vector<std::string> paths;
    // The list is a snapshot of the paths present now; a device unplugged later is caught by
    // SetupDiGetDeviceInterfaceDetailA.
    for (const sim::Device* device : bus_.present()) paths.push_back(device->options.path);
    lastError_ = kErrorSuccess;
    return lists_.add(std::move(paths));
}

bool SimSystemCalls::SetupDiEnumDeviceInterfaces(DevInfoList list, const Guid& interfaceClassGuid,
                                                 std::uint32_t memberIndex,
                                                 DeviceInterfaceData& interfaceData) {
    // lists_ answers with an error code, and the call succeeds only when that code is
    // ERROR_SUCCESS.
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
    sim::Device* device = bus_.find(fileName);
    if (!device) {
        lastError_ = kErrorFileNotFound;
        return kInvalidHandle;
    }
    // Reports sent before the open go to the handles open then, not to this one.
    settle(*device);
    // While failingOpens is nonzero, opens fail with ERROR_ACCESS_DENIED. A positive count fails
    // that many opens, so 2 fails the next two and lets the third through; a negative count fails
    // every open.
    int& failing = device->options.failingOpens;
    if (failing != 0) {
        if (failing > 0) --failing;
        lastError_ = kErrorAccessDenied;
        return kInvalidHandle;
    }
    const Handle handle = newHandle(Object::Kind::file);
    File& file = *openFile(handle);
    file.device = device;
    // Only FILE_FLAG_OVERLAPPED is taken from the arguments; access, share mode and creation
    // disposition are ignored.
    file.overlapped = (flagsAndAttributes & kFileFlagOverlapped) != 0;
    file.inputBuffers = options_.defaultInputBuffers;
    // Every new handle starts with options_.defaultInputBuffers slots in its queue.
    file.queue.setDepth(file.inputBuffers);
    // From here on, the handle receives the device's reports.
    device->systemHandles.push_back(handle);
    lastError_ = kErrorSuccess;
    return handle;
}

bool SimSystemCalls::CloseHandle(Handle handle) {
    Object* o = object(handle);
    if (!o || o->kind == Object::Kind::closed) return fail(kErrorInvalidHandle);
    if (o->kind == Object::Kind::file) {
        // Closing a handle ends its transfers; their records go with it.
        while (!o->file.transfers.empty()) release(o->file.transfers.back());
        std::erase(o->file.device->systemHandles, handle);
    } else {
        // Transfers still pending on a closed event signal nothing, not an event that reuses its slot.
        for (const std::uint32_t index : o->event.transfers) transfers_[index].event = 0;
    }
    *o = Object{};
    // The slot is queued for reuse, and its handle value will name the next object created in it.
    closedSlots_.push_back(static_cast<std::size_t>(o - objects_.data()));
    lastError_ = kErrorSuccess;
    return true;
}

Handle SimSystemCalls::CreateEventA(bool, bool initialState, const std::string&) {
    const Handle handle = newHandle(Object::Kind::event);
    // The reset mode is not modelled: waits never clear an event, which stays signalled until
    // ResetEvent.
    openEvent(handle)->signalled = initialState;
    lastError_ = kErrorSuccess;
    return handle;
}

bool SimSystemCalls::ResetEvent(Handle event) {
    Event* e = openEvent(event);
    if (!e) return fail(kErrorInvalidHandle);
    e->signalled = false;
    lastError_ = kErrorSuccess;
    return true;
}

bool SimSystemCalls::WriteFile(Handle handle, const std::uint8_t* buffer, std::uint32_t bytesToWrite,
                               std::uint32_t* bytesWritten, Overlapped* overlapped) {
    File* file = openFile(handle);
    if (!file) return fail(kErrorInvalidHandle);
    settle(*file->device);
    if (!file->device->present) return fail(kErrorDeviceNotConnected);

    // The report is zero-padded or cut to the fixed report size before the firmware sees it, while
    // the bus logs the bytes as they were written.
    sim::Report report{};
    std::memcpy(report.data(), buffer, std::min<std::size_t>(bytesToWrite, report.size()));
    sim::PlateFirmware* firmware = file->device->firmware.get();
    // When the firmware refuses the write, a synchronous write fails with ERROR_SEM_TIMEOUT and an
    // overlapped one becomes a pending transfer without a buffer.
    if (firmware && !firmware->acceptsWrite(report)) {
        if (!overlapped) return fail(kErrorSemTimeout);
        startTransfer(*overlapped, handle, false, nullptr, bytesToWrite);
        return fail(kErrorIoPending);
    }
    bus_.observe(clock_.now(), sim::Direction::ToPlate, file->device->options.path, buffer, bytesToWrite);
    if (firmware) firmware->receive(report, clock_.now());
    if (bytesWritten) *bytesWritten = bytesToWrite;
    // A completed overlapped write signals its event at once, as a read served from the queue
    // does.
    if (overlapped) signal(overlapped->event);
    lastError_ = kErrorSuccess;
    return true;
}

bool SimSystemCalls::ReadFile(Handle handle, std::uint8_t* buffer, std::uint32_t bytesToRead,
                              std::uint32_t* bytesRead, Overlapped* overlapped) {
    File* file = openFile(handle);
    if (!file) return fail(kErrorInvalidHandle);
    settle(*file->device);
    if (!file->device->present) return fail(kErrorDeviceNotConnected);

    std::uint32_t transferred = 0;
    // Example: with the queue empty and the next report due at 5000 µs, the clock jumps to 5000,
    // the device is settled, and the loop checks the queue again.
    if (!overlapped) {
        // A synchronous read blocks until a report comes; one that never can fails instead of
        // hanging the simulation.
        while (file->queue.empty()) {
            const auto next = file->device->firmware ? file->device->firmware->nextReportTime()
                                                     : std::nullopt;
            if (!next) return fail(kErrorSemTimeout);
            advanceTo(*next);
            settle(*file->device);
        }
    }
    if (!file->queue.empty()) {
        takeFromQueue(*file, buffer, bytesToRead, transferred, overlapped);
        if (bytesRead) *bytesRead = transferred;
        if (overlapped) signal(overlapped->event);
        lastError_ = kErrorSuccess;
        return true;
    }
    // overlapped is non-null here, because a synchronous read has either taken a report or
    // returned a failure.
    startTransfer(*overlapped, handle, true, buffer, bytesToRead);
    return fail(kErrorIoPending);
}

// When several events are signalled, the lowest index wins.
std::optional<std::uint32_t> SimSystemCalls::firstSignalled(std::uint32_t count, const Handle* objects) const {
    for (std::uint32_t i = 0; i < count; ++i) {
        const Event* event = openEvent(objects[i]);
        if (event && event->signalled) return i;
    }
    return std::nullopt;
}

// kNever when no waited event has a transfer that could end.
sim::Micros SimSystemCalls::earliestCompletion(std::uint32_t count, const Handle* objects) {
    sim::Micros earliest = sim::kNever;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Event* event = openEvent(objects[i]);
        if (!event) continue;
        for (const std::uint32_t index : event->transfers) {
            const Transfer& transfer = transfers_[index];
            if (transfer.done) continue;
            earliest = std::min(earliest, completionTime(transfer));
        }
    }
    return earliest;
}

std::uint32_t SimSystemCalls::WaitForMultipleObjects(std::uint32_t count, const Handle* objects,
                                                     std::uint32_t milliseconds) {
    // Every waited handle must be an event; any other handle fails the whole wait with WAIT_FAILED
    // before time moves.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!openEvent(objects[i])) {
            lastError_ = kErrorInvalidHandle;
            return kWaitFailed;
        }
    }
    settleWaited(count, objects);
    // Example: at 10 000 µs, a 50 ms wait gives a deadline of 60 000 µs.
    const sim::Micros deadline = clock_.now() + sim::Micros{milliseconds} * 1000;
    for (;;) {
        if (const auto index = firstSignalled(count, objects)) return kWaitObject0 + *index;
        const sim::Micros when = earliestCompletion(count, objects);
        // Nothing can end before the deadline, so time jumps to it and one last check chooses
        // between a signalled event and WAIT_TIMEOUT.
        if (when > deadline) {
            advanceTo(deadline);
            settleWaited(count, objects);
            const auto index = firstSignalled(count, objects);
            return index ? kWaitObject0 + *index : kWaitTimeout;
        }
        // Otherwise the clock jumps to the earliest completion and the loop checks again; settling
        // may end several transfers at that moment.
        advanceTo(when);
        settleWaited(count, objects);
    }
}

std::uint32_t SimSystemCalls::WaitForSingleObject(Handle object, std::uint32_t milliseconds) {
    return WaitForMultipleObjects(1, &object, milliseconds);
}

bool SimSystemCalls::GetOverlappedResult(Handle, Overlapped& overlapped, std::uint32_t& bytesTransferred,
                                         bool wait) {
    // An Overlapped without a live record fails with ERROR_INVALID_PARAMETER. That includes one
    // whose result was already fetched, since fetching releases the record.
    Transfer* found = transferOf(overlapped);
    if (!found) return fail(kErrorInvalidParameter);
    Transfer& transfer = *found;
    sim::Device& device = *transfer.device;
    settle(device);
    while (wait && !transfer.done) {
        // A transfer that can never end would block a real system for good; here it fails.
        const sim::Micros when = completionTime(transfer);
        if (when == sim::kNever) break;
        advanceTo(when);
        settle(device);
    }
    // An incomplete transfer keeps its record, so a later call can fetch its result.
    if (!transfer.done) return fail(kErrorIoIncomplete);
    bytesTransferred = transfer.transferred;
    // The results are copied out before release frees the record for reuse.
    const bool succeeded = transfer.succeeded;
    const std::uint32_t error = transfer.error;
    release(static_cast<std::uint32_t>(found - transfers_.data()));
    lastError_ = succeeded ? kErrorSuccess : error;
    return succeeded;
}

bool SimSystemCalls::CancelIo(Handle handle) {
    File* file = openFile(handle);
    if (!file) return fail(kErrorInvalidHandle);
    sim::Device& device = *file->device;
    settle(device);
    for (const std::uint32_t index : file->transfers) {
        Transfer& transfer = transfers_[index];
        if (transfer.done) continue;
        // With cancelLosesRace, a read that has a report coming is allowed to complete first, so
        // the cancel returns data instead of ERROR_OPERATION_ABORTED; the clock moves to that
        // report's time.
        if (transfer.isRead && device.options.cancelLosesRace) {
            if (const sim::Micros when = completionTime(transfer); when != sim::kNever) {
                advanceTo(when);
                settle(device);
            }
        }
        // A cancelled transfer stays recorded until GetOverlappedResult fetches its
        // ERROR_OPERATION_ABORTED.
        if (!transfer.done) finish(transfer, false, kErrorOperationAborted);
    }
    lastError_ = kErrorSuccess;
    return true;
}

std::uint32_t SimSystemCalls::FormatMessageA(std::uint32_t, std::uint32_t messageId, std::uint32_t, char* buffer,
                                             std::uint32_t size) {
    const char* message = systemMessage(messageId);
    // An unknown message number gives no text, so copyMessageText sets ERROR_MR_MID_NOT_FOUND.
    return copyMessageText(message ? message : "", buffer, size, lastError_);
}

void SimSystemCalls::Sleep(std::uint32_t milliseconds) {
    // Sleeping only moves the simulated clock, then settles devices with pending overlapped
    // transfers so that their events are set on waking.
    advanceTo(clock_.now() + sim::Micros{milliseconds} * 1000);
    settlePending();
}

std::uint32_t SimSystemCalls::timeGetTime() {
    // Milliseconds of simulated time offset by timeGetTimeAtStart; the unsigned sum wraps modulo
    // 2^32.
    return options_.timeGetTimeAtStart + static_cast<std::uint32_t>(clock_.now() / 1000);
}

int SimSystemCalls::MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t) {
    if (reporter_) reporter_(caption, text);
    return kIdok;
}

double SimSystemCalls::Now() {
    constexpr double kMicrosPerDay = 86400.0 * 1e6;
    // Counts in days from dateAtStart: twelve hours of simulated time, 43 200 000 000 µs, adds
    // 0.5.
    return options_.dateAtStart + static_cast<double>(clock_.now()) / kMicrosPerDay;
}

}  // namespace ravurevare::platform
