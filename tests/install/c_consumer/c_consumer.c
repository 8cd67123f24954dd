/* A C99 host of the C API: its header compiles as C from the installed include directory, and
 * the program, linked without calling anything (--no-as-needed keeps the library), loads the
 * installed shared library by its soname and names it on one line: "loaded <path>". */
#define _GNU_SOURCE
#include <link.h>
#include <stdio.h>
#include <string.h>

#include <ravurevare/ravurevare.h>

static int name_ravurevare(struct dl_phdr_info* info, size_t size, void* found) {
    (void)size;
    if (strstr(info->dlpi_name, "libravurevare") == NULL) return 0;
    printf("loaded %s\n", info->dlpi_name);
    *(int*)found = 1;
    return 1;
}

int main(void) {
    int found = 0;
    dl_iterate_phdr(name_ravurevare, &found);
    return found ? 0 : 1;
}
