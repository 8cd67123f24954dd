/*
 * Builds each test's world on one virtual clock: a simulated bus, simulated system calls over it,
 * a message loop and an acquisition loop, all shared by the plate objects made here. The bus
 * observer copies every report crossing it into traffic, and the system's reporter collects
 * message-box texts into boxes. EventLog turns each plate event into one line of text in the order
 * raised. Tests plug a plate to get its path, make a plate object advised to the log, and open it
 * by setting its path. They then read commandsSent or reportsSent, clearing traffic between
 * phases. PlateDeviceTestAccess forwards to private members, so tests can feed frames and tick
 * timers directly.
 */
#pragma once
// A plate object on a simulated plate, on the virtual clock: the bus, the simulated system, the
// host's message loop, the events the plate raised and the reports that crossed the bus.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/sim/sim_system_calls.h"
#include "plate/acquisition_loop.h"
#include "plate/zel_hid_plate_device.h"
#include "services/clocked_message_loop.h"
#include "sim/sim_bus.h"

namespace ravurevare {

// Reaches the component-internal members, as the plates collection does.
struct PlateDeviceTestAccess {
    static void DeviceRemoved(ZEL_HID_PlateDevice& plate) { plate.DeviceRemoved(); }
    static const PlateReportReader& reader(const ZEL_HID_PlateDevice& plate) { return plate.reader_; }
    static void stamp(ZEL_HID_PlateDevice& plate, std::int32_t devType, std::int32_t vid, std::int32_t pid,
                      std::int32_t rid) {
        plate.put_DevType(devType);
        plate.put_VID(vid);
        plate.put_PID(pid);
        plate.put_RID(rid);
    }

    // Memory records.
    static void CMD_GetSerialNumber(ZEL_HID_PlateDevice& plate) { plate.CMD_GetSerialNumber(); }
    static void CMD_GetCalibMat(ZEL_HID_PlateDevice& plate) { plate.CMD_GetCalibMat(); }
    static void CMD_GetCalibMatElem(ZEL_HID_PlateDevice& plate, std::int32_t Row, std::int32_t Col) {
        plate.CMD_GetCalibMatElem(Row, Col);
    }
    static bool CMD_GetZeroElem(ZEL_HID_PlateDevice& plate, std::int32_t ch, bool Default) {
        return plate.CMD_GetZeroElem(ch, Default);
    }
    static void CMD_SetSerialNumber(ZEL_HID_PlateDevice& plate, const std::u16string& value) {
        plate.CMD_SetSerialNumber(value);
    }
    static void CMD_SetCalibMatElem(ZEL_HID_PlateDevice& plate, std::int16_t Row, std::int16_t Col, float value) {
        plate.CMD_SetCalibMatElem(Row, Col, value);
    }
    static void CMD_SetZeroElem(ZEL_HID_PlateDevice& plate, std::int32_t value, std::int32_t ch, bool Default) {
        plate.CMD_SetZeroElem(value, ch, Default);
    }
    static void CMD_SetZero(ZEL_HID_PlateDevice& plate, const BoundedArray<std::int32_t>& values, bool Default) {
        plate.CMD_SetZero(values, Default);
    }
    static void CMD_SetADParams(ZEL_HID_PlateDevice& plate, const ByteArray& record, bool Default) {
        plate.CMD_SetADParams(record, Default);
    }

    // Acquisition and frames.
    static void ProcessFrame(ZEL_HID_PlateDevice& plate, const std::array<std::uint8_t, 17>& frame) {
        plate.ProcessFrame(frame);
    }
    // Dereferences the timer pointer, so the object must already have created its polling timer.
    static const services::Timer& pollingTimer(const ZEL_HID_PlateDevice& plate) { return *plate.prv_objTimer; }
    static void keepAliveTick(ZEL_HID_PlateDevice& plate) { plate.prv_objKeepAliveTimer_Tick(); }
};

namespace testing {

// Every event as one line of text, in the order raised: "WriteTimeout", "SampleIn 3", ...
class EventLog : public PlateDeviceEvents {
public:
    // Tests compare whole sequences of these lines or count exact matches.
    std::vector<std::string> events;
    void EncoderIn(std::int32_t count) override { add("EncoderIn " + std::to_string(count)); }
    void SampleIn(std::int32_t sample, Channels3, Volts3) override { add("SampleIn " + std::to_string(sample)); }
    void ForcesIn(std::int32_t sample, Forces3, Volts3) override { add("ForcesIn " + std::to_string(sample)); }
    void ZeroDone(std::int32_t samples, Statistics3, Statistics3, Statistics3) override {
        add("ZeroDone " + std::to_string(samples));
    }
    void TestDone(std::int32_t samples, const BoundedArray2D<float>&, const BoundedArray2D<float>&) override {
        add("TestDone " + std::to_string(samples));
    }
    void BufferOverRun(std::int32_t samples) override { add("BufferOverRun " + std::to_string(samples)); }
    void DataClipped(std::int32_t samples) override { add("DataClipped " + std::to_string(samples)); }
    void ReadTimeout() override { add("ReadTimeout"); }
    void WriteTimeout() override { add("WriteTimeout"); }
    void Removal() override { add("Removal"); }

    // Only exact matches count, so "ZeroDone 10" is not counted when asking for "ZeroDone 100".
    int count(const std::string& event) const {
        int n = 0;
        for (const auto& e : events) n += (e == event);
        return n;
    }
    void clear() { events.clear(); }

private:
    void add(std::string event) { events.push_back(std::move(event)); }
};

// One report crossing the bus: its virtual time, direction, device path and a copy of its bytes.
struct Traffic {
    sim::Micros when;
    sim::Direction direction;
    std::string path;
    std::vector<std::uint8_t> bytes;
};

class PlateFixture : public ::testing::Test {
protected:
    // The hooks are set in the constructor, so every report from the first plug on lands in
    // traffic and every message-box text lands in boxes.
    PlateFixture() {
        bus.setObserver([this](sim::Micros when, sim::Direction direction, const std::string& path,
                               const std::uint8_t* bytes, std::size_t size) {
            traffic.push_back({when, direction, path, {bytes, bytes + size}});
        });
        sys.setReporter([this](const std::string&, const std::string& text) { boxes.push_back(text); });
    }

    // Plugs a plate in (vendor 0x2B9F, product 1) and returns its path.
    std::string plug(sim::PlateConfig config = {}, sim::DeviceOptions options = {}) {
        // The ids are forced whatever the options say, so every plugged plate has this vendor and
        // product.
        options.vendorId = 0x2B9F;
        options.productId = 1;
        return bus.plugPlate(std::move(config), std::move(options)).options.path;
    }

    // Returns the simulated firmware behind a plugged path, used to inject faults and inspect
    // memory. The path must already have been plugged.
    sim::PlateFirmware& firmware(const std::string& path) { return *bus.device(path).firmware; }

    // A new plate object with the event log advised.
    std::unique_ptr<ZEL_HID_PlateDevice> makePlate() {
        // Every plate shares the fixture's system calls and loops, so the virtual clock and the
        // traffic observer cover all of them.
        auto plate = std::make_unique<ZEL_HID_PlateDevice>(PlateEnvironment{sys, loop, acquisitions});
        plate->advise(&log);
        return plate;
    }

    // A plate object opened and initialised on a newly plugged plate.
    std::unique_ptr<ZEL_HID_PlateDevice> openPlate(sim::PlateConfig config = {}, sim::DeviceOptions options = {}) {
        const std::string path = plug(std::move(config), std::move(options));
        auto plate = makePlate();
        // Setting the path opens and initialises the plate. Its initialisation traffic and events
        // stay recorded unless the caller clears them.
        plate->put_DevicePathName(text::widen(path));
        return plate;
    }

    // Command codes (byte 1) of the reports written to the plates since the last clear.
    std::vector<int> commandsSent() const {
        std::vector<int> codes;
        for (const auto& t : traffic)
            if (t.direction == sim::Direction::ToPlate && t.bytes.size() > 1) codes.push_back(t.bytes[1]);
        return codes;
    }
    // The output reports written, whole.
    std::vector<std::vector<std::uint8_t>> reportsSent() const {
        std::vector<std::vector<std::uint8_t>> reports;
        for (const auto& t : traffic)
            if (t.direction == sim::Direction::ToPlate) reports.push_back(t.bytes);
        return reports;
    }
    void clearTraffic() { traffic.clear(); }

    // Members are built in declaration order: the system calls need the bus and clock, the loop
    // needs the clock, and the acquisition loop needs both.
    services::VirtualClock clock;
    sim::SimBus bus;
    platform::SimSystemCalls sys{bus, clock};
    services::ClockedMessageLoop loop{clock};
    AcquisitionLoop acquisitions{sys, loop};
    EventLog log;
    std::vector<Traffic> traffic;
    std::vector<std::string> boxes;
};

}  // namespace testing
}  // namespace ravurevare
