/*
 * libravurevare: the C interface of the RAVUREVARE force-plate component.
 *
 * For every host that calls plain C functions in a shared library: C and C++, Python (ctypes),
 * LabVIEW (Call Library Function Node), MATLAB (loadlibrary), C# (P/Invoke).
 *
 * Usage, in short:
 *
 *     ravurevare_session* session;
 *     ravurevare_open_simulated(2, &session);          (or ravurevare_open(NULL, &session))
 *     ravurevare_zero(session, 500, 0);                 (optional)
 *     ravurevare_record(session, 1000, counts, volts, forces, sequence, flags, &samples);
 *     ravurevare_close(session);
 *
 * Threads: a session belongs to the thread that opened it; call it from that thread only
 * (sessions of different threads are independent). The calls do the component's work on the
 * calling thread while they wait, so the caller needs no message loop. Between calls the plates
 * go on sending: their frames wait in the input queue (4096 reports deep on Linux, the HID
 * driver's queue on Windows, 512 for simulated plates) and the next read takes them in order;
 * what overflowed the queue shows as gaps (RAVUREVARE_SAMPLE_GAP).
 *
 * Errors: every call that can fail returns a ravurevare_status; RAVUREVARE_OK is 0. The
 * calling thread's last error (number, source, description) tells more; it is kept until the
 * thread's next failing call. Component errors carry the numbers and texts that automation
 * hosts see in Err.Number, Err.Source and Err.Description.
 *
 * Stable ABI rules:
 *  - Only C types cross the interface: fixed-width integers, float, double, UTF-8 strings
 *    (const char*, NUL-terminated) and opaque handles. No C++ type, no exception crosses it.
 *  - A struct the caller passes starts with struct_size, which the caller sets to the size it
 *    was compiled with (the *_init functions do); the library fills only the members that size
 *    covers. Structs only ever grow at their end.
 *  - Functions are never changed once released; new behaviour comes as new functions.
 *  - Strings the library returns (const char*) stay valid as documented at each function;
 *    arrays are always the caller's.
 *  - The library's major version (the soname's number) changes only when a rule above breaks.
 */
#ifndef RAVUREVARE_RAVUREVARE_H
#define RAVUREVARE_RAVUREVARE_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(RAVUREVARE_C_BUILDING)
#define RAVUREVARE_API __declspec(dllexport)
#else
#define RAVUREVARE_API __declspec(dllimport)
#endif
#define RAVUREVARE_CALL __cdecl
#else
#define RAVUREVARE_API __attribute__((visibility("default")))
#define RAVUREVARE_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes --------------------------------------------------------------------- */
typedef int32_t ravurevare_status;
#define RAVUREVARE_OK 0
#define RAVUREVARE_ERROR_ARGUMENT 1   /* a null handle or pointer, a value out of range */
#define RAVUREVARE_ERROR_NOT_FOUND 2  /* no plate at that position or with that serial number */
#define RAVUREVARE_ERROR_COMPONENT 3  /* the component refused: see the last error's number */
#define RAVUREVARE_ERROR_PLATE 4      /* a plate failed: removed, silent, or takes no commands */
#define RAVUREVARE_ERROR_STATE 5      /* not now: reading before start, zeroing while running */
#define RAVUREVARE_ERROR_SYSTEM 6     /* the plates cannot be reached at all (no backend, udev) */
#define RAVUREVARE_ERROR_INTERNAL 7   /* out of memory or another unexpected failure */

/* Flags of a sample. */
#define RAVUREVARE_SAMPLE_GAP 1      /* frames were lost before this sample */
#define RAVUREVARE_SAMPLE_CLIPPED 2  /* a channel of the converter was clipped */

/* Wait without a limit (reads end anyway when a plate falls silent for 3.1 s). */
#define RAVUREVARE_WAIT_FOREVER (-1)

/* Opaque handles. A plate handle belongs to its session and is valid until the session closes. */
typedef struct ravurevare_session ravurevare_session;
typedef struct ravurevare_plate ravurevare_plate;

/* ---- Library and errors --------------------------------------------------------------- */

/* The library's version, "major.minor.patch"; static. */
RAVUREVARE_API const char* RAVUREVARE_CALL ravurevare_version(void);

/* The calling thread's last error: the component's number (the status code for the library's
 * own errors), source and description. The strings stay valid until the thread's next failing
 * call; "" when nothing failed yet. */
RAVUREVARE_API int32_t RAVUREVARE_CALL ravurevare_last_error_number(void);
RAVUREVARE_API const char* RAVUREVARE_CALL ravurevare_last_error_source(void);
RAVUREVARE_API const char* RAVUREVARE_CALL ravurevare_last_error_description(void);

/* ---- Sessions ------------------------------------------------------------------------- */

typedef struct ravurevare_session_options {
    uint32_t struct_size;      /* sizeof(ravurevare_session_options) */
    int32_t simulated_plates;  /* 0: the real plates; 1 to 16: that many simulated plates */
    int32_t virtual_clock;     /* non-zero: time passes only while the session waits (tests) */
} ravurevare_session_options;

/* Sets struct_size and the defaults (real plates, real clock). */
RAVUREVARE_API void RAVUREVARE_CALL ravurevare_session_options_init(ravurevare_session_options* options);

/* Opens a session and every plate found (about a second per plate, plates opened together
 * overlap). options NULL: the real plates. A session without plates is not an error. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_open(const ravurevare_session_options* options,
                                                                 ravurevare_session** session);
/* The same with `plates` simulated plates on the real clock. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_open_simulated(int32_t plates,
                                                                           ravurevare_session** session);
/* Stops a running acquisition, closes and powers down every plate, frees the session and its
 * plate handles. NULL is ignored, and so is a session of another thread (the last error says
 * so): closing it here would pull it from under its own thread. */
RAVUREVARE_API void RAVUREVARE_CALL ravurevare_close(ravurevare_session* session);

/* ---- Plates --------------------------------------------------------------------------- */

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_count(ravurevare_session* session,
                                                                        int32_t* count);
/* position: 1 to the count, in the order the plates were found. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_at(ravurevare_session* session,
                                                                     int32_t position,
                                                                     ravurevare_plate** plate);
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_by_serial(ravurevare_session* session,
                                                                            const char* serial_number,
                                                                            ravurevare_plate** plate);

typedef struct ravurevare_plate_info {
    uint32_t struct_size;       /* sizeof(ravurevare_plate_info) */
    int32_t position;           /* from 1 */
    char serial_number[64];     /* UTF-8, NUL-terminated */
    char device_path[512];      /* UTF-8, NUL-terminated (/dev/hidraw0, \\?\hid#vid_...) */
    int32_t firmware_major;
    int32_t firmware_minor;
    int32_t vendor_id;
    int32_t product_id;
} ravurevare_plate_info;

typedef struct ravurevare_plate_status {
    uint32_t struct_size;       /* sizeof(ravurevare_plate_status) */
    float temperature_now;      /* degrees Celsius */
    float temperature_min;
    float temperature_max;
    double time_on;             /* as the plate counts it */
    double uses;
    int32_t analog_power_on;    /* 0 or 1 */
    int32_t acquisition_on;     /* 0 or 1 */
} ravurevare_plate_status;

typedef struct ravurevare_plate_settings {
    uint32_t struct_size;       /* sizeof(ravurevare_plate_settings) */
    float rate_hz;              /* samples per second */
    float three_db_hz;          /* the converter filter's -3 dB frequency */
    float excitation_volts;
    int32_t turbo_mode;
    int32_t decimation;
} ravurevare_plate_settings;

/* Each sets struct_size and fills the rest. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_info(ravurevare_plate* plate,
                                                                           ravurevare_plate_info* info);
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_status(ravurevare_plate* plate,
                                                                             ravurevare_plate_status* status);
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_settings(ravurevare_plate* plate,
                                                                               ravurevare_plate_settings* settings);
/* The calibration matrix, 3 x 3 row by row: forces = matrix x (volts / excitation). */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_calibration(ravurevare_plate* plate,
                                                                                  float matrix[9]);
/* The zero set the session subtracts (counts): the one zeroed last in this session, else the
 * plate's stored one. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_zero(ravurevare_plate* plate,
                                                                           int32_t zero[3]);
/* How long the plate's frames waited on this host: from a report's arrival (when the system's
 * input queue took it in) to its processing, where its samples are taken in, over the plate's
 * current or last acquisition; and how many reports a pass of the component took from the plate
 * (more than one after the caller was away: the backlog is taken at once). */
typedef struct ravurevare_plate_latency {
    uint32_t struct_size;       /* sizeof(ravurevare_plate_latency) */
    uint32_t most_per_pass;     /* most reports taken from the plate in one pass */
    uint64_t reports;           /* reports measured */
    uint64_t passes;            /* passes that took at least one report */
    int64_t p50_us;             /* arrival to processing, microseconds: the median */
    int64_t p99_us;             /* the 99th percentile */
    int64_t max_us;             /* the longest, exact */
} ravurevare_plate_latency;

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_latency(ravurevare_plate* plate,
                                                                              ravurevare_plate_latency* latency);

/* Sets the plate's rate; the plate picks the nearest it has (2.5 to 1000 Hz). Not while running. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_set_rate(ravurevare_plate* plate,
                                                                           double rate_hz);

/* ---- Zeroing and acquisition (every plate of the session) ----------------------------- */

/* Zeroes every plate together: `samples` samples each at its rate, unloaded. The averages
 * become the zero the session subtracts; store non-zero also writes them into the plates. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_zero(ravurevare_session* session,
                                                                 int32_t samples, int32_t store);

/* Starts every plate together on one start frame. Samples come from ~0.2 s later on. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_start(ravurevare_session* session);

/* Waits up to timeout_ms (RAVUREVARE_WAIT_FOREVER: no limit) until every plate has
 * samples_per_plate samples, then copies the same number n <= samples_per_plate of samples of
 * every plate (the oldest first) into the caller's arrays and sets *samples_read to n. After a
 * timeout n may be smaller, 0 included; the rest comes with the next read. Each array holds
 * plate_count x samples_per_plate rows, plate by plate (the rows of plate p from
 * p x samples_per_plate on): counts, volts and forces 3 values a row (channels 0, 1, 2),
 * sequence (the plate's frame number, 0 to 255) and flags (RAVUREVARE_SAMPLE_*) one a row. Any
 * array may be NULL. Counts, volts and forces are against the session's zero. Frames are taken
 * in from the input queue only while a call waits: a timeout of 0 returns only the samples
 * taken in before, so a loop that wants what has arrived gives a timeout of some milliseconds. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_read(ravurevare_session* session,
                                                                 int32_t samples_per_plate, int32_t timeout_ms,
                                                                 int32_t* counts, float* volts, float* forces,
                                                                 int32_t* sequence, int32_t* flags,
                                                                 int32_t* samples_read);

/* Stops every plate; samples not yet read are dropped. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_stop(ravurevare_session* session);

/* Start, read samples_per_plate samples of every plate (as ravurevare_read lays them out),
 * stop. *samples_read is samples_per_plate unless a plate failed. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_record(ravurevare_session* session,
                                                                   int32_t samples_per_plate, int32_t* counts,
                                                                   float* volts, float* forces, int32_t* sequence,
                                                                   int32_t* flags, int32_t* samples_read);

#ifdef __cplusplus
}
#endif

#endif /* RAVUREVARE_RAVUREVARE_H */
