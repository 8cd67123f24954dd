#include "support/hidraw_emulation/hidraw_testbed.h"

#include <link.h>
#include <sched.h>
#include <sys/mount.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ravurevare::platform::emulation {

namespace {

std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// The path of the loaded library whose name contains `name`; empty when none is loaded.
std::string loadedPath(const char* name) {
    struct Search {
        const char* name;
        std::string path;
    } search{name, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& wanted = *static_cast<Search*>(data);
            if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, wanted.name) == nullptr) return 0;
            wanted.path = info->dlpi_name;
            return 1;
        },
        &search);
    return search.path;
}

bool loaded(const char* name) { return !loadedPath(name).empty(); }

// A node opened with open() (openat only has its path redirected) hands every ioctl to the
// test bed's handler, whose default knows no hidraw request: this one has the ioctl run on the
// node itself, the emulated hidraw driver, as the kernel would. (Reads and writes that no
// handler takes run on the node anyway.)
gboolean runIoctlOnTheNode(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    int errnum = 0;
    const int result = umockdev_ioctl_client_execute(client, &errnum, nullptr);
    umockdev_ioctl_client_complete(client, result, errnum);
    return TRUE;
}

// udev's database of the devices it has processed; the test programs have one of their own.
constexpr const char* kUdevDatabase = "/run/udev/data/";

std::string udevDatabaseEntry(const std::string& number) { return std::string(kUdevDatabase) + "c247:" + number; }

// Gives the process a /run/udev of its own (a private mount namespace with a tmpfs there), so
// that the test bed can mark its devices as processed by udev, which umockdev leaves to the real
// /run. Needs the right to mount (root); without it the devices stay unprocessed.
void privateUdevDatabase() {
    if (::unshare(CLONE_NEWNS) != 0) {
        std::perror("no private /run/udev for the hidraw test bed (unshare)");
        return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        (std::filesystem::create_directories("/run/udev"), ::mount("tmpfs", "/run/udev", "tmpfs", 0, "mode=0755") != 0)) {
        std::perror("no private /run/udev for the hidraw test bed (mount)");
        return;
    }
    std::filesystem::create_directories(kUdevDatabase);
}

std::string taken(gchar* text) {
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

}  // namespace

HidrawTestbed::HidrawTestbed() {
    if (!loaded("/libumockdev-preload.so"))
        throw std::runtime_error("the hidraw test bed needs umockdev's preload library (runUnderUmockdev)");
    testbed_ = umockdev_testbed_new();
}

HidrawTestbed::~HidrawTestbed() {
    while (!usbDevices_.empty()) {
        const std::string node = usbDevices_.begin()->first;  // unplug() erases the key
        unplug(node);
    }
    g_object_unref(testbed_);
}

std::string HidrawTestbed::plug(int number, const UsbHidIdentity& identity, const std::string& nodeTarget,
                                const std::string& sameDeviceAs, int interfaceNumber) {
    const std::string n = std::to_string(number);
    const std::string node = "/dev/hidraw" + n;
    std::string usb = sameDeviceAs.empty() ? std::string() : usbDevices_.at(sameDeviceAs);
    if (usb.empty()) {
        usb = taken(umockdev_testbed_add_device(
            testbed_, "usb", ("usb1/1-" + n).c_str(), nullptr,
            "idVendor", hex4(identity.vendorId).c_str(), "idProduct", hex4(identity.productId).c_str(),
            "bcdDevice", hex4(identity.versionNumber).c_str(), nullptr,
            "DEVTYPE", "usb_device", nullptr));
    }
    const std::string port = usb.substr(usb.rfind('/') + 1);  // 1-N
    char interfaceText[4];
    std::snprintf(interfaceText, sizeof interfaceText, "%02x", interfaceNumber);
    const std::string usbInterface = taken(umockdev_testbed_add_device(
        testbed_, "usb", (port + ":1." + std::to_string(interfaceNumber)).c_str(), usb.c_str(),
        "bInterfaceNumber", interfaceText, "bInterfaceClass", "03", nullptr, "DEVTYPE", "usb_interface", nullptr));
    const std::string hidId = "0003:0000" + hex4(identity.vendorId) + ":0000" + hex4(identity.productId);
    const std::string hid = taken(umockdev_testbed_add_device(
        testbed_, "hid", ("0003:" + hex4(identity.vendorId) + ":" + hex4(identity.productId) + "." + n).c_str(),
        usbInterface.c_str(), nullptr, "HID_ID", hidId.c_str(), nullptr));
    const std::string hidraw = taken(umockdev_testbed_add_device(
        testbed_, "hidraw", ("hidraw/hidraw" + n).c_str(), hid.c_str(), "dev", ("247:" + n).c_str(), nullptr,
        "DEVNAME", node.c_str(), "MAJOR", "247", "MINOR", n.c_str(), nullptr));
    if (usb.empty() || usbInterface.empty() || hid.empty() || hidraw.empty())
        throw std::runtime_error("cannot add " + node + " to the test bed");

    const std::filesystem::path link = taken(umockdev_testbed_get_root_dir(testbed_)) + node;
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(nodeTarget, link);
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(runIoctlOnTheNode), nullptr);
    const bool attached = umockdev_testbed_attach_ioctl(testbed_, node.c_str(), handler, nullptr);
    g_object_unref(handler);  // the test bed holds it while attached
    if (!attached) throw std::runtime_error("cannot handle the ioctls of " + node);
    usbDevices_[node] = usb;
    interfaces_[node] = usbInterface;
    setEndpoints(node, {{0x81, 1}, {0x01, 1}});
    hidDevices_[node] = hid;
    hidrawDevices_[node] = hidraw;
    // Processed by udev: its rules have run (USEC_INITIALIZED).
    std::ofstream(udevDatabaseEntry(n)) << "I:1\n";
    umockdev_testbed_uevent(testbed_, hidraw.c_str(), "add");
    return node;
}

void HidrawTestbed::setReportDescriptor(const std::string& node, std::vector<std::uint8_t> descriptor) {
    umockdev_testbed_set_attribute_binary(testbed_, hidDevices_.at(node).c_str(), "report_descriptor",
                                          descriptor.data(), static_cast<gint>(descriptor.size()));
}

void HidrawTestbed::setEndpoints(const std::string& node, const std::vector<InterruptEndpoint>& endpoints) {
    // As drivers/usb/core/endpoint.c shows each endpoint: a directory per address.
    const std::filesystem::path interface = taken(umockdev_testbed_get_root_dir(testbed_)) + interfaces_.at(node);
    for (const auto& entry : std::filesystem::directory_iterator(interface))
        if (entry.path().filename().string().rfind("ep_", 0) == 0) std::filesystem::remove_all(entry.path());
    for (const InterruptEndpoint& endpoint : endpoints) {
        char address[4], interval[4];
        std::snprintf(address, sizeof address, "%02x", endpoint.address);
        std::snprintf(interval, sizeof interval, "%02x", endpoint.bInterval);
        const std::filesystem::path directory = interface / (std::string("ep_") + address);
        std::filesystem::create_directories(directory);
        std::ofstream(directory / "bEndpointAddress") << address << '\n';
        std::ofstream(directory / "bmAttributes") << "03\n";
        std::ofstream(directory / "bInterval") << interval << '\n';
        std::ofstream(directory / "type") << "Interrupt\n";
        std::ofstream(directory / "direction") << ((endpoint.address & 0x80) != 0 ? "in" : "out") << '\n';
        std::ofstream(directory / "interval") << static_cast<int>(endpoint.bInterval) << "ms\n";
    }
}

void HidrawTestbed::unplug(const std::string& node) {
    // Every interface of the USB device goes with it.
    const std::string usb = usbDevices_.at(node);
    std::vector<std::string> gone;
    for (const auto& [each, device] : usbDevices_)
        if (device == usb) gone.push_back(each);
    for (const std::string& each : gone) {
        umockdev_testbed_uevent(testbed_, hidrawDevices_.at(each).c_str(), "remove");
        std::filesystem::remove(udevDatabaseEntry(each.substr(each.find_last_not_of("0123456789") + 1)));
        umockdev_testbed_detach_ioctl(testbed_, each.c_str(), nullptr);
        std::filesystem::remove(taken(umockdev_testbed_get_root_dir(testbed_)) + each);
        usbDevices_.erase(each);
        interfaces_.erase(each);
        hidDevices_.erase(each);
        hidrawDevices_.erase(each);
    }
    umockdev_testbed_remove_device(testbed_, usb.c_str());
}

void runUnderUmockdev(char** argv) {
    if (loaded("/libumockdev-preload.so")) return;
    constexpr const char* kRunAgain = "RAVUREVARE_UNDER_UMOCKDEV";
    if (std::getenv(kRunAgain) != nullptr) {
        std::fputs("umockdev's preload library (libumockdev-preload.so.0) did not load\n", stderr);
        std::exit(1);
    }
    ::setenv(kRunAgain, "1", 1);
    privateUdevDatabase();
    std::string preload = loadedPath("/libasan.so");
    if (!preload.empty()) preload += ' ';
    preload += "libumockdev-preload.so.0";
    if (const char* earlier = std::getenv("LD_PRELOAD"); earlier != nullptr && *earlier != '\0')
        preload += std::string(" ") + earlier;
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    std::perror("cannot run again under umockdev's preload library");
    std::exit(1);
}

}  // namespace ravurevare::platform::emulation
