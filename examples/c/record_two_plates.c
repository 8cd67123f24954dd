/* Records one second from two simulated plates together and prints each plate's mean forces.
 * With real plates, open them with ravurevare_open(NULL, &session) instead. */

#include <stdio.h>
#include <stdlib.h>

#include "ravurevare/ravurevare.h"

enum { SAMPLES = 100 }; /* one second at the plates' 100 Hz */

static int failed(const char* what) {
    fprintf(stderr, "%s failed: %s (%s, %d)\n", what, ravurevare_last_error_description(),
            ravurevare_last_error_source(), (int)ravurevare_last_error_number());
    return 1;
}

int main(void) {
    ravurevare_session* session = NULL;
    int32_t plates = 0, samples = 0, p, s;
    float* forces;

    if (ravurevare_open_simulated(2, &session) != RAVUREVARE_OK) return failed("open");
    /* Zero the unloaded plates; the session subtracts that zero from then on. */
    if (ravurevare_zero(session, 100, 0) != RAVUREVARE_OK) return failed("zero");
    ravurevare_plate_count(session, &plates);

    /* forces[plate][sample][channel] */
    forces = malloc(sizeof(float) * 3 * SAMPLES * (size_t)plates);
    if (forces == NULL) return 1;
    if (ravurevare_record(session, SAMPLES, NULL, NULL, forces, NULL, NULL, &samples) != RAVUREVARE_OK)
        return failed("record");

    for (p = 0; p < plates; ++p) {
        ravurevare_plate* plate = NULL;
        ravurevare_plate_info info;
        double mean[3] = {0, 0, 0};
        info.struct_size = sizeof info;
        ravurevare_plate_at(session, p + 1, &plate);
        ravurevare_plate_get_info(plate, &info);
        for (s = 0; s < samples; ++s) {
            const float* row = forces + 3 * (p * SAMPLES + s);
            mean[0] += row[0];
            mean[1] += row[1];
            mean[2] += row[2];
        }
        printf("%s: mean forces %.1f %.1f %.1f over %d samples\n", info.serial_number, mean[0] / samples,
               mean[1] / samples, mean[2] / samples, (int)samples);
    }
    free(forces);
    ravurevare_close(session);
    return 0;
}
