#pragma once
// A lighter stand-in for hidraw nodes than the FUSE emulation: opening one of its paths gives
// one end of a SOCK_SEQPACKET socket pair, which a reader cannot tell from a hidraw node at the
// level of the system calls it makes on it (one report per read, cut to the reader's buffer;
// poll and epoll; EAGAIN when empty on a non-blocking descriptor; a write is one output report;
// HIDIOCGRDESCSIZE, HIDIOCGRDESC and HIDIOCGRAWINFO answered as the kernel would). The other end
// is played by one thread standing in for the kernel and the plates: once per USB frame (1 ms,
// timerfd) it hands the reports written since to the plates' simulated firmware and sends each
// plate's due reports into its node. A node holds as many reports as its socket buffer (about
// 200 here); a report that finds it full is lost, the newest, as in the kernel's queue of 64.
//
// The program's own open, openat and ioctl are wrapped at link time (-Wl,--wrap, the benchmark
// only; hidapi is linked statically there so that its calls are wrapped too): a path of the
// stand-in opens a socket, anything else goes on to the C library (and, under umockdev's
// preload library, to umockdev). udev still learns of the plates from the FUSE emulation's
// test bed at the same paths, whose own plates stay idle.
//
// There is no CUSE here (no /dev/cuse on this machine), which would give a character device
// served from user space: the socket pair is the lightest node a user-space kernel can offer.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reader_tally.h"
#include "sim/sim_bus.h"

namespace ravurevare::bench {

class SocketNodes {
public:
    // One simulated plate behind each path (paths that udev knows as the plates' nodes).
    explicit SocketNodes(std::vector<std::string> paths);
    ~SocketNodes();
    SocketNodes(const SocketNodes&) = delete;
    SocketNodes& operator=(const SocketNodes&) = delete;

    // Every data frame sent into node i is recorded there as it goes (null: none).
    void logArrivals(ArrivalLog* arrivals);
    // CPU time of the thread that plays the kernel and the plates.
    std::chrono::nanoseconds threadCpuTime();

    // What the wrapped calls ask: a descriptor for the path (kNotOurs for a path not of the
    // stand-in), and the answer to an ioctl on one of its descriptors (kNotOurs for another).
    static constexpr int kNotOurs = -2;
    static SocketNodes* active();
    int open(const char* path, int flags);
    int ioctl(int fd, unsigned long request, void* argument);

private:
    struct Node;
    void serve();
    void frame();

    std::vector<std::unique_ptr<Node>> nodes_;
    sim::SimBus bus_;
    std::mutex mutex_;
    ArrivalLog* arrivals_ = nullptr;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    int usbFrames_ = -1;
    int stop_ = -1;  // an eventfd that ends the thread
    std::thread thread_;
};

}  // namespace ravurevare::bench
