#pragma once
// Files that behave as hidraw device nodes, served by a FUSE file system in this process, with
// devices of the simulated bus behind them. It stands in for the kernel's hidraw driver where
// there is no USB HID device (and no /dev/uhid) to test against:
//  - the first open of a node returns after usbhid's 50 ms, and opens wait for each other, as
//    they wait for hidraw's global lock; reports sent before the open returned are not queued;
//  - each open file has the kernel's ring of 64 input reports, of which 63 are used: the newest
//    report is dropped when they are full; a read returns one report at the length it was sent
//    (with its ID byte only when the device numbers its reports), cut to the reader's buffer,
//    or EAGAIN when none is queued;
//  - HIDIOCGRDESCSIZE and HIDIOCGRDESC give the device's report descriptor (NodeFormat);
//  - poll() reports POLLIN while reports are queued, POLLOUT always;
//  - a write sends the report after its ID byte to the device, and returns as usbhid's does:
//    after about a USB frame when the plate takes the report, after 5 s with ETIMEDOUT when it
//    does not; a node's writes go out one after another, in order;
//  - HIDIOCGRAWINFO gives bus, vendor and product;
//  - a node whose device has been unplugged still gives the reports queued before, then fails
//    reads with EIO, writes and ioctls with ENODEV
//    (a write under way with ESHUTDOWN), and polls with POLLERR | POLLHUP; a node can be made
//    to refuse opens (EACCES, EBUSY).
// Once per millisecond (a USB frame, on the real clock) the file system's thread answers the
// writes that are due and moves the reports the firmware has sent by then into the open files'
// queues. Where that thread comes late, what the plates sent meanwhile waits in the plate, as it
// would on a bus whose host controller polls on time, and fills a queue without overflowing it
// in one go: only a queue its reader left full since the last frame loses reports.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_bus.h"

struct fuse_session;
struct fuse_pollhandle;

namespace ravurevare::platform::emulation {

// How a node's device describes and sends its reports.
struct NodeFormat {
    std::uint8_t reportId = 0;       // the plate numbers its reports with this ID (0: it does not)
    std::size_t inputLength = 16;    // data bytes of each input report it sends (a plate's: 16)
    bool plateDescriptor = true;     // false: the descriptor is a keyboard's
};

// The report descriptor of a device with this format (HIDIOCGRDESC, and report_descriptor in sysfs).
std::vector<std::uint8_t> reportDescriptorOf(const NodeFormat& format);

class EmulatedHidrawFs {
public:
    static constexpr std::size_t kKernelQueue = 64;

    // Mounts the file system on a new directory under /tmp and starts serving it.
    EmulatedHidrawFs();
    ~EmulatedHidrawFs();
    EmulatedHidrawFs(const EmulatedHidrawFs&) = delete;
    EmulatedHidrawFs& operator=(const EmulatedHidrawFs&) = delete;

    // Serves `device` (which must outlive the file system) as the file `name`; returns its path.
    std::string addNode(const std::string& name, sim::Device& device);
    // The device is gone: its open files fail as a removed hidraw node's do, and the name no
    // longer exists.
    void unplugNode(const std::string& name);
    // Opens of the node fail with `errnum` (EACCES: no access; EBUSY: usbhid found no USB
    // bandwidth for the device; 0: they succeed again).
    void refuseOpens(const std::string& name, int errnum);
    // From now on the node's device describes and sends its reports so.
    void setFormat(const std::string& name, const NodeFormat& format);
    // Opens of the node so far, refused ones included.
    int opens(const std::string& name);
    // Writes to the node that the emulated kernel holds (not yet answered).
    std::size_t heldWrites(const std::string& name);
    // Reports the open files of the node dropped because their queue was full.
    std::uint64_t kernelDrops(const std::string& name);

    // Runs `change` with the devices' firmware to itself (the file system's thread takes the
    // take the same lock).
    void withDevices(const std::function<void()>& change);
    // Microseconds on the firmware's clock.
    sim::Micros now() const;
    // The file of the node `name` in this file system (what /dev/hidrawN leads to).
    std::string pathOf(const std::string& name) const { return mountPoint_ + "/" + name; }
    // Called, on the file system's thread, for every report moved into a node's open files (with
    // the node's index, in the order the nodes were added), just before their readers are woken:
    // a benchmark takes the report's arrival there. Set it while no node is open.
    using DeliveryObserver = std::function<void(std::size_t node, const sim::Report& report)>;
    void observeDeliveries(DeliveryObserver observer);
    // CPU time of the file system's thread so far: the emulated kernel's share of the process.
    std::chrono::nanoseconds threadCpuTime();

private:
    struct Node;
    struct OpenFile;
    struct HeldOpen;
    friend struct FsOperations;

    Node* findNode(const std::string& name);
    void serve();
    void finishOpens();
    void finishWrites();
    void deliverReports();
    static void answerHeldWrites(Node& node, int errnum);
    static void notify(OpenFile& file);

    std::string mountPoint_;
    fuse_session* session_ = nullptr;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Node>> nodes_;  // inode = index + 2
    std::list<OpenFile> openFiles_;
    std::chrono::steady_clock::time_point start_;
    int usbFrames_ = -1;  // a timer that expires every USB frame
    std::set<std::uint64_t> openRequests_;  // opens not answered yet, on the file system's thread
    std::list<HeldOpen> heldOpens_;  // in the order the kernel's lock lets them through
    DeliveryObserver deliveryObserver_;
    std::thread thread_;
};

}  // namespace ravurevare::platform::emulation
