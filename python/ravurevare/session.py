"""Sessions, plates and recordings over libravurevare."""

import ctypes

import numpy as np

from ._library import (WAIT_FOREVER, PlateInfo, PlateLatency, PlateSettings, PlateStatus, SessionOptions, check,
                       lib, text)

CHANNELS = 3


def _struct(kind):
    value = kind()
    value.struct_size = ctypes.sizeof(kind)
    return value


def _pointer(array, kind):
    return array.ctypes.data_as(ctypes.POINTER(kind))


class Recording:
    """One plate's samples: counts, volts and forces shaped (samples, 3); sequence (the plate's
    frame numbers) and flags (SAMPLE_GAP, SAMPLE_CLIPPED) shaped (samples,); metadata a dict."""

    def __init__(self, counts, volts, forces, sequence, flags, metadata):
        self.counts = counts
        self.volts = volts
        self.forces = forces
        self.sequence = sequence
        self.flags = flags
        self.metadata = metadata

    def __len__(self):
        return len(self.forces)


class _Rows:
    """The caller-owned arrays of one read: plates x samples rows."""

    def __init__(self, plates, samples):
        self.samples = samples
        self.counts = np.zeros((plates, samples, CHANNELS), dtype=np.int32)
        self.volts = np.zeros((plates, samples, CHANNELS), dtype=np.float32)
        self.forces = np.zeros((plates, samples, CHANNELS), dtype=np.float32)
        self.sequence = np.zeros((plates, samples), dtype=np.int32)
        self.flags = np.zeros((plates, samples), dtype=np.int32)

    def arguments(self):
        return (_pointer(self.counts, ctypes.c_int32), _pointer(self.volts, ctypes.c_float),
                _pointer(self.forces, ctypes.c_float), _pointer(self.sequence, ctypes.c_int32),
                _pointer(self.flags, ctypes.c_int32))

    def recordings(self, plates, n):
        return [Recording(self.counts[i, :n].copy(), self.volts[i, :n].copy(), self.forces[i, :n].copy(),
                          self.sequence[i, :n].copy(), self.flags[i, :n].copy(), plate.metadata())
                for i, plate in enumerate(plates)]


class Plate:
    """A plate of a session; valid while its session is open."""

    def __init__(self, session, handle):
        self._session = session
        self._handle = handle

    @property
    def info(self):
        info = _struct(PlateInfo)
        check(lib.ravurevare_plate_get_info(self._handle, ctypes.byref(info)))
        return {"position": info.position, "serial_number": text(info.serial_number),
                "device_path": text(info.device_path),
                "firmware": f"{info.firmware_major}.{info.firmware_minor}",
                "vendor_id": info.vendor_id, "product_id": info.product_id}

    @property
    def serial_number(self):
        return self.info["serial_number"]

    @property
    def position(self):
        return self.info["position"]

    @property
    def status(self):
        status = _struct(PlateStatus)
        check(lib.ravurevare_plate_get_status(self._handle, ctypes.byref(status)))
        return {"temperature_now": status.temperature_now, "temperature_min": status.temperature_min,
                "temperature_max": status.temperature_max, "time_on": status.time_on, "uses": status.uses,
                "analog_power_on": bool(status.analog_power_on), "acquisition_on": bool(status.acquisition_on)}

    @property
    def settings(self):
        settings = _struct(PlateSettings)
        check(lib.ravurevare_plate_get_settings(self._handle, ctypes.byref(settings)))
        return {"rate_hz": settings.rate_hz, "three_db_hz": settings.three_db_hz,
                "excitation_volts": settings.excitation_volts, "turbo_mode": settings.turbo_mode,
                "decimation": settings.decimation}

    @property
    def latency(self):
        """How long frames waited on this host (microseconds) in the current or last acquisition."""
        latency = _struct(PlateLatency)
        check(lib.ravurevare_plate_get_latency(self._handle, ctypes.byref(latency)))
        return {name: getattr(latency, name) for name, _ in PlateLatency._fields_ if name != "struct_size"}

    @property
    def rate(self):
        """Samples per second; setting it picks the nearest rate the plate has."""
        return self.settings["rate_hz"]

    @rate.setter
    def rate(self, hz):
        check(lib.ravurevare_plate_set_rate(self._handle, float(hz)))

    @property
    def calibration(self):
        matrix = np.zeros((3, 3), dtype=np.float32)
        check(lib.ravurevare_plate_get_calibration(self._handle, _pointer(matrix, ctypes.c_float)))
        return matrix

    @property
    def zero(self):
        """The zero set (counts) the session subtracts."""
        zero = np.zeros(3, dtype=np.int32)
        check(lib.ravurevare_plate_get_zero(self._handle, _pointer(zero, ctypes.c_int32)))
        return zero

    def metadata(self):
        return {**self.info, **self.settings, "zero_counts": self.zero.tolist()}

    def record(self, seconds=None, samples=None):
        """Records every plate of the session together and returns this plate's Recording."""
        return self._session.record(seconds=seconds, samples=samples)[self.position - 1]


class Stream:
    """Streaming from every plate of a session: iterate to get, read after read, a list of one
    Recording per plate (the same number of samples each). Leaving the with-block stops."""

    def __init__(self, session, samples, timeout):
        self._session = session
        self._rows = _Rows(len(session.plates), samples)
        self._timeout = WAIT_FOREVER if timeout is None else int(timeout * 1000)

    def __enter__(self):
        check(lib.ravurevare_start(self._session._handle))
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        check(lib.ravurevare_stop(self._session._handle))

    def read(self):
        n = ctypes.c_int32(0)
        check(lib.ravurevare_read(self._session._handle, self._rows.samples, self._timeout, *self._rows.arguments(),
                                  ctypes.byref(n)))
        return self._rows.recordings(self._session.plates, n.value)

    def __iter__(self):
        while True:
            yield self.read()


class Session:
    """The plates found when it opened. Use it as a context manager, or close it."""

    def __init__(self, simulated=0, virtual_clock=False):
        options = SessionOptions()
        lib.ravurevare_session_options_init(ctypes.byref(options))
        options.simulated_plates = simulated
        options.virtual_clock = 1 if virtual_clock else 0
        handle = ctypes.c_void_p()
        check(lib.ravurevare_open(ctypes.byref(options), ctypes.byref(handle)))
        self._handle = handle
        count = ctypes.c_int32(0)
        check(lib.ravurevare_plate_count(self._handle, ctypes.byref(count)))
        self.plates = []
        for position in range(1, count.value + 1):
            plate = ctypes.c_void_p()
            check(lib.ravurevare_plate_at(self._handle, position, ctypes.byref(plate)))
            self.plates.append(Plate(self, plate))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Stops a running acquisition and closes the plates."""
        if self._handle:
            lib.ravurevare_close(self._handle)
            self._handle = None
            self.plates = []

    def plate(self, serial_number):
        """The plate with this serial number."""
        handle = ctypes.c_void_p()
        check(lib.ravurevare_plate_by_serial(self._handle, serial_number.encode("utf-8"), ctypes.byref(handle)))
        return next(plate for plate in self.plates if plate._handle.value == handle.value)

    def zero(self, samples=500, store=False):
        """Zeroes every plate together (unloaded); the averages become the zero the session
        subtracts, and with store=True also the plates' stored zero."""
        check(lib.ravurevare_zero(self._handle, int(samples), 1 if store else 0))

    def record(self, seconds=None, samples=None):
        """Records every plate together: a list of one Recording per plate."""
        if (seconds is None) == (samples is None):
            raise ValueError("give seconds or samples")
        if samples is None:
            samples = max(1, round(seconds * self.plates[0].rate)) if self.plates else 1
        rows = _Rows(len(self.plates), int(samples))
        n = ctypes.c_int32(0)
        check(lib.ravurevare_record(self._handle, rows.samples, *rows.arguments(), ctypes.byref(n)))
        return rows.recordings(self.plates, n.value)

    def stream(self, samples=100, timeout=None):
        """A Stream that reads `samples` samples per plate at a time, waiting at most `timeout`
        seconds for them (None: no limit)."""
        return Stream(self, int(samples), timeout)


def open(simulated=0, virtual_clock=False):  # noqa: A001 - the package's entry point
    """Opens a session: the real plates, or `simulated` simulated ones."""
    return Session(simulated=simulated, virtual_clock=virtual_clock)
