#pragma once
// The endpoints of a USB interface as sysfs lays them out: one directory `ep_XX` per endpoint
// (XX its address in hexadecimal) under the usb_interface's directory, holding the descriptor's
// fields as the kernel prints them (`bEndpointAddress` and `bInterval` in hexadecimal, `type`
// "Control", "Isoc", "Bulk" or "Interrupt", `direction` "in", "out" or "both", `interval` the
// polling period the kernel derived, "1ms" or "125us").

#include <optional>
#include <string>
#include <vector>

namespace ravurevare::platform {

struct UsbEndpoint {
    int address = 0;        // bEndpointAddress
    std::string type;       // "Interrupt", ...
    std::string direction;  // "in", "out", "both"
    int bInterval = 0;      // as the descriptor gives it
    std::string interval;   // the period the kernel polls it with ("1ms")

    bool interruptOut() const { return type == "Interrupt" && direction == "out"; }
    bool interruptIn() const { return type == "Interrupt" && direction == "in"; }
};

// The endpoints under `interfaceDirectory`, by address; empty when it has none or cannot be read.
std::vector<UsbEndpoint> readUsbEndpoints(const std::string& interfaceDirectory);

// The first endpoint that `wanted` accepts, if any.
template <typename Predicate>
std::optional<UsbEndpoint> findEndpoint(const std::vector<UsbEndpoint>& endpoints, Predicate wanted) {
    for (const UsbEndpoint& endpoint : endpoints)
        if (wanted(endpoint)) return endpoint;
    return std::nullopt;
}

}  // namespace ravurevare::platform
