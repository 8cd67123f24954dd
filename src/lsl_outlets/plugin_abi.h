/* What the tool sees of the Lab Streaming Layer plugin: plain C, so that the tool loads it only
 * when asked to publish and never depends on liblsl itself. A new layout gets a new entry
 * point name (ravurevare_lsl_plugin_v2, ...). */
#ifndef RAVUREVARE_LSL_PLUGIN_ABI_H
#define RAVUREVARE_LSL_PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ravurevare_lsl_plate {
    const char* serial;    /* the stream's source id; named "<prefix> <serial>" */
    double rate_hz;
    const char* labels[3];
    const char* unit;
    const char* const* facts; /* key, value, key, value, ..., NULL */
};

/* How much of a plate's time a chunk holds unless told otherwise: what an inlet waits at most. */
#define RAVUREVARE_LSL_CHUNK_MS 50

struct ravurevare_lsl_plugin {
    const char* lsl_version; /* liblsl's, as it reports it */
    /* Host times are microseconds on the host's monotonic clock; `host_now_us` is its reading at
     * the call. Calls that can fail return NULL or -1 and leave a line in `error`. Each plate's
     * frames go out in chunks of `chunk_seconds` of its time. */
    void* (*open)(const char* prefix, const char* marker_source_id, double chunk_seconds, int64_t host_now_us,
                  char* error, size_t error_size);
    int (*add_plate)(void* publisher, const struct ravurevare_lsl_plate* plate, char* error, size_t error_size);
    void (*push)(void* publisher, int plate, int64_t host_time_us, const float forces[3]);
    void (*flush)(void* publisher);
    void (*mark)(void* publisher, const char* text, int64_t host_time_us);
    /* 1 once every stream (the plates' and the markers') has an inlet, 0 when `seconds` passed first. */
    int (*wait_for_inlets)(void* publisher, double seconds);
    void (*close)(void* publisher);
};

#define RAVUREVARE_LSL_PLUGIN_ENTRY "ravurevare_lsl_plugin_v2"
typedef const struct ravurevare_lsl_plugin* (*ravurevare_lsl_plugin_entry)(void);

#ifdef __cplusplus
}
#endif

#endif
