/*
 * Implements the Windows-shaped seam over hidraw nodes, keeping three tables keyed by number:
 * files_ and events_ by handle, and transfers_ by the caller's Overlapped address. File and event
 * handles come from one pool, handleNumbers_, so a number means one or the other, never both.
 * Pending reads and writes are Transfer records, and only settleLocked completes them, under the
 * pump's lock. Waits, result queries and cancels call it first, so completion happens on the
 * caller's thread. Every public call leaves its outcome in lastError_, mostly through fail, which
 * always returns false so that failing paths can end with return fail(code).
 */
#include "platform/linux/linux_system_calls.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "platform/linux/exclusive_use.h"
#include "platform/linux/hidraw_devices.h"
#include "platform/linux/linux_errors.h"
#include "platform/message_text.h"

namespace ravurevare::platform {

using namespace win;

namespace {
// A timeout equal to this leaves the wait without a deadline; any other value, including 0, sets
// one.
constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
// WaitForMultipleObjects refuses a count above this, or a count of 0, with kErrorInvalidParameter.
constexpr std::uint32_t kMaxWaitObjects = 64;
// HidD_SetNumInputBuffers refuses a depth below this: 1 fails and 2 is accepted.
constexpr std::uint32_t kSmallestInputQueue = 2;
// Automation dates count days, so Now adds the days since the Unix epoch to this.
constexpr double kUnixEpochAsAutomationDate = 25569.0;  // 1 January 1970
// MessageBoxA returns this whatever the reporter does, since the reporter offers no choice.
constexpr int kIdok = 1;

// Maps the generic access bits to open flags: both bits give O_RDWR, write alone gives O_WRONLY,
// and read alone or neither gives O_RDONLY. O_NONBLOCK and O_CLOEXEC are always added.
int openFlags(std::uint32_t desiredAccess) {
    const bool reads = (desiredAccess & kGenericRead) != 0;
    const bool writes = (desiredAccess & kGenericWrite) != 0;
    const int access = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    return access | O_NONBLOCK | O_CLOEXEC;
}

// errorText ends with CR LF, so it is stripped for the text to sit inside one reported line.
std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}
}  // namespace

// udev_new failing throws, so no object exists without a udev context; the default reporter writes
// "caption: text" to stderr until setReporter replaces it.
LinuxSystemCalls::LinuxSystemCalls(LinuxSystemOptions options) : options_(options), udev_(udev_new()) {
    if (!udev_) throw std::runtime_error("cannot reach udev");
    reporter_ = [](const std::string& caption, const std::string& text) {
        std::cerr << caption << ": " << text << '\n';
    };
}

// CloseHandle erases the entry it closes, so the loop ends once every file is closed; events need
// no closing.
LinuxSystemCalls::~LinuxSystemCalls() {
    while (!files_.empty()) CloseHandle(files_.begin()->first);
    // This comes after the loop, because closing files can move their busy writers into
    // retiredWriters_.
    retiredWriters_.clear();  // waits for the writes the kernel still holds
}

// The error stays in lastError_ until the next call overwrites it.
bool LinuxSystemCalls::fail(std::uint32_t error) {
    lastError_ = error;
    return false;
}

bool LinuxSystemCalls::failWithErrno(int errnum) { return fail(errorCodeOf(errnum)); }

// Null for an event handle or an unknown number, which callers turn into kErrorInvalidHandle.
LinuxSystemCalls::File* LinuxSystemCalls::openFile(Handle file) {
    const auto it = files_.find(file);
    return it == files_.end() ? nullptr : &it->second;
}

// Idempotent: an open node is left as it is; on failure fd stays -1 and the errno's code becomes
// the last error.
bool LinuxSystemCalls::openNode(File& file) {
    if (file.fd >= 0) return true;
    // openat is the call open() makes; called by name, it also keeps umockdev's preload library
    // (the tests' emulated devices) to redirecting the path, where open() would route every
    // later read, write and ioctl on the node through the test bed's handler thread.
    file.fd = ::openat(AT_FDCWD, file.path.c_str(), file.openFlags);
    // The || returns true on success and otherwise returns failWithErrno's false.
    return file.fd >= 0 || failWithErrno(errno);
}

// Registers the node with the pump once; later calls return the same node, and an unopenable node
// gives null with the last error set.
DrainedNode* LinuxSystemCalls::drainedNode(File& file) {
    if (!file.drained && openNode(file)) {
        // A plain handle's node read all the same takes its reports as the descriptor has them.
        if (!file.layout) file.layout = readReportLayout(file.fd).value_or(ReportLayout{});
        // The queue starts at the depth HidD_SetNumInputBuffers stored, 64 unless changed.
        file.drained = pump_.add(file.fd, file.inputBuffers, *file.layout);
    }
    return file.drained.get();
}

// Created on the first write, opening the node first if a plain handle has not yet done so; from
// then on the writer owns the descriptor.
NodeWriter* LinuxSystemCalls::writer(File& file) {
    if (!file.writer && openNode(file))
        file.writer = std::make_unique<NodeWriter>(file.fd, pump_.mutex(), [this, path = file.path](const WriteRequest& done) {
            if (writeObserver_) writeObserver_(path, done.took);
            pump_.announce();
        });
    return file.writer.get();
}

// The lock is taken because the writer's completion callback reads writeObserver_.
void LinuxSystemCalls::observeWrites(WriteObserver observer) {
    const std::lock_guard lock(pump_.mutex());
    writeObserver_ = std::move(observer);
}

// Without a writer the File owns the descriptor and closes it; with one, the writer owns it and
// closes it.
void LinuxSystemCalls::closeNode(File& file) {
    if (file.fd < 0) return;
    if (!file.writer) {
        ::close(file.fd);
        return;
    }
    // The plate is free for the next handle at once, even while the node waits for its write.
    ::flock(file.fd, LOCK_UN);
    // Writers are destroyed outside the lock, which their destructors take: an idle one closes
    // its node at once, one whose node is closed already is merely joined.
    std::unique_ptr<NodeWriter> writer = std::move(file.writer);
    // Retired writers whose nodes have closed are collected here. They and an idle writer are
    // destroyed when this scope ends, after the lock is released.
    std::vector<std::unique_ptr<NodeWriter>> finished;
    {
        const std::lock_guard lock(pump_.mutex());
        writer->retire();
        for (auto& retired : retiredWriters_)
            if (retired->closed()) finished.push_back(std::move(retired));
        // Erases the empty slots left by the writers moved into finished.
        std::erase(retiredWriters_, nullptr);
        // Only a writer still inside a kernel write is kept; otherwise writer dies at scope end
        // and closes the node at once.
        if (writer->writing()) retiredWriters_.push_back(std::move(writer));
    }
}

// 0 for an unknown handle or one whose node has never been drained.
std::uint64_t LinuxSystemCalls::droppedReports(Handle file) {
    File* open = openFile(file);
    if (!open || !open->drained) return 0;
    const std::lock_guard lock(pump_.mutex());
    return open->drained->queue.dropped();
}

// An unknown event, such as a closed one or the 0 of a transfer without an event, is ignored.
void LinuxSystemCalls::signal(Handle event) {
    if (const auto it = events_.find(event); it != events_.end()) it->second.signalled = true;
}

// Completes a transfer once; settleLocked skips it afterwards because done is set.
void LinuxSystemCalls::finish(Transfer& transfer, bool succeeded, std::uint32_t error) {
    transfer.done = true;
    transfer.succeeded = succeeded;
    transfer.error = error;
    signal(transfer.event);
}

// A write settles when its request is Done, and a read settles with a queued report or a gone
// node. A read of a closed handle fails with kErrorInvalidHandle, and a read on a live node with
// an empty queue stays pending.
void LinuxSystemCalls::settleLocked() {
    for (auto& [overlapped, transfer] : transfers_) {
        if (transfer.done) continue;
        if (transfer.write) {
            const WriteRequest& write = *transfer.write;
            if (write.state != WriteRequest::State::Done) continue;
            transfer.transferred = write.written;
            finish(transfer, write.errnum == 0, write.errnum == 0 ? kErrorSuccess : errorCodeOf(write.errnum));
            continue;
        }
        File* file = openFile(transfer.file);
        DrainedNode* node = file ? file->drained.get() : nullptr;
        if (!node) {
            finish(transfer, false, kErrorInvalidHandle);
        } else if (!node->queue.empty()) {
            transfer.transferred = static_cast<std::uint32_t>(
                node->queue.pop(transfer.buffer, transfer.size, &transfer.arrivalMicros));
            finish(transfer, true, kErrorSuccess);
        } else if (node->gone) {
            finish(transfer, false, errorCodeOf(node->errnum));
        }
    }
}

// Reports only when a vendor is configured, udev knows the node, its vendor matches, and the path
// and code pair is new. So one path refused first for access and later for bandwidth gives two
// lines.
void LinuxSystemCalls::reportRefusedOpen(const std::string& path, std::uint32_t code, const std::string& holder) {
    if (options_.reportDeniedVendor == 0) return;
    const auto identity = hidrawIdentity(udev_.get(), path);
    if (!identity || identity->vendorId != options_.reportDeniedVendor) return;
    if (!refusalsReported_.insert({path, code}).second) return;
    char device[64];
    std::snprintf(device, sizeof device, " (vendor %04X, product %04X): ", identity->vendorId, identity->productId);
    std::string line = "Cannot open " + path + device + withoutLineEnd(errorText(code));
    // A holder is passed only for a sharing violation, so other refusals name no holder.
    if (!holder.empty()) line += " It is held by " + holder + ".";
    reporter_("RAVUREVARE", line);
}

Guid LinuxSystemCalls::HidD_GetHidGuid() { return kHidInterfaceGuid; }

// An opened node is asked through the kernel, so an unplugged device fails with its errno's code.
// Otherwise udev answers, and a node udev no longer knows gives kErrorDeviceNotConnected.
bool LinuxSystemCalls::HidD_GetAttributes(Handle device, HidAttributes& attributes) {
    File* file = openFile(device);
    if (!file) return fail(kErrorInvalidHandle);
    if (file->fd >= 0) {
        // The node itself answers, and a node whose device has gone says so.
        hidraw_devinfo info{};
        // hidraw_devinfo carries no version, so the version comes from udev's identity, or 0
        // without one.
        if (::ioctl(file->fd, HIDIOCGRAWINFO, &info) < 0) return failWithErrno(errno);
        attributes.vendorId = static_cast<std::uint16_t>(info.vendor);
        attributes.productId = static_cast<std::uint16_t>(info.product);
        attributes.versionNumber = file->identity ? file->identity->versionNumber : 0;
    } else {
        const auto identity = hidrawIdentity(udev_.get(), file->path);
        if (!identity) return fail(kErrorDeviceNotConnected);
        attributes.vendorId = identity->vendorId;
        attributes.productId = identity->productId;
        attributes.versionNumber = identity->versionNumber;
    }
    lastError_ = kErrorSuccess;
    return true;
}

bool LinuxSystemCalls::HidD_GetNumInputBuffers(Handle device, std::uint32_t& numberBuffers) {
    File* file = openFile(device);
    if (!file) return fail(kErrorInvalidHandle);
    // The stored depth, whether or not the node is drained yet.
    numberBuffers = file->inputBuffers;
    lastError_ = kErrorSuccess;
    return true;
}

bool LinuxSystemCalls::HidD_SetNumInputBuffers(Handle device, std::uint32_t numberBuffers) {
    File* file = openFile(device);
    if (!file) return fail(kErrorInvalidHandle);
    // Accepts 2 through maxInputBuffers: with the default options 4096 passes and 4097 fails.
    if (numberBuffers < kSmallestInputQueue || numberBuffers > options_.maxInputBuffers) return fail(kErrorInvalidParameter);
    file->inputBuffers = numberBuffers;
    // An undrained handle only stores the depth, which drainedNode uses when it registers the
    // node.
    if (file->drained) {
        const std::lock_guard lock(pump_.mutex());
        file->drained->queue.setDepth(numberBuffers);
    }
    lastError_ = kErrorSuccess;
    return true;
}

DevInfoList LinuxSystemCalls::SetupDiGetClassDevsA(const Guid& classGuid, std::uint32_t flags) {
    // Only the HID interface class listed with kDigcfDeviceinterface is served; any other request
    // fails before udev is asked.
    if (!(classGuid == kHidInterfaceGuid) || (flags & kDigcfDeviceinterface) == 0) {
        lastError_ = kErrorInvalidParameter;
        return kInvalidDevInfoList;
    }
    auto listing = listHidrawNodes(udev_.get());
    if (!listing) {
        lastError_ = kErrorGenFailure;
        return kInvalidDevInfoList;
    }
    // Each ignored second interface is reported once per node for the object's lifetime, however
    // often discovery lists it.
    for (const auto& [node, listed] : listing->ignored) {
        if (!secondInterfacesReported_.insert(node).second) continue;
        reporter_("RAVUREVARE", "Two HID interfaces of one USB device look like a plate's: " + listed +
                                    " is used as the plate, " + node + " is not.");
    }
    lastError_ = kErrorSuccess;
    // lists_ takes the paths; the returned list handle serves enumeration until
    // SetupDiDestroyDeviceInfoList.
    return lists_.add(std::move(listing->nodes));
}

bool LinuxSystemCalls::SetupDiEnumDeviceInterfaces(DevInfoList list, const Guid& interfaceClassGuid,
                                                   std::uint32_t memberIndex, DeviceInterfaceData& interfaceData) {
    // InterfaceLists answers with a code, and the call succeeds only when that code is
    // kErrorSuccess.
    lastError_ = lists_.enumerate(list, interfaceClassGuid, memberIndex, interfaceData);
    return lastError_ == kErrorSuccess;
}

bool LinuxSystemCalls::SetupDiGetDeviceInterfaceDetailA(DevInfoList list, const DeviceInterfaceData& interfaceData,
                                                        std::uint8_t* detail, std::uint32_t detailSize,
                                                        std::uint32_t* requiredSize, DevInfoData*) {
    // The list is checked first, so an unknown list gives kErrorInvalidHandle and an unknown
    // member of a known list gives kErrorInvalidParameter.
    if (!lists_.contains(list)) return fail(kErrorInvalidHandle);
    const std::string* path = lists_.path(list, interfaceData);
    if (!path) return fail(kErrorInvalidParameter);
    lastError_ = fillInterfaceDetail(*path, detail, detailSize, requiredSize);
    return lastError_ == kErrorSuccess;
}

bool LinuxSystemCalls::SetupDiDestroyDeviceInfoList(DevInfoList list) {
    if (!lists_.remove(list)) return fail(kErrorInvalidHandle);
    lastError_ = kErrorSuccess;
    return true;
}

// The share mode and creation disposition are ignored. Only the overlapped flag changes how the
// handle is made.
Handle LinuxSystemCalls::CreateFileA(const std::string& fileName, std::uint32_t desiredAccess, std::uint32_t,
                                     std::uint32_t, std::uint32_t flagsAndAttributes) {
    File file;
    file.path = fileName;
    file.openFlags = openFlags(desiredAccess);
    file.identity = hidrawIdentity(udev_.get(), fileName);
    const bool overlapped = (flagsAndAttributes & kFileFlagOverlapped) != 0;
    if (!overlapped && file.identity) {
        // A plain handle on a node udev knows carries no reports: discovery's probe and a plate's
        // open state. Its node is opened only if the handle is used for a transfer, since the
        // first open of a hidraw device is not free: usbhid starts the device's input polling
        // and sleeps 50 ms, under a lock that every other open waits for.
        const int access = (desiredAccess & kGenericWrite) != 0 ? R_OK | W_OK : R_OK;
        // Checks the rights the handle asks for without opening: a read-only request checks R_OK
        // only.
        if (::access(fileName.c_str(), access) != 0) {
            const std::uint32_t code = errorCodeOf(errno);
            // Only denied access is reported here; other failures, such as a missing node, just
            // fail.
            if (code == kErrorAccessDenied) reportRefusedOpen(fileName, code, {});
            fail(code);
            return kInvalidHandle;
        }
    } else if (!openNode(file)) {
        // kErrorBusy comes from usbhid finding no bandwidth, so it is reported along with denied
        // access.
        if (lastError_ == kErrorAccessDenied || lastError_ == kErrorBusy) reportRefusedOpen(fileName, lastError_, {});
        return kInvalidHandle;
    }
    // Only an overlapped handle reaches this, and it has always been through openNode, so fd is
    // open here.
    if (overlapped && !takeForAcquisition(file)) {
        ::close(file.fd);
        return kInvalidHandle;
    }
    // Files and events share this pool; running out is reported as EMFILE's code.
    const std::optional<Handle> handle = handleNumbers_.take();
    if (!handle) {
        if (file.fd >= 0) ::close(file.fd);
        failWithErrno(EMFILE);
        return kInvalidHandle;
    }
    // std::map keeps the reference valid while later entries are added.
    File& added = files_[*handle] = std::move(file);
    // Overlapped handles carry the report traffic: their reports are taken in as they arrive.
    if (overlapped) drainedNode(added);
    lastError_ = kErrorSuccess;
    return *handle;
}

bool LinuxSystemCalls::takeForAcquisition(File& file) {
    // One program at a time.
    if (!takeExclusiveUse(file.fd)) {
        const std::uint32_t code = errorCodeOf(errno);
        reportRefusedOpen(file.path, code, code == kErrorSharingViolation ? exclusiveUser(file.fd) : std::string());
        return fail(code);
    }
    // Its reports as the device describes them; a device that is not a plate is not taken.
    file.layout = readReportLayout(file.fd);
    // A descriptor that cannot be read fails the open with that errno's code.
    if (!file.layout) return failWithErrno(errno);
    if (!isPlateLayout(*file.layout)) {
        reportRefusedOpen(file.path, kErrorNotSupported, {});
        return fail(kErrorNotSupported);
    }
    return true;
}

// 0 for an unknown handle or one never drained.
std::uint64_t LinuxSystemCalls::shortReports(Handle file) {
    File* open = openFile(file);
    if (!open || !open->drained) return 0;
    const std::lock_guard lock(pump_.mutex());
    return open->drained->shortReports;
}

bool LinuxSystemCalls::CloseHandle(Handle handle) {
    if (const auto it = files_.find(handle); it != files_.end()) {
        // The handle's pending transfers are dropped without being signalled, so a later
        // GetOverlappedResult on them gives kErrorInvalidParameter.
        std::erase_if(transfers_, [handle](const auto& entry) { return entry.second.file == handle; });
        // The node leaves the pump before it is closed.
        if (it->second.drained) pump_.remove(it->second.drained);
        closeNode(it->second);
        files_.erase(it);
    } else if (events_.erase(handle) == 0) {
        return fail(kErrorInvalidHandle);
    }
    handleNumbers_.release(handle);
    lastError_ = kErrorSuccess;
    return true;
}

// The name is ignored; every event is this backend's own, unnamed object.
Handle LinuxSystemCalls::CreateEventA(bool manualReset, bool initialState, const std::string&) {
    const std::optional<Handle> handle = handleNumbers_.take();
    if (!handle) {
        failWithErrno(EMFILE);
        return kInvalidHandle;
    }
    events_[*handle] = Event{manualReset, initialState};
    lastError_ = kErrorSuccess;
    return *handle;
}

bool LinuxSystemCalls::ResetEvent(Handle event) {
    const auto it = events_.find(event);
    if (it == events_.end()) return fail(kErrorInvalidHandle);
    it->second.signalled = false;
    lastError_ = kErrorSuccess;
    return true;
}

// The writer is made first, which opens a plain handle's node. The request is submitted under the
// pump's lock, which keeps the gone check and the queueing together.
bool LinuxSystemCalls::WriteFile(Handle handle, const std::uint8_t* buffer, std::uint32_t bytesToWrite,
                                 std::uint32_t* bytesWritten, Overlapped* overlapped) {
    File* file = openFile(handle);
    if (!file) return fail(kErrorInvalidHandle);
    NodeWriter* nodeWriter = writer(*file);
    if (!nodeWriter) return false;
    std::unique_lock lock(pump_.mutex());
    // hidraw refuses every write once the device is gone: no need to queue one.
    if (file->drained && file->drained->gone) return failWithErrno(ENODEV);
    // Byte 0 is the report ID, as on Windows; hidraw takes it the same way.
    auto request = nodeWriter->submit(buffer, bytesToWrite);
    // The core puts report ID 0 in front, as for a plate that numbers no reports; usbhid would
    // send that as an unnumbered report, which a plate with numbered reports does not take.
    if (file->layout && file->layout->numbered && !request->bytes.empty()) request->bytes[0] = file->layout->outputId;
    // An overlapped write always returns false with kErrorIoPending, even if the kernel has
    // already finished; settleLocked completes it later.
    if (overlapped) {
        Transfer& transfer = transfers_[overlapped] = Transfer{};
        transfer.file = handle;
        transfer.event = overlapped->event;
        transfer.size = bytesToWrite;
        transfer.write = std::move(request);
        return fail(kErrorIoPending);
    }
    // A synchronous write waits as long as the kernel does.
    while (request->state != WriteRequest::State::Done) pump_.waitForDelivery(lock, std::nullopt);
    if (request->errnum != 0) return failWithErrno(request->errnum);
    if (bytesWritten) *bytesWritten = request->written;
    lastError_ = kErrorSuccess;
    return true;
}

// A queued report completes even an overlapped read at once and signals its event. Without an
// overlapped the call waits for a report or a gone node, so only an overlapped read is left
// pending below.
bool LinuxSystemCalls::ReadFile(Handle handle, std::uint8_t* buffer, std::uint32_t bytesToRead,
                                std::uint32_t* bytesRead, Overlapped* overlapped) {
    File* file = openFile(handle);
    if (!file) return fail(kErrorInvalidHandle);
    DrainedNode* drained = drainedNode(*file);
    if (!drained) return false;
    DrainedNode& node = *drained;
    std::unique_lock lock(pump_.mutex());
    // A synchronous read waits for a report as long as the node lives.
    while (!overlapped && node.queue.empty() && !node.gone) pump_.waitForDelivery(lock, std::nullopt);
    if (!node.queue.empty()) {
        const auto copied = static_cast<std::uint32_t>(
            node.queue.pop(buffer, bytesToRead, overlapped ? &overlapped->arrivalMicros : nullptr));
        if (bytesRead) *bytesRead = copied;
        if (overlapped) signal(overlapped->event);
        lastError_ = kErrorSuccess;
        return true;
    }
    // A gone node with an empty queue fails with its errno's code, kErrorDeviceNotConnected for an
    // unplug.
    if (node.gone) return failWithErrno(node.errnum);
    // The buffer must stay valid until the transfer settles, because settleLocked copies into it
    // later.
    Transfer& transfer = transfers_[overlapped] = Transfer{};
    transfer.file = handle;
    transfer.event = overlapped->event;
    transfer.buffer = buffer;
    transfer.size = bytesToRead;
    return fail(kErrorIoPending);
}

// The lowest signalled index wins and an auto-reset event is consumed. With two signalled events
// the first is returned and the second stays signalled.
std::optional<std::uint32_t> LinuxSystemCalls::firstSignalled(std::uint32_t count, const Handle* objects) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // at cannot throw here, because WaitForMultipleObjects has checked every handle is an
        // event.
        Event& event = events_.at(objects[i]);
        if (!event.signalled) continue;
        if (!event.manualReset) event.signalled = false;
        return i;
    }
    return std::nullopt;
}

std::uint32_t LinuxSystemCalls::WaitForMultipleObjects(std::uint32_t count, const Handle* objects,
                                                       std::uint32_t milliseconds) {
    if (count == 0 || count > kMaxWaitObjects) {
        lastError_ = kErrorInvalidParameter;
        return kWaitFailed;
    }
    // A file handle is not waitable here, so it fails with kErrorInvalidHandle before any waiting.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (events_.find(objects[i]) == events_.end()) {
            lastError_ = kErrorInvalidHandle;
            return kWaitFailed;
        }
    }
    // A timeout of 0 gives a deadline of now: one settle pass, then kWaitTimeout if nothing is
    // signalled.
    InputPump::Deadline deadline;
    if (milliseconds != kInfinite)
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock lock(pump_.mutex());
    for (;;) {
        // Each pass settles transfers first, so an event signalled by a just-completed transfer is
        // found in the same pass.
        settleLocked();
        if (const auto index = firstSignalled(count, objects)) return kWaitObject0 + *index;
        if (deadline && std::chrono::steady_clock::now() >= *deadline) return kWaitTimeout;
        pump_.waitForDelivery(lock, deadline);
    }
}

std::uint32_t LinuxSystemCalls::WaitForSingleObject(Handle object, std::uint32_t milliseconds) {
    return WaitForMultipleObjects(1, &object, milliseconds);
}

// The file handle is ignored; the transfer is found by the Overlapped's address alone.
bool LinuxSystemCalls::GetOverlappedResult(Handle, Overlapped& overlapped, std::uint32_t& bytesTransferred,
                                           bool wait) {
    std::unique_lock lock(pump_.mutex());
    settleLocked();
    const auto it = transfers_.find(&overlapped);
    if (it == transfers_.end()) return fail(kErrorInvalidParameter);
    Transfer& transfer = it->second;
    while (wait && !transfer.done) {
        pump_.waitForDelivery(lock, std::nullopt);
        settleLocked();
    }
    if (!transfer.done) return fail(kErrorIoIncomplete);
    bytesTransferred = transfer.transferred;
    overlapped.arrivalMicros = transfer.arrivalMicros;
    const bool succeeded = transfer.succeeded;
    const std::uint32_t error = transfer.error;
    // The record is erased once reported, so a second query on the same Overlapped fails with
    // kErrorInvalidParameter.
    transfers_.erase(it);
    lastError_ = succeeded ? kErrorSuccess : error;
    return succeeded;
}

// Pending transfers of the handle end with kErrorOperationAborted and signal their events;
// completed ones keep their outcome for GetOverlappedResult.
bool LinuxSystemCalls::CancelIo(Handle handle) {
    if (!openFile(handle)) return fail(kErrorInvalidHandle);
    const std::lock_guard lock(pump_.mutex());
    // A report that is already queued completes its read: it is not lost to the cancel.
    settleLocked();
    // A write the kernel holds cannot be called back: it goes on, and its outcome is dropped.
    for (auto& [overlapped, transfer] : transfers_) {
        if (transfer.file != handle || transfer.done) continue;
        // A write transfer means the handle's writer exists, since WriteFile created it before
        // recording the transfer.
        if (transfer.write) openFile(handle)->writer->withdraw(*transfer.write);
        finish(transfer, false, kErrorOperationAborted);
    }
    lastError_ = kErrorSuccess;
    return true;
}

std::uint32_t LinuxSystemCalls::FormatMessageA(std::uint32_t, std::uint32_t messageId, std::uint32_t, char* buffer,
                                               std::uint32_t size) {
    // A code errorText does not know gives empty text to copy.
    return copyMessageText(errorText(messageId), buffer, size, lastError_);
}

void LinuxSystemCalls::Sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint32_t LinuxSystemCalls::timeGetTime() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds of the monotonic clock are cut to 32 bits, so the value wraps after about 49.7
    // days, as callers comparing differences expect.
    const auto millis = static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
    return static_cast<std::uint32_t>(millis);
}

int LinuxSystemCalls::MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t) {
    // With no reporter set the message is dropped, and the answer is still OK.
    if (reporter_) reporter_(caption, text);
    return kIdok;
}

double LinuxSystemCalls::Now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    // The UTC offset turns the UTC seconds into local seconds: one local day after the epoch gives
    // 25570.0.
    const double seconds = static_cast<double>(now.tv_sec + local.tm_gmtoff) + now.tv_nsec / 1e9;
    return kUnixEpochAsAutomationDate + seconds / 86400.0;
}

}  // namespace ravurevare::platform
