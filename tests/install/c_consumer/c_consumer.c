/* A C99 host of the C API built against the installed tree: it opens one simulated plate (on the
 * virtual clock, so it costs no wall time), prints its serial number, and names the shared
 * library it was loaded from, which must be the installed one: "SIM0001 from <path>". */
#define _GNU_SOURCE
#include <link.h>
#include <stdio.h>
#include <string.h>

#include <ravurevare/ravurevare.h>

static int find_ravurevare(struct dl_phdr_info* info, size_t size, void* path) {
    (void)size;
    if (strstr(info->dlpi_name, "libravurevare") == NULL) return 0;
    *(const char**)path = info->dlpi_name;
    return 1;
}

int main(void) {
    ravurevare_session_options options;
    ravurevare_session_options_init(&options);
    options.simulated_plates = 1;
    options.virtual_clock = 1;
    ravurevare_session session = 0;
    ravurevare_plate plate = 0;
    ravurevare_plate_info info;
    info.struct_size = sizeof info;
    if (ravurevare_open(&options, &session) != RAVUREVARE_OK || ravurevare_plate_at(session, 1, &plate) != RAVUREVARE_OK ||
        ravurevare_plate_get_info(plate, &info) != RAVUREVARE_OK) {
        fprintf(stderr, "%s\n", ravurevare_last_error_description());
        ravurevare_close(session);
        return 1;
    }
    ravurevare_close(session);

    const char* path = NULL;
    dl_iterate_phdr(find_ravurevare, &path);
    if (path == NULL) return 1;
    printf("%s from %s\n", info.serial_number, path);
    return 0;
}
