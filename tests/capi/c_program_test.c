/* A plain C caller of libravurevare, compiled as C: the header is C, the library links from C,
 * and a simulated session records, reports its plates and fails as documented. Exits 0 when
 * every check holds, else prints what failed. */

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ravurevare/ravurevare.h"

static int failures = 0;

#define CHECK(condition)                                                          \
    do {                                                                          \
        if (!(condition)) {                                                       \
            fprintf(stderr, "%s:%d: failed: %s (last error: %s)\n", __FILE__,     \
                    __LINE__, #condition, ravurevare_last_error_description());   \
            ++failures;                                                           \
        }                                                                         \
    } while (0)

enum { PLATES = 2, SAMPLES = 300 };

int main(void) {
    ravurevare_session_options options;
    ravurevare_session* session = NULL;
    ravurevare_plate* plate = NULL;
    ravurevare_plate_info info;
    int32_t count = 0, n = 0, p, s;
    static float forces[PLATES * SAMPLES * 3];
    static int32_t sequence[PLATES * SAMPLES];

    CHECK(strcmp(ravurevare_version(), "") != 0);
    ravurevare_session_options_init(&options);
    CHECK(options.struct_size == sizeof options);
    options.simulated_plates = PLATES;
    options.virtual_clock = 1;
    CHECK(ravurevare_open(&options, &session) == RAVUREVARE_OK);
    CHECK(ravurevare_plate_count(session, &count) == RAVUREVARE_OK && count == PLATES);

    CHECK(ravurevare_plate_by_serial(session, "SIM0002", &plate) == RAVUREVARE_OK);
    info.struct_size = sizeof info;
    CHECK(ravurevare_plate_get_info(plate, &info) == RAVUREVARE_OK);
    CHECK(info.position == 2 && strcmp(info.serial_number, "SIM0002") == 0);

    CHECK(ravurevare_plate_at(session, 3, &plate) == RAVUREVARE_ERROR_NOT_FOUND);
    CHECK(plate == NULL);
    CHECK(ravurevare_last_error_number() == RAVUREVARE_ERROR_NOT_FOUND);
    CHECK(strcmp(ravurevare_last_error_source(), "libravurevare") == 0);

    CHECK(ravurevare_zero(session, 200, 0) == RAVUREVARE_OK);
    CHECK(ravurevare_record(session, SAMPLES, NULL, NULL, forces, sequence, NULL, &n) == RAVUREVARE_OK);
    CHECK(n == SAMPLES);
    for (p = 0; p < PLATES; ++p) {
        double vertical = 0.0;
        for (s = 0; s < SAMPLES; ++s) vertical += forces[(p * SAMPLES + s) * 3 + 2];
        /* Plate k carries 700 + 50 k vertically once zeroed. */
        CHECK(fabs(vertical / SAMPLES - (700.0 + 50.0 * (p + 1))) < 2.0);
        CHECK(sequence[p * SAMPLES + SAMPLES - 1] == (sequence[p * SAMPLES] + SAMPLES - 1) % 256);
    }

    ravurevare_close(session);
    ravurevare_close(NULL);
    if (failures == 0) printf("all checks passed\n");
    return failures == 0 ? 0 : 1;
}
