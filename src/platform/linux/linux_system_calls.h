#pragma once
// The seam's backend on Linux: hidraw devices found through udev.
//  - The interface walk lists the hidraw nodes (/dev/hidrawN) that udev has initialised, in the
//    order of their numbers, one per USB device with a plate's interface (hidraw_devices.h). A
//    plain handle on such a node (discovery's probe, a plate's open
//    state) does not open it until it is used for a transfer: HidD_GetAttributes answers from
//    udev (the HID device's HID_ID, the USB device's bcdDevice), so that only the plates' nodes
//    are opened, each once, by the handle that carries their reports.
//  - Every handle is a non-blocking descriptor on the node. The reports of a handle opened for
//    overlapped I/O are read as they arrive into a queue of the depth HidD_SetNumInputBuffers
//    asks for (up to 4096; 64 at first): by the host's thread while it waits in this backend,
//    by the backend's I/O thread while it is away (InputPump); a plain handle is drained the
//    same way from its first read on.
//  - Overlapped reads complete, and events are signalled, on the calling thread: a read takes
//    the oldest queued report at once, or completes when a wait or a result query finds one.
//  - Writes go to the node's own writer thread (NodeWriter): WriteFile returns pending and the
//    write completes when the kernel has sent the report, so the kernel's 5 s wait on a plate
//    that takes no report never holds the caller, and the transport's timeout holds. A write
//    the kernel still holds when its transfer is cancelled goes on; the node's later writes
//    wait behind it, and closing the node is left to the writer until it has returned.
//  - Events are the backend's own objects; a wait reads the nodes until a report, a gone node
//    or a returned write settles a transfer.
//  - Errors are the seam's codes, as the kernel means its errnos (linux_errors.h); a node that
//    has gone away fails its transfers with kErrorDeviceNotConnected.
//  - The overlapped handle takes the node for this program alone (exclusive_use.h), and reads its
//    report descriptor: numbered reports keep the ID hidraw gives them, unnumbered ones get the
//    ID 0 in front (the Windows layout); a short input report is padded with zeros and its
//    transfer says how many bytes came. A node whose descriptor is not a plate's is refused.
// Every call runs on the host's thread, one at a time; the I/O and writer threads only move bytes.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/backend_measures.h"
#include "platform/interface_lists.h"
#include "platform/linux/handle_numbers.h"
#include "platform/linux/hidraw_devices.h"
#include "platform/linux/input_pump.h"
#include "platform/linux/node_writer.h"
#include "platform/linux/udev_objects.h"
#include "platform/system_calls.h"

namespace ravurevare::platform {

struct LinuxSystemOptions {
    // A node of this USB vendor that may not be opened (no access, no USB bandwidth, in use by
    // another program) is reported once per path and cause through the reporter, with what to
    // do about it (0: none is reported).
    std::uint16_t reportDeniedVendor = 0;
    // The deepest input queue HidD_SetNumInputBuffers accepts.
    std::uint32_t maxInputBuffers = 4096;
};

class LinuxSystemCalls final : public SystemCalls, public BackendMeasures {
public:
    // Receives what a message box would show.
    using Reporter = std::function<void(const std::string& caption, const std::string& text)>;

    static constexpr std::uint32_t kDefaultInputBuffers = 64;  // as the kernel keeps

    explicit LinuxSystemCalls(LinuxSystemOptions options = {});
    ~LinuxSystemCalls() override;
    LinuxSystemCalls(const LinuxSystemCalls&) = delete;
    LinuxSystemCalls& operator=(const LinuxSystemCalls&) = delete;

    void setReporter(Reporter reporter) { reporter_ = std::move(reporter); }

    // Reports a handle's queue dropped to make room for newer ones (0 for an unknown handle).
    std::uint64_t droppedReports(Handle file);
    // Input reports of a handle that came shorter than its descriptor says (padded with zeros).
    std::uint64_t shortReports(Handle file);
    std::chrono::nanoseconds ioThreadCpuTime() override { return pump_.threadCpuTime(); }
    void observeWrites(WriteObserver observer) override;

    Guid HidD_GetHidGuid() override;
    bool HidD_GetAttributes(Handle device, HidAttributes& attributes) override;
    bool HidD_GetNumInputBuffers(Handle device, std::uint32_t& numberBuffers) override;
    bool HidD_SetNumInputBuffers(Handle device, std::uint32_t numberBuffers) override;
    DevInfoList SetupDiGetClassDevsA(const Guid& classGuid, std::uint32_t flags) override;
    bool SetupDiEnumDeviceInterfaces(DevInfoList list, const Guid& interfaceClassGuid, std::uint32_t memberIndex,
                                     DeviceInterfaceData& interfaceData) override;
    bool SetupDiGetDeviceInterfaceDetailA(DevInfoList list, const DeviceInterfaceData& interfaceData,
                                          std::uint8_t* detail, std::uint32_t detailSize,
                                          std::uint32_t* requiredSize, DevInfoData* deviceInfo) override;
    bool SetupDiDestroyDeviceInfoList(DevInfoList list) override;
    Handle CreateFileA(const std::string& fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                       std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) override;
    bool CloseHandle(Handle handle) override;
    Handle CreateEventA(bool manualReset, bool initialState, const std::string& name) override;
    bool ResetEvent(Handle event) override;
    bool WriteFile(Handle file, const std::uint8_t* buffer, std::uint32_t bytesToWrite,
                   std::uint32_t* bytesWritten, Overlapped* overlapped) override;
    bool ReadFile(Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesRead,
                  Overlapped* overlapped) override;
    std::uint32_t WaitForSingleObject(Handle object, std::uint32_t milliseconds) override;
    std::uint32_t WaitForMultipleObjects(std::uint32_t count, const Handle* objects,
                                         std::uint32_t milliseconds) override;
    bool GetOverlappedResult(Handle file, Overlapped& overlapped, std::uint32_t& bytesTransferred,
                             bool wait) override;
    bool CancelIo(Handle file) override;
    std::uint32_t FormatMessageA(std::uint32_t flags, std::uint32_t messageId, std::uint32_t languageId,
                                 char* buffer, std::uint32_t size) override;
    std::uint32_t GetLastError() override { return lastError_; }
    void Sleep(std::uint32_t milliseconds) override;
    std::uint32_t timeGetTime() override;
    int MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t type) override;
    double Now() override;

private:
    struct File {
        int fd = -1;  // -1 until the node is opened
        std::string path;
        int openFlags = 0;
        std::optional<HidrawIdentity> identity;  // what udev knows of the node
        std::optional<ReportLayout> layout;      // from its report descriptor, once read
        std::uint32_t inputBuffers = kDefaultInputBuffers;
        std::shared_ptr<DrainedNode> drained;  // null until the node is drained
        std::unique_ptr<NodeWriter> writer;    // null until the first write; then owns the fd
    };
    struct Event {
        bool manualReset = true;
        bool signalled = false;
    };
    struct Transfer {
        Handle file = kInvalidHandle;
        Handle event = 0;
        std::uint8_t* buffer = nullptr;
        std::uint32_t size = 0;
        bool done = false;
        bool succeeded = false;
        std::uint32_t transferred = 0;
        std::uint32_t error = 0;
        std::int64_t arrivalMicros = -1;
        std::shared_ptr<WriteRequest> write;  // null for a read
    };

    bool fail(std::uint32_t error);
    bool failWithErrno(int errnum);
    File* openFile(Handle file);
    // Takes an overlapped handle's node for the plate's acquisition: this program's alone, and
    // only a plate's; false with the last error (and a reported line) otherwise.
    bool takeForAcquisition(File& file);
    // Opens the handle's node unless it is open; false (with the last error) when it cannot be.
    bool openNode(File& file);
    // Null (with the last error) when the node cannot be opened.
    DrainedNode* drainedNode(File& file);
    NodeWriter* writer(File& file);
    // Closes the node now, or, while the kernel holds one of its writes, once that has returned.
    void closeNode(File& file);
    void reportRefusedOpen(const std::string& path, std::uint32_t code, const std::string& holder);
    void signal(Handle event);
    // With the pump's lock held: completes the pending reads that have a report or whose node
    // has gone.
    void settleLocked();
    void finish(Transfer& transfer, bool succeeded, std::uint32_t error);
    std::optional<std::uint32_t> firstSignalled(std::uint32_t count, const Handle* objects);

    LinuxSystemOptions options_;
    Reporter reporter_;
    UdevContext udev_;
    InputPump pump_;
    InterfaceLists lists_;
    std::map<Handle, File> files_;
    std::map<Handle, Event> events_;
    std::map<const Overlapped*, Transfer> transfers_;
    // Writers of closed nodes whose last write the kernel still held; each closes its node.
    std::vector<std::unique_ptr<NodeWriter>> retiredWriters_;
    WriteObserver writeObserver_;  // guarded by the pump's lock
    std::set<std::pair<std::string, std::uint32_t>> refusalsReported_;
    std::set<std::string> secondInterfacesReported_;
    HandleNumbers handleNumbers_;
    std::uint32_t lastError_ = 0;
};

}  // namespace ravurevare::platform
