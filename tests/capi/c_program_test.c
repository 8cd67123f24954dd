/* A plain C caller of libravurevare, compiled as C: the header is C, the library links from C,
 * and a simulated session records, reports its plates and fails as documented. Exits 0 when
 * every check holds, else prints what failed. */

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ravurevare/ravurevare.h"

/* Counts the CHECKs that failed; main returns 1 when it is nonzero. */
static int failures = 0;

/* A failed check does not stop the program: it prints the condition and the last error
   description, then counts the failure. The do-while(0) wrapper makes the macro a single
   statement. */
#define CHECK(condition)                                                          \
    do {                                                                          \
        if (!(condition)) {                                                       \
            fprintf(stderr, "%s:%d: failed: %s (last error: %s)\n", __FILE__,     \
                    __LINE__, #condition, ravurevare_last_error_description());   \
            ++failures;                                                           \
        }                                                                         \
    } while (0)

enum { PLATES = 2, CAPACITY = 1000 };

int main(void) {
    ravurevare_session_options options;
    ravurevare_session session = 0;
    ravurevare_plate plate = 0, second = 0;
    ravurevare_plate_info info;
    int32_t count = 0, p;
    int64_t n = 0, length = 0, s;
    /* Declared static so the 1000-sample buffer does not sit on main's stack. */
    static ravurevare_sample samples[CAPACITY];

    CHECK(strcmp(ravurevare_version(), "") != 0);
    ravurevare_session_options_init(&options);
    CHECK(options.struct_size == sizeof options);
    options.simulated_plates = PLATES;
    options.virtual_clock = 1;
    CHECK(ravurevare_open(&options, &session) == RAVUREVARE_OK);
    CHECK(ravurevare_plate_count(session, &count) == RAVUREVARE_OK && count == PLATES);

    CHECK(ravurevare_plate_by_serial(session, "SIM0002", &second) == RAVUREVARE_OK);
    info.struct_size = sizeof info;
    CHECK(ravurevare_plate_get_info(second, &info) == RAVUREVARE_OK);
    CHECK(info.number == 2 && strcmp(info.serial_number, "SIM0002") == 0);

    /* A failed lookup must leave the output handle at 0 and set the last error. */
    CHECK(ravurevare_plate_at(session, 3, &plate) == RAVUREVARE_ERROR_NOT_FOUND);
    CHECK(plate == 0);
    CHECK(ravurevare_last_error_number() == RAVUREVARE_ERROR_NOT_FOUND);
    CHECK(strcmp(ravurevare_last_error_source(), "libravurevare") == 0);

    /* Zeroes every plate over 200 samples first, so the recorded forces below are measured from
       the zero. */
    CHECK(ravurevare_zero(session, NULL, 0, 200, 0, NULL, 0) == RAVUREVARE_OK);
    /* 600 is two plates times the 300 samples each that the check below expects over 3.0 s. */
    CHECK(ravurevare_record_length(session, NULL, 0, 3.0, &length) == RAVUREVARE_OK && length == 600);
    CHECK(ravurevare_record(session, NULL, 0, 3.0, samples, CAPACITY, &n) == RAVUREVARE_OK);
    CHECK(n == length);
    for (p = 1; p <= PLATES; ++p) {
        double vertical = 0.0;
        int64_t taken = 0;
        /* Samples of both plates are interleaved, so each pass keeps only plate p and checks that
           its frames run 0, 1, 2 with no loss. */
        for (s = 0; s < n; ++s) {
            if (samples[s].number != p) continue;
            CHECK(samples[s].frame == taken && samples[s].lost_before == 0);
            vertical += samples[s].forces[2];
            ++taken;
        }
        /* Plate k carries 700 + 50 k vertically once zeroed. */
        CHECK(taken == 300 && fabs(vertical / (double)taken - (700.0 + 50.0 * p)) < 2.0);
    }

    CHECK(ravurevare_close(session) == RAVUREVARE_OK);
    /* A handle from the closed session now fails with a state error. */
    CHECK(ravurevare_plate_get_info(second, &info) == RAVUREVARE_ERROR_STATE);
    /* Closing handle 0 is accepted and returns OK. */
    CHECK(ravurevare_close(0) == RAVUREVARE_OK);
    if (failures == 0) printf("all checks passed\n");
    return failures == 0 ? 0 : 1;
}
