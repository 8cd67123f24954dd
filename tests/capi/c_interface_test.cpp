// The C interface over simulated plates on the virtual clock: handles, errors, records and
// acquisition as a C caller sees them, through the shared library's exported functions only.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ravurevare/ravurevare.h"

namespace {

struct SessionCloser {
    void operator()(ravurevare_session* s) const { ravurevare_close(s); }
};
using Session = std::unique_ptr<ravurevare_session, SessionCloser>;

Session openSimulated(int plates) {
    ravurevare_session_options options;
    ravurevare_session_options_init(&options);
    options.simulated_plates = plates;
    options.virtual_clock = 1;
    ravurevare_session* session = nullptr;
    EXPECT_EQ(ravurevare_open(&options, &session), RAVUREVARE_OK) << ravurevare_last_error_description();
    return Session(session);
}

ravurevare_plate* plateAt(ravurevare_session* session, int position) {
    ravurevare_plate* plate = nullptr;
    EXPECT_EQ(ravurevare_plate_at(session, position, &plate), RAVUREVARE_OK) << ravurevare_last_error_description();
    return plate;
}

// Rows of `plates` plates, `perPlate` rows each, as a read lays them out.
struct Rows {
    Rows(int plates, int perPlate)
        : counts(static_cast<std::size_t>(plates * perPlate * 3)),
          volts(counts.size()),
          forces(counts.size()),
          sequence(counts.size() / 3),
          flags(counts.size() / 3) {}
    std::vector<int32_t> counts;
    std::vector<float> volts, forces;
    std::vector<int32_t> sequence, flags;
};

ravurevare_status readInto(ravurevare_session* s, int perPlate, int timeoutMs, Rows& rows, int32_t& n) {
    return ravurevare_read(s, perPlate, timeoutMs, rows.counts.data(), rows.volts.data(), rows.forces.data(),
                           rows.sequence.data(), rows.flags.data(), &n);
}

TEST(CInterface, FindsPlatesByPositionAndSerialWithTheirIdentity) {
    Session session = openSimulated(2);
    int32_t count = 0;
    ASSERT_EQ(ravurevare_plate_count(session.get(), &count), RAVUREVARE_OK);
    EXPECT_EQ(count, 2);
    for (int position = 1; position <= 2; ++position) {
        ravurevare_plate_info info;
        info.struct_size = sizeof info;
        ASSERT_EQ(ravurevare_plate_get_info(plateAt(session.get(), position), &info), RAVUREVARE_OK);
        EXPECT_EQ(info.position, position);
        EXPECT_EQ(std::string(info.serial_number), "SIM000" + std::to_string(position));
        EXPECT_EQ(info.firmware_major, 2);
        EXPECT_EQ(info.firmware_minor, 1);
        EXPECT_EQ(info.product_id, 1);
        EXPECT_NE(std::string(info.device_path), "");
        ravurevare_plate* bySerial = nullptr;
        ASSERT_EQ(ravurevare_plate_by_serial(session.get(), info.serial_number, &bySerial), RAVUREVARE_OK);
        EXPECT_EQ(bySerial, plateAt(session.get(), position));
    }
}

TEST(CInterface, FailuresSetTheThreadsLastError) {
    Session session = openSimulated(1);
    ravurevare_plate* plate = nullptr;
    struct Case {
        const char* what;
        ravurevare_status status;
        std::function<ravurevare_status()> call;
        const char* description;
    };
    const std::vector<Case> cases = {
        {"position 0", RAVUREVARE_ERROR_NOT_FOUND, [&] { return ravurevare_plate_at(session.get(), 0, &plate); },
         "no plate at position 0 (the session has 1)"},
        {"position 2", RAVUREVARE_ERROR_NOT_FOUND, [&] { return ravurevare_plate_at(session.get(), 2, &plate); },
         "no plate at position 2 (the session has 1)"},
        {"unknown serial", RAVUREVARE_ERROR_NOT_FOUND,
         [&] { return ravurevare_plate_by_serial(session.get(), "SIM0009", &plate); },
         "no plate with serial number \"SIM0009\""},
        {"null session", RAVUREVARE_ERROR_ARGUMENT, [&] { return ravurevare_start(nullptr); }, "session is NULL"},
        {"null output", RAVUREVARE_ERROR_ARGUMENT, [&] { return ravurevare_plate_count(session.get(), nullptr); },
         "count is NULL"},
        {"read before start", RAVUREVARE_ERROR_STATE,
         [&] {
             int32_t n = 0;
             return ravurevare_read(session.get(), 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &n);
         },
         "no acquisition runs: call ravurevare_start first"},
        {"no zero samples", RAVUREVARE_ERROR_ARGUMENT, [&] { return ravurevare_zero(session.get(), 0, 0); },
         "samples must be at least 1"},
        {"too many simulated plates", RAVUREVARE_ERROR_ARGUMENT,
         [&] {
             ravurevare_session* other = nullptr;
             return ravurevare_open_simulated(17, &other);
         },
         "simulated_plates must be 0 to 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.status);
        EXPECT_EQ(ravurevare_last_error_number(), c.status);
        EXPECT_STREQ(ravurevare_last_error_source(), "libravurevare");
        EXPECT_STREQ(ravurevare_last_error_description(), c.description);
    }
}

TEST(CInterface, ComponentErrorsKeepTheirNumberAndSource) {
    Session session = openSimulated(1);
    // A zeroing run whose samples no run buffer can hold: the plate refuses it as automation does.
    EXPECT_EQ(ravurevare_zero(session.get(), 2000000000, 0), RAVUREVARE_ERROR_COMPONENT);
    EXPECT_EQ(ravurevare_last_error_number(), 7);
    EXPECT_STREQ(ravurevare_last_error_source(), "VI ZIV ODE ZI Ruzevo Vadirerud");
    EXPECT_STREQ(ravurevare_last_error_description(), "Out of memory");
}

TEST(CInterface, LastErrorBelongsToTheThreadAndSessionsToTheirThread) {
    Session session = openSimulated(1);
    EXPECT_EQ(ravurevare_plate_at(session.get(), 5, nullptr), RAVUREVARE_ERROR_ARGUMENT);
    std::string otherDescription;
    ravurevare_status otherStatus = RAVUREVARE_OK;
    std::thread([&] {
        int32_t count = 0;
        otherStatus = ravurevare_plate_count(session.get(), &count);
        otherDescription = ravurevare_last_error_description();
    }).join();
    EXPECT_EQ(otherStatus, RAVUREVARE_ERROR_STATE);
    EXPECT_EQ(otherDescription, "a session may be used only by the thread that opened it");
    EXPECT_STREQ(ravurevare_last_error_description(), "plate is NULL");
}

TEST(CInterface, RecordsZeroedPlatesTogetherWithTheirLoad) {
    Session session = openSimulated(2);
    for (int p = 1; p <= 2; ++p) ASSERT_EQ(ravurevare_plate_set_rate(plateAt(session.get(), p), 1000.0), RAVUREVARE_OK);
    ASSERT_EQ(ravurevare_zero(session.get(), 500, 0), RAVUREVARE_OK) << ravurevare_last_error_description();

    constexpr int kSamples = 2000;
    Rows rows(2, kSamples);
    int32_t n = 0;
    ASSERT_EQ(ravurevare_record(session.get(), kSamples, rows.counts.data(), rows.volts.data(), rows.forces.data(),
                                rows.sequence.data(), rows.flags.data(), &n),
              RAVUREVARE_OK)
        << ravurevare_last_error_description();
    ASSERT_EQ(n, kSamples);
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE("plate " + std::to_string(p + 1));
        const int k = p + 1;
        const double load[3] = {10.0 * k, -20.0 * k, 700.0 + 50.0 * k};
        double sum[3] = {};
        for (int s = 0; s < kSamples; ++s) {
            const std::size_t row = static_cast<std::size_t>(p * kSamples + s);
            for (int c = 0; c < 3; ++c) sum[c] += rows.forces[3 * row + static_cast<std::size_t>(c)];
            EXPECT_EQ(rows.flags[row], 0);
            if (s > 0) {
                EXPECT_EQ(rows.sequence[row], (rows.sequence[row - 1] + 1) % 256);
            }
        }
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c] / kSamples, load[c], 1.0) << "channel " << c;
        // Both plates started on one start frame: the same frame numbers row by row.
        EXPECT_EQ(rows.sequence[static_cast<std::size_t>(p * kSamples)], rows.sequence[0]);
    }
    // The zero measured just now is the one subtracted, and the plate's memory kept its own.
    int32_t zero[3] = {};
    ASSERT_EQ(ravurevare_plate_get_zero(plateAt(session.get(), 1), zero), RAVUREVARE_OK);
    EXPECT_NEAR(zero[0], 20000, 100);
    EXPECT_NEAR(zero[1], -15000, 100);
    EXPECT_NEAR(zero[2], 30000, 100);
}

TEST(CInterface, ReadsWhatHasArrivedAndKeepsTheRestForTheNextRead) {
    Session session = openSimulated(2);
    ASSERT_EQ(ravurevare_start(session.get()), RAVUREVARE_OK) << ravurevare_last_error_description();
    Rows rows(2, 50);
    int32_t n = -1;
    // Nothing before the start frame: a read that may not wait returns none.
    ASSERT_EQ(readInto(session.get(), 50, 0, rows, n), RAVUREVARE_OK);
    EXPECT_EQ(n, 0);
    // At 100 Hz, 50 samples take half a second: a 100 ms wait gets a part of them, the next read the rest.
    ASSERT_EQ(readInto(session.get(), 50, 600, rows, n), RAVUREVARE_OK);
    EXPECT_GT(n, 0);
    const int32_t firstSequence = rows.sequence[0];
    int32_t previous = rows.sequence[static_cast<std::size_t>(n - 1)];
    ASSERT_EQ(readInto(session.get(), 50, 100, rows, n), RAVUREVARE_OK);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, 50);
    EXPECT_EQ(rows.sequence[0], (previous + 1) % 256);
    EXPECT_EQ(rows.sequence[50], rows.sequence[0]) << "second plate, same frame";
    EXPECT_NE(rows.sequence[0], firstSequence);

    EXPECT_EQ(ravurevare_zero(session.get(), 10, 0), RAVUREVARE_ERROR_STATE);
    EXPECT_EQ(ravurevare_plate_set_rate(plateAt(session.get(), 1), 500.0), RAVUREVARE_ERROR_STATE);
    EXPECT_EQ(ravurevare_start(session.get()), RAVUREVARE_ERROR_STATE);

    // Commands during a run lose no frame.
    previous = rows.sequence[static_cast<std::size_t>(n - 1)];
    ravurevare_plate_status status;
    status.struct_size = sizeof status;
    ASSERT_EQ(ravurevare_plate_get_status(plateAt(session.get(), 1), &status), RAVUREVARE_OK);
    EXPECT_EQ(status.acquisition_on, 1);
    ASSERT_EQ(readInto(session.get(), 50, RAVUREVARE_WAIT_FOREVER, rows, n), RAVUREVARE_OK);
    EXPECT_EQ(n, 50);
    EXPECT_EQ(rows.sequence[0], (previous + 1) % 256);
    for (int s = 0; s < 50; ++s) EXPECT_EQ(rows.flags[static_cast<std::size_t>(s)], 0);

    ASSERT_EQ(ravurevare_stop(session.get()), RAVUREVARE_OK);
    EXPECT_EQ(readInto(session.get(), 1, 0, rows, n), RAVUREVARE_ERROR_STATE);
    ASSERT_EQ(ravurevare_plate_get_status(plateAt(session.get(), 1), &status), RAVUREVARE_OK);
    EXPECT_EQ(status.acquisition_on, 0);
}

TEST(CInterface, LatencyCoversTheLastRunsReports) {
    Session session = openSimulated(1);
    ravurevare_plate* plate = plateAt(session.get(), 1);
    ravurevare_plate_latency latency;
    latency.struct_size = sizeof latency;
    ASSERT_EQ(ravurevare_plate_get_latency(plate, &latency), RAVUREVARE_OK);
    EXPECT_EQ(latency.reports, 0u) << "no run yet";

    ASSERT_EQ(ravurevare_plate_set_rate(plate, 1000.0), RAVUREVARE_OK);
    Rows rows(1, 500);
    int32_t n = 0;
    ASSERT_EQ(ravurevare_record(session.get(), 500, nullptr, nullptr, rows.forces.data(), nullptr, nullptr, &n),
              RAVUREVARE_OK);
    ASSERT_EQ(ravurevare_plate_get_latency(plate, &latency), RAVUREVARE_OK);
    EXPECT_GE(latency.reports, 500u);
    EXPECT_GE(latency.passes, 1u);
    EXPECT_GE(latency.most_per_pass, 1u);
    EXPECT_LE(latency.passes, latency.reports);
    EXPECT_GE(latency.p50_us, 0);
    EXPECT_LE(latency.p50_us, latency.p99_us);
    EXPECT_LE(latency.p99_us, latency.max_us);
}

TEST(CInterface, SettingsAndMatricesOfThePlate) {
    Session session = openSimulated(1);
    ravurevare_plate* plate = plateAt(session.get(), 1);
    ASSERT_EQ(ravurevare_plate_set_rate(plate, 500.0), RAVUREVARE_OK);
    ravurevare_plate_settings settings;
    settings.struct_size = sizeof settings;
    ASSERT_EQ(ravurevare_plate_get_settings(plate, &settings), RAVUREVARE_OK);
    EXPECT_NEAR(settings.rate_hz, 500.0, 5.0);
    EXPECT_FLOAT_EQ(settings.excitation_volts, 5.0f);
    float matrix[9] = {};
    ASSERT_EQ(ravurevare_plate_get_calibration(plate, matrix), RAVUREVARE_OK);
    const float expected[9] = {1000, 0, 0, 0, 1000, 0, 0, 0, 2000};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(matrix[i], expected[i]) << i;
    EXPECT_EQ(ravurevare_plate_set_rate(plate, std::nan("")), RAVUREVARE_ERROR_ARGUMENT);
}

TEST(CInterface, AnOlderCallersShorterStructIsFilledOnlyAsFarAsItReaches) {
    Session session = openSimulated(1);
    struct OldInfo {
        uint32_t struct_size;
        int32_t position;
        char serial_number[64];
        char canary[8];
    } old;
    std::fill(std::begin(old.canary), std::end(old.canary), 'x');
    old.struct_size = offsetof(OldInfo, canary);
    ASSERT_EQ(ravurevare_plate_get_info(plateAt(session.get(), 1), reinterpret_cast<ravurevare_plate_info*>(&old)),
              RAVUREVARE_OK);
    EXPECT_EQ(old.struct_size, offsetof(OldInfo, canary));
    EXPECT_STREQ(old.serial_number, "SIM0001");
    for (const char c : old.canary) EXPECT_EQ(c, 'x');
}

}  // namespace
