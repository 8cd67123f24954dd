/*
 * libravurevare: the C interface of the RAVUREVARE force-plate component.
 *
 * For every host that calls plain C functions in a shared library: C and C++, Python (ctypes),
 * LabVIEW (Call Library Function Node), MATLAB (loadlibrary), C# (P/Invoke).
 *
 * Usage, in short:
 *
 *     ravurevare_session session;
 *     ravurevare_open_simulated(2, &session);          (or ravurevare_open(NULL, &session))
 *     ravurevare_zero(session, NULL, 0, 500, 0, NULL, 0);       (optional: every plate)
 *     ravurevare_record(session, NULL, 0, 1.0, samples, capacity, &count);
 *     ravurevare_close(session);
 *
 * Plates are numbered from 1 in the order the session first saw them, and keep their number
 * while the session lasts (a plate removed and plugged in again gets its number back).
 *
 * Threads: a session belongs to the thread that opened it; call it from that thread only
 * (sessions of different threads are independent). The calls do the component's work on the
 * calling thread while they wait, so the caller needs no message loop. Between calls the plates
 * go on sending: their frames wait in the input queue (4096 reports deep on Linux, the HID
 * driver's queue on Windows, 512 for simulated plates) and the next read takes them in order;
 * what overflowed the queue shows in each sample's lost_before. A session whose thread has
 * ended may be closed from any thread.
 *
 * Errors: every call that can fail returns a ravurevare_status; RAVUREVARE_OK is 0. The
 * calling thread's last error (number, source, description) tells more; it is kept until the
 * thread's next failing call. Component errors carry the numbers and texts that automation
 * hosts see in Err.Number, Err.Source and Err.Description.
 *
 * Stable ABI rules:
 *  - Only C types cross the interface: fixed-width integers, float, double, UTF-8 strings
 *    (const char*, NUL-terminated) and handles. No C++ type, no exception crosses it.
 *  - Handles are 64-bit numbers, never pointers: a handle whose session was closed, or that was
 *    never given out, makes a call fail with RAVUREVARE_ERROR_STATE; no handle is used again.
 *  - A struct the caller passes alone starts with struct_size, which the caller sets to the size
 *    it was compiled with (the *_init functions do); the library fills only the members that
 *    size covers. Structs only ever grow at their end. Structs in arrays (samples, attached
 *    plates, events, zero results) have no struct_size: their layout never changes; another
 *    layout comes with new functions.
 *  - Every array the library writes comes with its capacity in elements; nothing is written
 *    beyond it. Lengths of runs are 64-bit (samples) or double (seconds).
 *  - Functions are never changed once released; new behaviour comes as new functions.
 *  - Strings the library returns (const char*) stay valid as documented at each function;
 *    arrays are always the caller's.
 *  - The library's major version (the soname's number) changes only when a rule above breaks.
 *    Version 4 broke them on purpose, before any release: handles became numbers, every read
 *    names its capacity, samples carry their times and losses, runs take any plates.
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
#define RAVUREVARE_ERROR_ARGUMENT 1   /* a null pointer, a value out of range, a capacity too small */
#define RAVUREVARE_ERROR_NOT_FOUND 2  /* no plate with that number, serial number or path */
#define RAVUREVARE_ERROR_COMPONENT 3  /* the component refused: see the last error's number */
#define RAVUREVARE_ERROR_PLATE 4      /* a plate failed: removed, silent, or did not take a command */
#define RAVUREVARE_ERROR_STATE 5      /* not now: reading before start, a closed session's handle */
#define RAVUREVARE_ERROR_SYSTEM 6     /* the plates cannot be reached at all (no backend, udev) */
#define RAVUREVARE_ERROR_INTERNAL 7   /* out of memory or another unexpected failure */

/* Flags of a sample. */
#define RAVUREVARE_SAMPLE_GAP 1      /* frames were lost before this sample (lost_before > 0) */
#define RAVUREVARE_SAMPLE_CLIPPED 2  /* a channel of the converter was clipped */

/* Wait without a limit (reads end anyway when a plate falls silent for 3.1 s). */
#define RAVUREVARE_WAIT_FOREVER (-1)

/* Handles: 0 is never a valid one. */
typedef uint64_t ravurevare_session;
typedef uint64_t ravurevare_plate;

/* ---- Library and errors --------------------------------------------------------------- */

/* The product's version, "major.minor.patch"; static. (The file name and soname carry the C ABI's
 * version, which is apart from it: libravurevare.so.4.) */
RAVUREVARE_API const char* RAVUREVARE_CALL ravurevare_version(void);

/* The calling thread's last error: the component's number (the status code for the library's
 * own errors), source and description. The strings stay valid until the thread's next failing
 * call; "" when nothing failed yet. */
RAVUREVARE_API int32_t RAVUREVARE_CALL ravurevare_last_error_number(void);
RAVUREVARE_API const char* RAVUREVARE_CALL ravurevare_last_error_source(void);
RAVUREVARE_API const char* RAVUREVARE_CALL ravurevare_last_error_description(void);

/* ---- Sessions ------------------------------------------------------------------------- */

#define RAVUREVARE_OPEN_ALL 0   /* open every plate attached when the session opens */
#define RAVUREVARE_OPEN_NONE 1  /* open none: list them, then open the chosen ones */

typedef struct ravurevare_session_options {
    uint32_t struct_size;      /* sizeof(ravurevare_session_options) */
    int32_t simulated_plates;  /* 0: the real plates; 1 to 16: that many simulated plates */
    int32_t virtual_clock;     /* non-zero: time passes only while the session waits (tests) */
    int32_t open_plates;       /* RAVUREVARE_OPEN_ALL or RAVUREVARE_OPEN_NONE */
} ravurevare_session_options;

/* Sets struct_size and the defaults (real plates, real clock, every plate opened). */
RAVUREVARE_API void RAVUREVARE_CALL ravurevare_session_options_init(ravurevare_session_options* options);

/* Opens a session, and every plate attached unless the options say otherwise (about a second,
 * plates opened together overlap). options NULL: the defaults. No plate is not an error. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_open(const ravurevare_session_options* options,
                                                                 ravurevare_session* session);
/* The same with `plates` simulated plates on the real clock, all opened. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_open_simulated(int32_t plates,
                                                                           ravurevare_session* session);
/* Stops a running acquisition, closes and powers down every plate, and ends the session: its
 * handle and its plates' handles are stale from now on. A stale handle is ignored; so is a
 * session of another thread that still runs (the last error says so). Returns the status. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_close(ravurevare_session session);

/* ---- Finding and opening plates ------------------------------------------------------- */

/* A plate as the bus shows it, before anything is sent to it. */
typedef struct ravurevare_attached_plate {
    char device_path[512];  /* UTF-8, NUL-terminated */
    int32_t vendor_id;
    int32_t product_id;
    int32_t version;        /* the device's release number */
} ravurevare_attached_plate;

/* The plates attached now, found without a word to them: sets *count to how many there are and
 * fills the first min(count, capacity) elements. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_list_attached(ravurevare_session session,
                                                                          ravurevare_attached_plate* plates,
                                                                          int32_t capacity, int32_t* count);
/* Opens the plate with this device path (that plate alone) or serial number (which is read from
 * open plates: the session opens every plate attached, and gives out the one asked for). */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_open_plate(ravurevare_session session,
                                                                       const char* serial_or_path,
                                                                       ravurevare_plate* plate);

/* The highest plate number given out so far: plates 1 to count. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_count(ravurevare_session session,
                                                                        int32_t* count);
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_at(ravurevare_session session, int32_t number,
                                                                     ravurevare_plate* plate);
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_by_serial(ravurevare_session session,
                                                                            const char* serial_number,
                                                                            ravurevare_plate* plate);

/* ---- Plug and play -------------------------------------------------------------------- */

#define RAVUREVARE_PLATE_ARRIVED 1
#define RAVUREVARE_PLATE_REMOVED 2

typedef struct ravurevare_plug_event {
    int32_t kind;              /* RAVUREVARE_PLATE_ARRIVED or RAVUREVARE_PLATE_REMOVED */
    int32_t number;            /* the plate's number; a plate that arrives is opened */
    char serial_number[64];
    char device_path[512];
} ravurevare_plug_event;

/* Lets the system's plug and play reach the session, then hands out up to `capacity` of the
 * plates that came or went since (the rest wait for the next call). */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_poll_events(ravurevare_session session,
                                                                        ravurevare_plug_event* events,
                                                                        int32_t capacity, int32_t* count);

/* ---- Plates --------------------------------------------------------------------------- */

typedef struct ravurevare_plate_info {
    uint32_t struct_size;       /* sizeof(ravurevare_plate_info) */
    int32_t number;             /* from 1 */
    char serial_number[64];     /* UTF-8, NUL-terminated */
    char device_path[512];      /* UTF-8, NUL-terminated (/dev/hidraw0, \\?\hid#vid_...) */
    int32_t firmware_major;
    int32_t firmware_minor;
    int32_t vendor_id;
    int32_t product_id;
    int32_t present;            /* 0 once the plate was removed */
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
    double rate_hz;             /* samples per second (0 when not in_range) */
    double three_db_hz;         /* the converter filter's -3 dB frequency (0 when not in_range) */
    float excitation_volts;
    int32_t turbo_mode;         /* as stored */
    int32_t decimation;         /* as stored */
    int32_t in_range;           /* 0: the stored record is one the converter cannot run */
} ravurevare_plate_settings;

/* Getters never write to a plate: they give the records the session read when it opened it
 * (get_status reads the plate's status record: a request and its reply). */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_info(ravurevare_plate plate,
                                                                           ravurevare_plate_info* info);
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_status(ravurevare_plate plate,
                                                                             ravurevare_plate_status* status);
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_settings(ravurevare_plate plate,
                                                                               ravurevare_plate_settings* settings);
/* The calibration matrix, 3 x 3 row by row: forces = matrix x (volts / excitation). */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_calibration(ravurevare_plate plate,
                                                                                  float matrix[9]);
/* The zero set the session subtracts (counts): the one zeroed last in this session, else the
 * plate's stored one. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_zero(ravurevare_plate plate,
                                                                           int32_t zero[3]);
/* How long the plate's frames waited on this host: from a report's arrival (when the system's
 * input queue took it in) to its processing, over the plate's current or last acquisition; and
 * how many reports a pass of the component took from the plate. */
typedef struct ravurevare_plate_latency {
    uint32_t struct_size;       /* sizeof(ravurevare_plate_latency) */
    uint32_t most_per_pass;     /* most reports taken from the plate in one pass */
    uint64_t reports;           /* reports measured */
    uint64_t passes;            /* passes that took at least one report */
    int64_t p50_us;             /* arrival to processing, microseconds: the median */
    int64_t p99_us;             /* the 99th percentile */
    int64_t max_us;             /* the longest, exact */
} ravurevare_plate_latency;

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_latency(ravurevare_plate plate,
                                                                              ravurevare_plate_latency* latency);

/* Commands either take effect on the plate or fail (RAVUREVARE_ERROR_PLATE) and leave what the
 * getters report as it was. Not during the plate's run. */

/* Sets the plate's rate; the plate picks the nearest it has (2.5 to 1000 Hz). */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_set_rate(ravurevare_plate plate,
                                                                           double rate_hz);
/* Writes the nearest runnable converter record over a stored one that is not in range. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_repair_settings(ravurevare_plate plate);

/* ---- Zeroing and acquisition ---------------------------------------------------------- */
/* `plates` lists the plates to work on, `plate_count` of them; NULL and 0: every plate of the
 * session that is attached. */

typedef struct ravurevare_zero_result {
    int32_t number;          /* the plate */
    int32_t samples;
    double average[3];       /* counts */
    double deviation[3];
    double rms[3];
    int32_t zero[3];         /* the averages in whole counts: the zero set now in use */
} ravurevare_zero_result;

/* Zeroes the plates together: `samples` samples each at its own rate, unloaded. The averages
 * become the zero sets the session subtracts; store non-zero also writes them into the plates.
 * Fills up to `capacity` results (results may be NULL with capacity 0). */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_zero(ravurevare_session session,
                                                                 const ravurevare_plate* plates, int32_t plate_count,
                                                                 int32_t samples, int32_t store,
                                                                 ravurevare_zero_result* results, int32_t capacity);

/* One sample of a run. */
typedef struct ravurevare_sample {
    int32_t number;          /* the plate's number */
    int32_t flags;           /* RAVUREVARE_SAMPLE_* */
    int64_t frame;           /* frames since the plate's first of the run, lost ones included */
    int64_t lost_before;     /* frames lost between the plate's previous sample and this one */
    int64_t arrival_us;      /* the host's monotonic clock, microseconds since the run's start */
    double device_time;      /* seconds on the plate's clock: frame / rate */
    int32_t counts[3];       /* against the session's zero set */
    float volts[3];
    float forces[3];
} ravurevare_sample;

/* Starts the plates together on one USB frame, each at its own rate. Samples come from ~0.2 s
 * later on. *start_utc_us (may be NULL): the start frame on the calendar clock, microseconds
 * since 1970. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_start(ravurevare_session session,
                                                                  const ravurevare_plate* plates, int32_t plate_count,
                                                                  int64_t* start_utc_us);

/* Waits up to timeout_ms (RAVUREVARE_WAIT_FOREVER: no limit) until `capacity` samples are in,
 * then copies up to `capacity` of them, the oldest first, every plate's in the order they
 * arrived, and sets *samples_read. After a timeout fewer, 0 included; the rest come with the
 * next read. Frames are taken in only while a call waits: a timeout of 0 returns only the
 * samples taken in before. Samples left when the run stops stay readable until the next start.
 * A plate that failed gives RAVUREVARE_ERROR_PLATE once the samples before it are read. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_read(ravurevare_session session,
                                                                 ravurevare_sample* samples, int32_t capacity,
                                                                 int32_t timeout_ms, int32_t* samples_read);

/* Stops the plates of the run. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_stop(ravurevare_session session);

/* The samples a recording of `seconds` gives: each plate's rate times the length. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_record_length(ravurevare_session session,
                                                                          const ravurevare_plate* plates,
                                                                          int32_t plate_count, double seconds,
                                                                          int64_t* samples);
/* Start, read `seconds` of every plate (each plate's rate times the length), stop. The capacity
 * must hold them all (ravurevare_record_length), else RAVUREVARE_ERROR_ARGUMENT before anything
 * starts. */
RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_record(ravurevare_session session,
                                                                   const ravurevare_plate* plates, int32_t plate_count,
                                                                   double seconds, ravurevare_sample* samples,
                                                                   int64_t capacity, int64_t* samples_read);

#ifdef __cplusplus
}
#endif

#endif /* RAVUREVARE_RAVUREVARE_H */
