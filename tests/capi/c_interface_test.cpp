// The C interface over simulated plates on the virtual clock: handles, errors, records and
// acquisition as a C caller sees them, through the shared library's exported functions only.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ravurevare/ravurevare.h"

namespace {

// Opens a session on the virtual clock with the given number of simulated plates. The handle stays
// 0 if the open fails, and the destructor closes whatever handle it holds.
struct Session {
    explicit Session(int plates, int32_t openPlates = RAVUREVARE_OPEN_ALL) {
        ravurevare_session_options options;
        ravurevare_session_options_init(&options);
        options.simulated_plates = plates;
        options.virtual_clock = 1;
        options.open_plates = openPlates;
        EXPECT_EQ(ravurevare_open(&options, &handle), RAVUREVARE_OK) << ravurevare_last_error_description();
    }
    ~Session() { ravurevare_close(handle); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Looks up a plate by its 1-based number. A failed lookup is reported as a test failure and
    // returns 0.
    ravurevare_plate plate(int number) const {
        ravurevare_plate plate = 0;
        EXPECT_EQ(ravurevare_plate_at(handle, number, &plate), RAVUREVARE_OK) << ravurevare_last_error_description();
        return plate;
    }
    ravurevare_session handle = 0;
};

std::vector<ravurevare_sample> readSamples(ravurevare_session session, int capacity, int timeoutMs,
                                           ravurevare_status expected = RAVUREVARE_OK) {
    std::vector<ravurevare_sample> samples(static_cast<std::size_t>(capacity));
    // Starting at -1 makes a read that never sets the count show up as an empty result rather than
    // garbage.
    int32_t n = -1;
    EXPECT_EQ(ravurevare_read(session, samples.data(), capacity, timeoutMs, &n), expected)
        << ravurevare_last_error_description();
    // A negative count is clamped to 0, so the vector never grows past what the read returned.
    samples.resize(static_cast<std::size_t>(std::max(n, 0)));
    return samples;
}

TEST(CInterface, ListsPlatesWithoutOpeningThemAndOpensTheChosenOne) {
    Session session(3, RAVUREVARE_OPEN_NONE);
    int32_t count = -1;
    ASSERT_EQ(ravurevare_plate_count(session.handle, &count), RAVUREVARE_OK);
    // With RAVUREVARE_OPEN_NONE no plate is open yet, though the list call below still sees all
    // three.
    EXPECT_EQ(count, 0);
    ravurevare_attached_plate attached[2];
    ASSERT_EQ(ravurevare_list_attached(session.handle, attached, 2, &count), RAVUREVARE_OK);
    // The count reports every attached plate even though only two entries fit in the array.
    EXPECT_EQ(count, 3) << "how many there are, beyond the capacity";
    EXPECT_EQ(attached[1].product_id, 1);
    EXPECT_EQ(attached[1].version, 0x0100);

    // A path opens that plate alone, numbered first; a serial number needs the plates open.
    ravurevare_plate byPath = 0, bySerial = 0;
    ASSERT_EQ(ravurevare_open_plate(session.handle, attached[1].device_path, &byPath), RAVUREVARE_OK)
        << ravurevare_last_error_description();
    ASSERT_EQ(ravurevare_plate_count(session.handle, &count), RAVUREVARE_OK);
    EXPECT_EQ(count, 1);
    // After the path opened SIM0002 as number 1, opening by serial gives SIM0003 the number 3, as
    // checked below.
    ASSERT_EQ(ravurevare_open_plate(session.handle, "SIM0003", &bySerial), RAVUREVARE_OK);
    ravurevare_plate_info info;
    info.struct_size = sizeof info;
    ASSERT_EQ(ravurevare_plate_get_info(byPath, &info), RAVUREVARE_OK);
    EXPECT_EQ(info.number, 1);
    EXPECT_STREQ(info.serial_number, "SIM0002");
    EXPECT_STREQ(info.device_path, attached[1].device_path);
    EXPECT_EQ(info.present, 1);
    ASSERT_EQ(ravurevare_plate_get_info(bySerial, &info), RAVUREVARE_OK);
    EXPECT_EQ(info.number, 3);
    // An unknown serial fails with NOT_FOUND and sets the output handle back to 0, even though it
    // held a plate before.
    EXPECT_EQ(ravurevare_open_plate(session.handle, "SIM0009", &byPath), RAVUREVARE_ERROR_NOT_FOUND);
    EXPECT_EQ(byPath, 0u);

    ravurevare_plug_event events[4];
    ASSERT_EQ(ravurevare_poll_events(session.handle, events, 4, &count), RAVUREVARE_OK);
    // No plug or unplug happened on the simulated plates, so no events are queued.
    EXPECT_EQ(count, 0);
}

TEST(CInterface, FailuresSetTheThreadsLastError) {
    Session session(1);
    ravurevare_plate plate = 0;
    ravurevare_sample sample;
    int32_t n = 0;
    // Each row pairs a call with the status it must return and the exact description it must leave
    // as the thread's last error.
    struct Case {
        const char* what;
        ravurevare_status status;
        std::function<ravurevare_status()> call;
        const char* description;
    };
    // The "no such plate" row builds a handle value from the session's handle that was never given
    // out; it must fail with a state error, not touch a plate.
    const std::vector<Case> cases = {
        {"number 0", RAVUREVARE_ERROR_NOT_FOUND, [&] { return ravurevare_plate_at(session.handle, 0, &plate); },
         "no plate number 0 (the session has 1)"},
        {"unknown serial", RAVUREVARE_ERROR_NOT_FOUND,
         [&] { return ravurevare_plate_by_serial(session.handle, "SIM0009", &plate); },
         "no plate with serial number \"SIM0009\""},
        {"no such session", RAVUREVARE_ERROR_STATE, [&] { return ravurevare_start(0, nullptr, 0, nullptr); },
         "the session is closed (or the handle was never given out)"},
        {"no such plate", RAVUREVARE_ERROR_STATE, [&] { return ravurevare_plate_set_rate(session.handle << 16 | 9, 100); },
         "the session is closed (or the handle was never given out)"},
        {"null output", RAVUREVARE_ERROR_ARGUMENT, [&] { return ravurevare_plate_count(session.handle, nullptr); },
         "count is NULL"},
        {"a capacity without its array", RAVUREVARE_ERROR_ARGUMENT,
         [&] { return ravurevare_read(session.handle, nullptr, 4, 0, &n); }, "samples is NULL"},
        {"a negative capacity", RAVUREVARE_ERROR_ARGUMENT,
         [&] { return ravurevare_read(session.handle, &sample, -1, 0, &n); }, "capacity must not be negative"},
        {"read before start", RAVUREVARE_ERROR_STATE, [&] { return ravurevare_read(session.handle, &sample, 1, 0, &n); },
         "no run: start one first"},
        {"no zero samples", RAVUREVARE_ERROR_ARGUMENT,
         [&] { return ravurevare_zero(session.handle, nullptr, 0, 0, 0, nullptr, 0); }, "samples must be at least 1"},
        {"a recording larger than the capacity", RAVUREVARE_ERROR_ARGUMENT,
         [&] {
             int64_t got = 0;
             // One plate recording for 1.0 s gives 100 samples by the expected description, which
             // does not fit the capacity of 1.
             return ravurevare_record(session.handle, nullptr, 0, 1.0, &sample, 1, &got);
         },
         "the capacity holds 1 samples; the recording gives 100"},
        {"too many simulated plates", RAVUREVARE_ERROR_ARGUMENT,
         [&] {
             ravurevare_session other = 0;
             // 17 is one past the accepted range of 0 to 16, so no session is opened.
             return ravurevare_open_simulated(17, &other);
         },
         "simulated_plates must be 0 to 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.status);
        // The status returned and the stored last error number must agree for every case.
        EXPECT_EQ(ravurevare_last_error_number(), c.status);
        // Every error raised by the C layer itself carries the library as its source.
        EXPECT_STREQ(ravurevare_last_error_source(), "libravurevare");
        EXPECT_STREQ(ravurevare_last_error_description(), c.description);
    }
}

TEST(CInterface, ComponentErrorsKeepTheirNumberAndSource) {
    Session session(1);
    // A zeroing run whose samples no run buffer can hold: the plate refuses it as automation does.
    EXPECT_EQ(ravurevare_zero(session.handle, nullptr, 0, 2000000000, 0, nullptr, 0), RAVUREVARE_ERROR_COMPONENT);
    // A component error keeps its own number and source, unlike the library's errors; only the
    // returned status is RAVUREVARE_ERROR_COMPONENT.
    EXPECT_EQ(ravurevare_last_error_number(), 7);
    EXPECT_STREQ(ravurevare_last_error_source(), "VI ZIV ODE ZI Ruzevo Vadirerud");
    EXPECT_STREQ(ravurevare_last_error_description(), "Out of memory");
}

// Handles that outlive their session fail with a status: nothing of the session is reached.
TEST(CInterface, HandlesOfAClosedSessionFailWithAStatus) {
    ravurevare_session session = 0;
    ASSERT_EQ(ravurevare_open_simulated(2, &session), RAVUREVARE_OK);
    ravurevare_plate plate = 0;
    ASSERT_EQ(ravurevare_plate_at(session, 2, &plate), RAVUREVARE_OK);
    // The plate handle taken above outlives this close.
    ASSERT_EQ(ravurevare_close(session), RAVUREVARE_OK);

    ravurevare_plate_info info;
    info.struct_size = sizeof info;
    ravurevare_plate_settings settings;
    settings.struct_size = sizeof settings;
    int32_t zero[3] = {};
    int32_t count = 0;
    const std::vector<std::function<ravurevare_status()>> calls = {
        [&] { return ravurevare_plate_get_info(plate, &info); },
        [&] { return ravurevare_plate_get_settings(plate, &settings); },
        [&] { return ravurevare_plate_get_zero(plate, zero); },
        [&] { return ravurevare_plate_set_rate(plate, 500); },
        [&] { return ravurevare_plate_count(session, &count); },
        [&] { return ravurevare_start(session, &plate, 1, nullptr); },
    };
    // Each call through a closed session's handles, whether plate or session, returns
    // RAVUREVARE_ERROR_STATE.
    for (const auto& call : calls) EXPECT_EQ(call(), RAVUREVARE_ERROR_STATE);
    // A second session gets a new handle: the old ones stay stale.
    ravurevare_session next = 0;
    ASSERT_EQ(ravurevare_open_simulated(2, &next), RAVUREVARE_OK);
    // The new session gets a handle that differs from the old one, so the stale plate handle
    // cannot reach the new session.
    EXPECT_NE(next, session);
    EXPECT_EQ(ravurevare_plate_get_info(plate, &info), RAVUREVARE_ERROR_STATE);
    // Closing an already closed handle is accepted and returns OK.
    EXPECT_EQ(ravurevare_close(session), RAVUREVARE_OK) << "closing a stale handle does nothing";
    EXPECT_EQ(ravurevare_close(next), RAVUREVARE_OK);
}

TEST(CInterface, SessionsBelongToTheirThreadUntilItEnds) {
    Session session(1);
    // A null output gives an argument error and sets this thread's last error, which must survive
    // the other thread's failure below.
    EXPECT_EQ(ravurevare_plate_at(session.handle, 5, nullptr), RAVUREVARE_ERROR_ARGUMENT);
    std::string otherDescription;
    ravurevare_status otherStatus = RAVUREVARE_OK, otherClose = RAVUREVARE_OK;
    // The other thread is refused with a state error both for a query and for closing the session.
    std::thread([&] {
        int32_t count = 0;
        otherStatus = ravurevare_plate_count(session.handle, &count);
        otherDescription = ravurevare_last_error_description();
        otherClose = ravurevare_close(session.handle);
    }).join();
    EXPECT_EQ(otherStatus, RAVUREVARE_ERROR_STATE);
    EXPECT_EQ(otherDescription, "a session may be used only by the thread that opened it");
    EXPECT_EQ(otherClose, RAVUREVARE_ERROR_STATE);
    // The last error is kept per thread: the other thread's failure did not overwrite this one.
    EXPECT_STREQ(ravurevare_last_error_description(), "plate is NULL");

    // A session whose thread ended without closing it is closed by another.
    ravurevare_session left = 0;
    // The thread opens a session and ends without closing it.
    std::thread([&] { ravurevare_open_simulated(1, &left); }).join();
    ASSERT_NE(left, 0u);
    int32_t count = 0;
    // Using it from this thread is still refused, but closing it succeeds, and closing it a second
    // time is also OK.
    EXPECT_EQ(ravurevare_plate_count(left, &count), RAVUREVARE_ERROR_STATE);
    EXPECT_EQ(ravurevare_close(left), RAVUREVARE_OK);
    EXPECT_EQ(ravurevare_close(left), RAVUREVARE_OK);
}

TEST(CInterface, RecordsPlatesAtTheirOwnRatesWithTimesAndLossesPerSample) {
    Session session(3);
    ASSERT_EQ(ravurevare_plate_set_rate(session.plate(1), 1000.0), RAVUREVARE_OK);
    ASSERT_EQ(ravurevare_plate_set_rate(session.plate(3), 500.0), RAVUREVARE_OK);
    // Plates 1 and 3 are chosen in that order, and the zero results come back in the same order,
    // so zeroes[1] belongs to plate 3.
    const ravurevare_plate chosen[2] = {session.plate(1), session.plate(3)};
    ravurevare_zero_result zeroes[2];
    ASSERT_EQ(ravurevare_zero(session.handle, chosen, 2, 500, 0, zeroes, 2), RAVUREVARE_OK)
        << ravurevare_last_error_description();
    EXPECT_EQ(zeroes[1].number, 3);
    EXPECT_NEAR(zeroes[1].average[0], 60000, 100);
    EXPECT_NEAR(zeroes[1].deviation[0], 150, 50);

    int64_t length = 0;
    // The length is the sum over the chosen plates for 1.0 s: 1002 samples at about 1001.6 Hz plus
    // 500 samples at 500 Hz.
    ASSERT_EQ(ravurevare_record_length(session.handle, chosen, 2, 1.0, &length), RAVUREVARE_OK);
    EXPECT_EQ(length, 1002 + 500) << "the nearest rate to 1000 Hz the converter has is 1001.6 Hz";
    std::vector<ravurevare_sample> samples(static_cast<std::size_t>(length));
    int64_t n = 0;
    ASSERT_EQ(ravurevare_record(session.handle, chosen, 2, 1.0, samples.data(), length, &n), RAVUREVARE_OK)
        << ravurevare_last_error_description();
    ASSERT_EQ(n, length);

    std::map<int, std::vector<ravurevare_sample>> byPlate;
    // Samples of the plates arrive interleaved, so they are split by plate number to check each
    // plate's run on its own.
    for (const auto& s : samples) byPlate[s.number].push_back(s);
    ASSERT_EQ(byPlate[1].size(), 1002u);
    ASSERT_EQ(byPlate[3].size(), 500u);
    for (const int number : {1, 3}) {
        SCOPED_TRACE("plate " + std::to_string(number));
        // Plate 1's rate is 1.6e8 / 159744, which is about 1001.6 Hz; plate 3 runs at exactly 500
        // Hz.
        const double rate = number == 1 ? 1e7 * 16 / (512.0 * 312) : 500.0;
        // The simulated load grows with the plate number: plate 1 gives {10, -20, 750} and plate 3
        // gives {30, -60, 850}.
        const double load[3] = {10.0 * number, -20.0 * number, 700.0 + 50.0 * number};
        double sum[3] = {};
        const auto& run = byPlate[number];
        for (std::size_t i = 0; i < run.size(); ++i) {
            EXPECT_EQ(run[i].frame, static_cast<int64_t>(i));
            EXPECT_EQ(run[i].lost_before, 0);
            EXPECT_EQ(run[i].flags, 0);
            EXPECT_NEAR(run[i].device_time, static_cast<double>(i) / rate, 1e-6);  // the rate in single precision
            // On the virtual clock the arrival stamp follows the device time to within 20 ms.
            EXPECT_NEAR(static_cast<double>(run[i].arrival_us), run[i].device_time * 1e6, 20'000);
            for (int c = 0; c < 3; ++c) sum[c] += run[i].forces[c];
        }
        // The mean of the zeroed forces must come within 1.5 of the plate's simulated load on
        // every axis.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c] / static_cast<double>(run.size()), load[c], 1.5) << c;
    }
    // The zero measured just now is the one subtracted; the plate's memory kept its own.
    int32_t zero[3] = {};
    ASSERT_EQ(ravurevare_plate_get_zero(session.plate(1), zero), RAVUREVARE_OK);
    EXPECT_NEAR(zero[0], 20000, 100);
    EXPECT_EQ(zero[0], zeroes[0].zero[0]);
}

TEST(CInterface, ReadsWhatHasArrivedAndKeepsTheRestForTheNextRead) {
    Session session(2);
    int64_t startUtc = 0;
    ASSERT_EQ(ravurevare_start(session.handle, nullptr, 0, &startUtc), RAVUREVARE_OK)
        << ravurevare_last_error_description();
    // The start time is a UTC count in microseconds, so it must be far above zero.
    EXPECT_GT(startUtc, int64_t{1'600'000'000} * 1'000'000);
    // Nothing before the start frame: a read that may not wait returns none.
    EXPECT_EQ(readSamples(session.handle, 100, 0).size(), 0u);
    // At 100 Hz, 100 samples of two plates take half a second: a 300 ms wait gets a part.
    const auto first = readSamples(session.handle, 100, 300);
    ASSERT_GT(first.size(), 0u);
    ASSERT_LT(first.size(), 100u);
    // While a run is going, zeroing, changing the rate and starting again are all refused with a
    // state error.
    EXPECT_EQ(ravurevare_zero(session.handle, nullptr, 0, 10, 0, nullptr, 0), RAVUREVARE_ERROR_STATE);
    EXPECT_EQ(ravurevare_plate_set_rate(session.plate(1), 500.0), RAVUREVARE_ERROR_STATE);
    EXPECT_EQ(ravurevare_start(session.handle, nullptr, 0, nullptr), RAVUREVARE_ERROR_STATE);

    // A command during a run loses no frame.
    ravurevare_plate_status status;
    status.struct_size = sizeof status;
    ASSERT_EQ(ravurevare_plate_get_status(session.plate(1), &status), RAVUREVARE_OK)
        << ravurevare_last_error_description();
    EXPECT_EQ(status.acquisition_on, 1);
    // Waiting forever returns only once the full 100 samples are there.
    const auto second = readSamples(session.handle, 100, RAVUREVARE_WAIT_FOREVER);
    ASSERT_EQ(second.size(), 100u);
    std::map<int, int64_t> last;
    // Frames must continue from the first read into the second with no gap and no reported loss
    // for either plate.
    for (const auto* run : {&first, &second})
        for (const auto& s : *run) {
            if (last.count(s.number)) {
                EXPECT_EQ(s.frame, last[s.number] + 1);
            }
            EXPECT_EQ(s.lost_before, 0);
            last[s.number] = s.frame;
        }
    // Both plates must have delivered samples across the two reads.
    EXPECT_EQ(last.size(), 2u);

    ASSERT_EQ(ravurevare_stop(session.handle), RAVUREVARE_OK);
    ASSERT_EQ(ravurevare_plate_get_status(session.plate(1), &status), RAVUREVARE_OK);
    EXPECT_EQ(status.acquisition_on, 0);
}

TEST(CInterface, LatencyCoversTheLastRunsReports) {
    Session session(1);
    const ravurevare_plate plate = session.plate(1);
    ravurevare_plate_latency latency;
    latency.struct_size = sizeof latency;
    ASSERT_EQ(ravurevare_plate_get_latency(plate, &latency), RAVUREVARE_OK);
    EXPECT_EQ(latency.reports, 0u) << "no run yet";

    ASSERT_EQ(ravurevare_plate_set_rate(plate, 1000.0), RAVUREVARE_OK);
    // Over 0.5 s at about 1001.6 Hz, frames 0 to 500 fall inside the run, which makes 501 samples.
    std::vector<ravurevare_sample> samples(501);
    int64_t n = 0;
    ASSERT_EQ(ravurevare_record(session.handle, nullptr, 0, 0.5, samples.data(), 501, &n), RAVUREVARE_OK)
        << ravurevare_last_error_description();
    ASSERT_EQ(ravurevare_plate_get_latency(plate, &latency), RAVUREVARE_OK);
    // The latency record now covers the run just recorded.
    EXPECT_GE(latency.reports, 500u);
    EXPECT_GE(latency.passes, 1u);
    EXPECT_GE(latency.most_per_pass, 1u);
    // The counters must stay consistent: no more passes than reports, and p50 no larger than p99,
    // which is no larger than the maximum.
    EXPECT_LE(latency.passes, latency.reports);
    EXPECT_LE(latency.p50_us, latency.p99_us);
    EXPECT_LE(latency.p99_us, latency.max_us);
}

TEST(CInterface, SettingsAndMatricesOfThePlate) {
    Session session(1);
    const ravurevare_plate plate = session.plate(1);
    ASSERT_EQ(ravurevare_plate_set_rate(plate, 500.0), RAVUREVARE_OK);
    ravurevare_plate_settings settings;
    settings.struct_size = sizeof settings;
    ASSERT_EQ(ravurevare_plate_get_settings(plate, &settings), RAVUREVARE_OK);
    EXPECT_DOUBLE_EQ(settings.rate_hz, 500.0);
    EXPECT_EQ(settings.in_range, 1);
    EXPECT_FLOAT_EQ(settings.excitation_volts, 5.0f);
    float matrix[9] = {};
    ASSERT_EQ(ravurevare_plate_get_calibration(plate, matrix), RAVUREVARE_OK);
    // The simulated plate's calibration matrix is diagonal, with 1000, 1000 and 2000 in row-major
    // order.
    const float expected[9] = {1000, 0, 0, 0, 1000, 0, 0, 0, 2000};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(matrix[i], expected[i]) << i;
    // A NaN rate is refused as an argument error.
    EXPECT_EQ(ravurevare_plate_set_rate(plate, std::nan("")), RAVUREVARE_ERROR_ARGUMENT);
    EXPECT_EQ(ravurevare_plate_repair_settings(plate), RAVUREVARE_OK) << "a runnable record needs no repair";
}

TEST(CInterface, AnOlderCallersShorterStructIsFilledOnlyAsFarAsItReaches) {
    Session session(1);
    struct OldInfo {
        uint32_t struct_size;
        int32_t number;
        char serial_number[64];
        char canary[8];
    } old;
    std::fill(std::begin(old.canary), std::end(old.canary), 'x');
    // The size stops just before the canary, so the library may fill only the number and serial
    // fields.
    old.struct_size = offsetof(OldInfo, canary);
    ASSERT_EQ(ravurevare_plate_get_info(session.plate(1), reinterpret_cast<ravurevare_plate_info*>(&old)),
              RAVUREVARE_OK);
    // The library leaves the caller's struct_size unchanged.
    EXPECT_EQ(old.struct_size, offsetof(OldInfo, canary));
    EXPECT_STREQ(old.serial_number, "SIM0001");
    // Every canary byte past the declared size must still hold 'x'.
    for (const char c : old.canary) EXPECT_EQ(c, 'x');
}

}  // namespace
