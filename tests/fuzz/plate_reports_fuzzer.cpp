// A plate object on a device that answers with fuzzed reports. The simulated plate keeps the
// timing of a real one; on their way to the driver its reports are passed on, replaced, changed
// in one byte, given another code or cut short, as the input says. The host opens the plate,
// starts runs, asks for single frames, status and memory, lets its messages run, unplugs the
// device; its handlers call back into the plate while it processes a report (commands during a
// run, stops, new runs, stalls) and may release the plate. No crash, no undefined behaviour, no
// leak, no run that hands over more samples than it asked for, and every call returns within
// its bound of virtual time.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "common/bounded_array.h"
#include "common/component_error.h"
#include "common/text.h"
#include "plate/acquisition_loop.h"
#include "plate/zel_hid_plate_device.h"
#include "support/changing_reports_stack.h"

namespace ravurevare {

// The collection tells a plate that its device has gone when the removal notification comes.
struct PlateDeviceTestAccess {
    static void DeviceRemoved(ZEL_HID_PlateDevice& plate) { plate.DeviceRemoved(); }
};

namespace {

using ravurevare::fuzz::require;

// Past this much virtual time the plate falls silent, which ends every run and command; a call
// that has not returned by then hangs.
constexpr services::Micros kSilenceAfter = services::millis(10 * 60 * 1000);
constexpr services::Micros kCallBound = services::millis(60 * 1000);

enum class Mutation : std::uint8_t { replace, flipByte, recode, cut, count };

struct Host;

class ReenteringHandlers : public PlateDeviceEvents {
public:
    explicit ReenteringHandlers(Host& host) : host_(host) {}

    std::int32_t requestedSamples = -1;

    void SampleIn(std::int32_t, Channels3, Volts3) override { act(); }
    void ForcesIn(std::int32_t, Forces3, Volts3) override { act(); }
    void TestDone(std::int32_t samples, const BoundedArray2D<float>&, const BoundedArray2D<float>&) override {
        if (requestedSamples > 0) require(samples <= requestedSamples);
        act();
    }
    void ZeroDone(std::int32_t samples, Statistics3, Statistics3, Statistics3) override {
        if (requestedSamples > 0) require(samples <= requestedSamples);
        act();
    }
    void BufferOverRun(std::int32_t) override { act(); }
    void DataClipped(std::int32_t) override { act(); }
    void ReadTimeout() override { act(); }
    void WriteTimeout() override { act(); }
    void Removal() override { act(); }
    void EncoderIn(std::int32_t) override { act(); }

private:
    void act();
    Host& host_;
};

struct Host : testing::ChangingReportsStack {
    explicit Host(FuzzedDataProvider& data) : input(data) {
        reports.setMutator([this](const std::string&, std::uint8_t* bytes, std::uint32_t& size, std::uint32_t capacity) {
            mutate(bytes, size, capacity);
        });
        sys.setReporter([](const std::string&, const std::string&) {});
        sim::PlateConfig config;
        config.noiseCounts = 50;
        path = bus.plugPlate(std::move(config), sim::DeviceOptions{.vendorId = 0x2B9F, .productId = 1}).options.path;
    }

    // Most reports pass unchanged (an input of zeros opens the plate as a good device would).
    void mutate(std::uint8_t* bytes, std::uint32_t& size, std::uint32_t capacity) {
        if (clock.now() > kSilenceAfter) {
            if (sim::Device* device = bus.find(path)) device->firmware->faults().silent = true;
        }
        if (input.remaining_bytes() == 0 || input.ConsumeIntegralInRange<int>(0, 3) != 0) return;
        switch (static_cast<Mutation>(input.ConsumeIntegralInRange<int>(0, static_cast<int>(Mutation::count) - 1))) {
            case Mutation::replace: {
                const auto replacement = input.ConsumeBytes<std::uint8_t>(capacity);
                std::copy(replacement.begin(), replacement.end(), bytes);
                size = static_cast<std::uint32_t>(replacement.size());
                break;
            }
            case Mutation::flipByte:
                if (size > 0) bytes[input.ConsumeIntegralInRange<std::uint32_t>(0, size - 1)] ^= input.ConsumeIntegral<std::uint8_t>();
                break;
            case Mutation::recode:
                if (size > 1) bytes[1] = input.ConsumeIntegralInRange<std::uint8_t>(0, 13);
                break;
            default:
                // What a short report leaves of the driver's buffer is what the driver put there.
                size = input.ConsumeIntegralInRange<std::uint32_t>(0, size);
                std::fill(bytes + size, bytes + capacity, std::uint8_t{0});
                break;
        }
    }

    // One call of the host's, bounded in virtual time.
    template <typename Call>
    void call(Call c) {
        const services::Micros started = clock.now();
        try {
            c();
        } catch (const ComponentError&) {
        }
        require(clock.now() - started <= kCallBound || started > kSilenceAfter);
    }

    // A run of a few samples, a single frame, a zeroing run: each ends by itself.
    void start(ZEL_HID_PlateDevice& p, ReenteringHandlers& h) {
        switch (input.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
                h.requestedSamples = input.ConsumeIntegralInRange<std::int32_t>(1, 30);
                p.Acquisition_start(h.requestedSamples, -1, input.ConsumeBool(), input.ConsumeBool(),
                                    input.ConsumeIntegralInRange<std::int32_t>(0, 20));
                break;
            case 1:
                h.requestedSamples = input.ConsumeIntegralInRange<std::int32_t>(1, 30);
                p.Acquire_Zero(h.requestedSamples, input.ConsumeBool(), 0);
                break;
            case 2:
                // A single frame asked for during a run is ignored; the run goes on.
                if (!p.get_AcquisitionON()) h.requestedSamples = 1;
                p.Acquire_Single(input.ConsumeBool(), input.ConsumeBool());
                break;
            default: p.Acquire_Encoder();
        }
    }

    // A command with a reply, or a record the host changes.
    void command(ZEL_HID_PlateDevice& p) {
        switch (input.ConsumeIntegralInRange<int>(0, 5)) {
            case 0: (void)p.get_Status_Temp_Act(); break;
            case 1: (void)p.CMD_GetUSBFrame(); break;
            case 2: {
                ByteArray memory;
                p.CMD_EEPROMRead(input.ConsumeIntegralInRange<std::int32_t>(0, 0x200),
                                 input.ConsumeIntegralInRange<std::int16_t>(0, 40), memory);
                break;
            }
            case 3: p.put_ZeroElem(input.ConsumeIntegralInRange<std::int32_t>(0, 2), input.ConsumeIntegral<std::int16_t>()); break;
            case 4: p.CMD_GetStatus(true, 0); break;
            default: p.put_AD_Frequency(input.ConsumeFloatingPointInRange<float>(1.0f, 1200.0f));
        }
    }

    FuzzedDataProvider& input;
    std::string path;
    ReenteringHandlers handlers{*this};
    std::shared_ptr<ZEL_HID_PlateDevice> plate;
    int reentries = 0;
};

void ReenteringHandlers::act() {
    // A handler's own calls raise events too: the depth stays bounded as a host's stack would.
    if (host_.input.remaining_bytes() == 0 || host_.reentries > 3) return;
    const std::shared_ptr<ZEL_HID_PlateDevice> plate = host_.plate;  // kept for this handler
    if (!plate) return;
    ++host_.reentries;
    host_.call([&] {
        switch (host_.input.ConsumeIntegralInRange<int>(0, 7)) {
            case 0: host_.command(*plate); break;
            case 1: plate->Acquisition_stop(); break;
            case 2: host_.start(*plate, *this); break;
            case 3: host_.reports.Sleep(host_.input.ConsumeIntegralInRange<std::uint32_t>(0, 1500)); break;
            case 4: host_.plate.reset(); break;
            case 5: host_.loop.doEvents(); break;
            default: break;
        }
    });
    --host_.reentries;
}

void runHost(Host& host) {
    host.plate = std::make_shared<ZEL_HID_PlateDevice>(PlateEnvironment{host.reports, host.loop, host.acquisitions});
    host.plate->advise(&host.handlers);
    // The host holds its own reference for the length of each of its calls, as a caller through
    // an interface pointer does: a handler may release the plate, not the frame it runs in.
    {
        const std::shared_ptr<ZEL_HID_PlateDevice> plate = host.plate;
        host.call([&] { plate->put_DevicePathName(text::widen(host.path)); });
    }
    for (int step = 0; step < 12 && host.input.remaining_bytes() > 0; ++step) {
        const std::shared_ptr<ZEL_HID_PlateDevice> plate = host.plate;
        if (!plate) return;
        host.call([&] {
            switch (host.input.ConsumeIntegralInRange<int>(0, 5)) {
                case 0: host.start(*plate, host.handlers); break;
                case 1: host.command(*plate); break;
                case 2: plate->Acquisition_stop(); break;
                case 3:
                    // The plate alone learns of it only from whoever gets the notification:
                    // without it, a run waits for a device that is gone, retrying for ever.
                    host.bus.unplug(host.path);
                    host.loop.post([&host] {
                        if (const std::shared_ptr<ZEL_HID_PlateDevice> p = host.plate) PlateDeviceTestAccess::DeviceRemoved(*p);
                    });
                    break;
                case 4: plate->put_DevicePathName(true, text::widen(host.path)); break;
                default: break;
            }
            host.loop.runFor(services::millis(host.input.ConsumeIntegralInRange<int>(0, 2000)));
        });
    }
    host.call([&] { host.loop.runFor(services::millis(5000)); });
}

}  // namespace
}  // namespace ravurevare

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    ravurevare::Host host(input);
    ravurevare::runHost(host);
    if (host.plate) host.plate->unadvise(&host.handlers);
    return 0;
}
