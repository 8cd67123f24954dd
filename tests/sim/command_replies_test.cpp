// Each command that has an answer, sent to a plate of known contents, and the exact report that
// comes back; each write, followed by the read that shows what it stored.

#include <gtest/gtest.h>

#include "plate_driver.h"
#include "sim/load_model.h"

namespace ravurevare::sim {
namespace {

// Every reply is expected this long after its request unless a row overrides it, and the same
// value goes into replyLatency, so the table and the plate agree on it.
constexpr Micros kLatency = 1000;
// At 10 s the USB frame counter, started at 2040, reads (2040 + 10000) mod 2048 = 1800.
constexpr Micros kRequestTime = 10'000'000;

PlateConfig knownPlate(std::uint8_t firmwareMajor) {
    PlateConfig config;
    config.firmwareMajor = firmwareMajor;
    config.firmwareMinor = firmwareMajor >= 2 ? 1 : 7;
    config.serialNumber = u"PLT42";
    config.zero = {10, -20, 30, -5};
    config.zeroDefault = {1, 2, -1, 4};
    config.adParams = {255, 16, 0x34, 0x0C};  // 5 V, 100 Hz
    config.adParamsDefault = {128, 8, 0x10, 0x27};
    config.lastCalibrationDate = 45000.5;
    config.lastCalibrationOperator = u"ABC";
    config.lastInspectionDate = 45100.25;
    config.lastInspectionOperator = u"XYZ";
    config.usbFrameAtStart = 2040;
    config.replyLatency = kLatency;
    // Read back little-endian as 34 12 by the encoder reply, and unchanged after an encoder
    // command whose flag byte is 0.
    config.encoderCount = 0x1234;
    // Through the default calibration and 5 V: 0.5, -0.25 and 0.75 V, that is 838861, -419430
    // and 1258291 counts.
    config.load = constantLoad({100.0, -50.0, 300.0});
    return config;
}

// One row: the setup reports sent before the request, the request sent at `at`, and the single
// reply expected exactly `delay` later; the defaults give firmware 2.1, a 1 ms latency and a
// request at 10 s.
struct Exchange {
    const char* name;
    std::vector<const char*> setup;  // sent from time 0 on, one millisecond apart
    const char* request;
    const char* reply;  // nullptr: the plate sends nothing
    Micros delay = kLatency;
    std::uint8_t firmwareMajor = 2;
    // Ten seconds leaves room for every setup list, sent from 0 at 1 ms spacing, to finish and be
    // answered before the request.
    Micros at = kRequestTime;
};

// Worked timing: at 10 s the counter reads 1800, so the start frame 26 07, that is 1830, comes 30
// frames later, hence a delay of 30 ms; a single acquisition is answered one 100 Hz conversion
// later, 10 ms. The usb frame reply 08 07 is 1800, the counter at the request rather than at the
// reply a millisecond later. Rows with a null reply check only that the plate stays silent.
const Exchange kExchanges[] = {
    // Reads.
    {"usb frame", {}, "00 06", "00 02 08 07"},
    {"firmware version", {}, "00 07", "00 03 02 01"},
    {"firmware version 1.x", {}, "00 07", "00 03 01 07", kLatency, 1},
    {"eeprom chunk", {}, "00 08 00 00", "00 04 00 00 02 01 FF FF FF FF FF FF FF FF FF FF FF"},
    {"serial number", {}, "00 0A", "00 05 50 00 4C 00 54 00 34 00 32 00"},
    {"calibration element", {}, "00 0B 0A", "00 06 0A 00 00 FA 44"},
    {"zero element", {}, "00 0C 01 02", "00 07 01 02 FF FF FF FF"},
    {"packed zero set 1.x", {}, "00 0C 00", "00 07 00 0A 00 00 EC FF FF 1E 00 00 FB FF FF",
     kLatency, 1},
    {"converter record", {}, "00 0D 01", "00 08 01 80 08 10 27"},
    {"single acquisition: one frame a conversion later", {"00 02 01"}, "00 17",
     "00 09 03 CD CC 0C 9A 99 F9 33 33 13 00", 10'000},
    {"acquisition start: first frame at frame 1830", {"00 02 01"}, "00 18 01 26 07",
     "00 09 03 CD CC 0C 9A 99 F9 33 33 13 00", 30'000},
    {"encoder", {}, "00 19", "00 0A 34 12"},
    {"status", {}, "00 1B 00", "00 0B FD 17 FD 17 FD 17 00 00 00 00 00 00 00 00 01"},
    // 90 s powered: 24.3 degrees (raw 6218), three 30-second units, one use, power bit.
    {"status after 90 s powered", {"00 02 01"}, "00 1B 00",
     "00 0B 4A 18 4A 18 FD 17 03 00 00 00 01 00 00 00 03", kLatency, 2, 90'000'000},
    {"status reset", {"00 02 01"}, "00 1B 01",
     "00 0B 4A 18 4A 18 4A 18 03 00 00 00 01 00 00 00 03", kLatency, 2, 90'000'000},
    {"status bits", {"00 01 01", "00 03 01", "00 16 01", "00 18 01 00 00", "00 05"}, "00 1B 00",
     "00 0B FD 17 FD 17 FD 17 00 00 00 00 00 00 00 00 1C"},
    {"calibration date", {}, "00 1C 00", "00 0C 00 00 00 00 00 10 F9 E5 40 41 00 42 00 43"},
    {"inspection date", {}, "00 1C 01", "00 0C 01 00 00 00 00 88 05 E6 40 58 00 59 00 5A"},
    {"no status on 1.x", {}, "00 1B 00", nullptr, kLatency, 1},
    {"no dates on 1.x", {}, "00 1C 00", nullptr, kLatency, 1},
    {"unknown service date", {}, "00 1C 02", nullptr},
    {"calibration element out of range", {}, "00 0B 10", nullptr},

    // Writes, and the reads that show them.
    {"eeprom write", {"00 09 00 02 03 AA BB CC"}, "00 08 FF 01",
     "00 04 FF 01 FF AA BB CC FF FF FF FF FF FF FF FF FF"},
    {"eeprom end: reads past it are erased", {"00 09 FE 0F 03 11 22 33"}, "00 08 FD 0F",
     "00 04 FD 0F FF 11 22 FF FF FF FF FF FF FF FF FF FF"},
    {"raw write reaches the serial number", {"00 09 10 00 02 4B 00"}, "00 0A",
     "00 05 4B 00 4C 00 54 00 34 00 32 00"},
    {"serial number write", {"00 0E 4E 00 45 00 57 00 31 00 32 00 33 00 34 00 58"}, "00 0A",
     "00 05 4E 00 45 00 57 00 31 00 32 00 33 00 34 00"},
    {"serial number write keeps 15 bytes",
     {"00 0E 4E 00 45 00 57 00 31 00 32 00 33 00 34 00 58"}, "00 08 12 00",
     "00 04 12 00 45 00 57 00 31 00 32 00 33 00 34 00 58"},
    {"calibration element write", {"00 0F 0C 00 00 C0 3F"}, "00 0B 0C", "00 06 0C 00 00 C0 3F"},
    {"zero element write", {"00 10 01 02 FB FF FF FF"}, "00 0C 01 02", "00 07 01 02 FB FF FF FF"},
    {"packed zero write 1.x", {"00 10 00 01 00 00 02 00 00 03 00 00 FF FF FF"}, "00 0C 00",
     "00 07 00 01 00 00 02 00 00 03 00 00 FF FF FF", kLatency, 1},
    // -1 sent packed is stored as 16777215: FF FF FF 00.
    {"packed zero write keeps 24 bits 1.x", {"00 10 00 01 00 00 02 00 00 03 00 00 FF FF FF"},
     "00 08 6C 00", "00 04 6C 00 FF FF FF 00 01 00 00 00 02 00 00 00 FF", kLatency, 1},
    {"converter record write", {"00 11 00 80 08 10 27"}, "00 0D 00", "00 08 00 80 08 10 27"},
    {"service date write", {"00 1D 52 00 00 00 00 18 12 E6 40 51 00 52 00 53 00"}, "00 1C 01",
     "00 0C 01 00 00 00 00 18 12 E6 40 51 00 52 00 53"},
    {"service date write ignored by 1.x",
     {"00 1D 51 00 00 00 00 18 12 E6 40 51 00 52 00 53 00"}, "00 08 90 00",
     "00 04 90 00 00 00 00 00 10 F9 E5 40 41 00 42 00 43", kLatency, 1},
    {"encoder reset", {"00 1A 01"}, "00 19", "00 0A 00 00"},
    {"encoder set without reset", {"00 1A 00"}, "00 19", "00 0A 34 12"},
};

TEST(PlateCommands, AnswerEachCommandWithTheReplyItDefines) {
    for (const Exchange& exchange : kExchanges) {
        SCOPED_TRACE(exchange.name);
        // A fresh plate per row keeps one row's writes and counters out of the next.
        PlateFirmware plate(knownPlate(exchange.firmwareMajor));
        Micros t = 0;
        for (const char* setup : exchange.setup) {
            plate.receive(bytes(setup), t);
            t += 1000;
        }
        // Draining everything due by the request time discards the setup's own replies and frames,
        // so only what the request causes is collected next.
        takeAll(plate, exchange.at);

        plate.receive(bytes(exchange.request), exchange.at);
        // Collecting only up to the expected time means a late reply is missing here and fails the
        // size check.
        const std::vector<Received> received = takeAll(plate, exchange.at + exchange.delay);

        if (!exchange.reply) {
            EXPECT_TRUE(received.empty());
            // Nothing may be scheduled later either, so a reply that only comes after the window
            // still fails a row that expects silence.
            EXPECT_EQ(plate.nextReportTime(), std::nullopt);
            continue;
        }
        ASSERT_EQ(received.size(), 1u);
        // Comparing hexadecimal text makes a failure print both reports byte by byte.
        EXPECT_EQ(hex(received[0].report), hex(bytes(exchange.reply)));
        EXPECT_EQ(received[0].at, exchange.at + exchange.delay);
    }
}

TEST(PlateCommands, CountEveryCommandAndAnswerNoUnknownOne) {
    PlateFirmware plate(knownPlate(2));
    // None of these codes gets a reply; 0x00, 0x1E and 0xFF all share slot 0, as the last check
    // shows, while 4, 18 and 21 have slots of their own.
    for (const char* request : {"00 04", "00 12", "00 15", "00 00", "00 1E", "00 FF"}) {
        plate.receive(bytes(request), 0);
    }
    // A second 00 04 checks that repeats are counted, giving slot 4 a count of 2.
    plate.receive(bytes("00 04"), 0);

    EXPECT_EQ(plate.nextReportTime(), std::nullopt);
    // Thirty slots, one for each code from 0 to 29.
    const std::array<int, 30>& counts = plate.commandCounts();
    EXPECT_EQ(counts[4], 2);
    EXPECT_EQ(counts[18], 1);
    EXPECT_EQ(counts[21], 1);
    EXPECT_EQ(counts[0], 3);  // code 0 and the codes above 29
}

}  // namespace
}  // namespace ravurevare::sim
