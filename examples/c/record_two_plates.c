/* Records one second from two simulated plates together and prints each plate's mean forces.
 * With real plates, open them with ravurevare_open(NULL, &session) instead. */

#include <stdio.h>
#include <stdlib.h>

#include "ravurevare/ravurevare.h"

static int failed(const char* what) {
    fprintf(stderr, "%s failed: %s (%s, %d)\n", what, ravurevare_last_error_description(),
            ravurevare_last_error_source(), (int)ravurevare_last_error_number());
    return 1;
}

int main(void) {
    ravurevare_session session = 0;
    ravurevare_sample* samples;
    int64_t length = 0, n = 0, s;
    int32_t plates = 0, p;

    if (ravurevare_open_simulated(2, &session) != RAVUREVARE_OK) return failed("open");
    /* Zero the unloaded plates; the session subtracts that zero from then on. */
    if (ravurevare_zero(session, NULL, 0, 100, 0, NULL, 0) != RAVUREVARE_OK) return failed("zero");
    ravurevare_plate_count(session, &plates);

    /* Every plate's samples of one second, each at its own rate, in the order they arrived. */
    if (ravurevare_record_length(session, NULL, 0, 1.0, &length) != RAVUREVARE_OK) return failed("record_length");
    samples = malloc(sizeof(ravurevare_sample) * (size_t)length);
    if (samples == NULL) return 1;
    if (ravurevare_record(session, NULL, 0, 1.0, samples, length, &n) != RAVUREVARE_OK) return failed("record");

    for (p = 1; p <= plates; ++p) {
        ravurevare_plate plate = 0;
        ravurevare_plate_info info;
        double mean[3] = {0, 0, 0};
        int taken = 0;
        info.struct_size = sizeof info;
        ravurevare_plate_at(session, p, &plate);
        ravurevare_plate_get_info(plate, &info);
        for (s = 0; s < n; ++s) {
            if (samples[s].number != p) continue;
            mean[0] += samples[s].forces[0];
            mean[1] += samples[s].forces[1];
            mean[2] += samples[s].forces[2];
            ++taken;
        }
        printf("%s: mean forces %.1f %.1f %.1f over %d samples\n", info.serial_number, mean[0] / taken,
               mean[1] / taken, mean[2] / taken, taken);
    }
    free(samples);
    ravurevare_close(session);
    return 0;
}
