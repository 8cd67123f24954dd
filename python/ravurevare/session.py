"""Sessions: finding, opening, zeroing and recording plates."""

import ctypes
import math

import numpy as np

from . import records
from ._library import (OPEN_ALL, OPEN_NONE, PLATE_ARRIVED, SAMPLE_DTYPE, AttachedPlate, PlugEvent, Sample,
                       SessionOptions, ZeroResult, check, handles, lib, text)
from .errors import PlateError, SessionClosedError, StateError
from .plate import Plate
from .recording import Recording, utc

_READ_CAPACITY = 4096
_READ_TIMEOUT_MS = 100
# Reads that may come back empty in a row before a recording gives up: 10 s of waiting.
_MOST_EMPTY_READS = 100


class Session:
    """The plates one program works with. Use it as a context manager, or close it.

    simulated: 0 for the real plates, or that many simulated ones. virtual_clock: time passes
    only while the session waits (tests). open_plates: False opens none, so that attached() lists
    them without a word to them and open_plate() opens the chosen ones.
    """

    def __init__(self, simulated=0, virtual_clock=False, open_plates=True):
        options = SessionOptions()
        lib.ravurevare_session_options_init(ctypes.byref(options))
        options.simulated_plates = simulated
        options.virtual_clock = 1 if virtual_clock else 0
        options.open_plates = OPEN_ALL if open_plates else OPEN_NONE
        handle = ctypes.c_uint64(0)
        check(lib.ravurevare_open(ctypes.byref(options), ctypes.byref(handle)))
        self._handle = handle.value
        self._plates = {}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        if self.closed:
            return "<ravurevare.Session (closed)>"
        return f"<ravurevare.Session with {len(self.plates)} plates>"

    @property
    def closed(self):
        return self._handle is None

    def close(self):
        """Stops a running acquisition and closes the plates. Its plates and streams are of no
        use afterwards (they raise SessionClosedError)."""
        if self._handle is not None:
            check(lib.ravurevare_close(self._handle))
            self._handle = None

    def _require_open(self, what="the session"):
        if self._handle is None:
            raise SessionClosedError(what)

    def _call(self, function, *arguments):
        self._require_open()
        check(function(self._handle, *arguments))

    def _plate(self, handle):
        """The Plate of a handle the library gave out, the same object every time."""
        number = handle & 0xFFFF
        if number not in self._plates:
            plate = Plate(self, handle, number, "")
            plate._serial_number = plate.info.serial_number
            self._plates[number] = plate
        return self._plates[number]

    # --- Finding and opening plates ---------------------------------------------------------

    def attached(self):
        """The plates attached now, found without sending them anything: AttachedPlate values."""
        count = ctypes.c_int32(0)
        self._call(lib.ravurevare_list_attached, None, 0, ctypes.byref(count))
        found = (AttachedPlate * count.value)()
        self._call(lib.ravurevare_list_attached, found, count.value, ctypes.byref(count))
        return [records.AttachedPlate(text(p.device_path), p.vendor_id, p.product_id, p.version)
                for p in found[:count.value]]

    def open_plate(self, serial_or_path):
        """Opens the plate with this device path (that plate alone) or serial number (which
        opens every plate: a serial number is read from an open plate) and returns it."""
        handle = ctypes.c_uint64(0)
        self._call(lib.ravurevare_open_plate, serial_or_path.encode("utf-8"), ctypes.byref(handle))
        return self._plate(handle.value)

    @property
    def plates(self):
        """The plates the session has opened, by number (removed ones included)."""
        count = ctypes.c_int32(0)
        self._call(lib.ravurevare_plate_count, ctypes.byref(count))
        found = []
        for number in range(1, count.value + 1):
            handle = ctypes.c_uint64(0)
            self._call(lib.ravurevare_plate_at, number, ctypes.byref(handle))
            found.append(self._plate(handle.value))
        return found

    def plate(self, key):
        """The plate with this number (int) or serial number (str)."""
        handle = ctypes.c_uint64(0)
        if isinstance(key, int):
            self._call(lib.ravurevare_plate_at, key, ctypes.byref(handle))
        else:
            self._call(lib.ravurevare_plate_by_serial, key.encode("utf-8"), ctypes.byref(handle))
        return self._plate(handle.value)

    def poll_events(self):
        """The plates that came and went since the last call: PlugEvent values. A plate that
        arrives is opened, and gets its old number back if it was here before."""
        events = (PlugEvent * 16)()
        count = ctypes.c_int32(16)
        found = []
        while count.value == 16:
            self._call(lib.ravurevare_poll_events, events, 16, ctypes.byref(count))
            found += [records.PlugEvent("arrived" if e.kind == PLATE_ARRIVED else "removed", e.number,
                                        text(e.serial_number), text(e.device_path)) for e in events[:count.value]]
        return found

    def _chosen(self, plates):
        plates = self._present() if plates is None else list(plates)
        for plate in plates:
            if plate._session is not self:
                raise ValueError(f"{plate!r} is not a plate of this session")
        return plates

    def _present(self):
        return [plate for plate in self.plates if plate.present]

    # --- Zeroing ------------------------------------------------------------------------------

    def zero(self, samples=500, store=False, plates=None):
        """Zeroes the plates together (unloaded): `samples` samples each at its own rate. The
        averages become the zero set the session subtracts, and with store=True also the plates'
        stored one. Returns a ZeroResult per plate."""
        plates = self._chosen(plates)
        array, count = handles(plates)
        results = (ZeroResult * count)()
        self._call(lib.ravurevare_zero, array, count, int(samples), 1 if store else 0, results, count)
        return [records.ZeroResult(r.number, r.samples, tuple(r.average), tuple(r.deviation), tuple(r.rms),
                                   tuple(r.zero)) for r in results]

    # --- Recording and streaming ------------------------------------------------------------

    def _start(self, plates):
        array, count = handles(plates)
        start = ctypes.c_int64(0)
        self._call(lib.ravurevare_start, array, count, ctypes.byref(start))
        return utc(start.value)

    def _read(self, buffer, timeout_ms):
        got = ctypes.c_int32(0)
        self._call(lib.ravurevare_read, buffer.ctypes.data_as(ctypes.POINTER(Sample)), len(buffer), timeout_ms,
                   ctypes.byref(got))
        return buffer[:got.value]

    def _stop(self):
        if not self.closed:
            self._call(lib.ravurevare_stop)

    def record(self, seconds, plates=None):
        """Records the plates (all present ones by default) together for `seconds`, each at its
        own rate, and returns a Recording per plate. Ctrl-C stops the plates and returns what
        was recorded so far (each Recording then says interrupted)."""
        plates = self._chosen(plates)
        wanted = {p.number: max(1, math.floor(p.rate * seconds + 0.5)) for p in plates}
        taken = {number: [] for number in wanted}
        last = dict.fromkeys(wanted, -1)
        interrupted = False
        buffer = np.zeros(_READ_CAPACITY, dtype=SAMPLE_DTYPE)

        def keep(block):
            for number in wanted:
                own = block[block["number"] == number]
                if len(own):
                    last[number] = max(last[number], int(own["frame"][-1]))
                    taken[number].append(own[own["frame"] < wanted[number]].copy())

        start = None
        try:
            start = self._start(plates)
            empty = 0
            while any(last[n] < wanted[n] - 1 for n in wanted):
                block = self._read(buffer, _READ_TIMEOUT_MS)
                empty = 0 if len(block) else empty + 1
                if empty > _MOST_EMPTY_READS:
                    raise PlateError(4, 4, "ravurevare", "the plates sent no samples for 10 s")
                keep(block)
        except KeyboardInterrupt:
            interrupted = True
        finally:
            self._stop()
        # What the run held back until its end.
        keep(self._read(buffer, 0))
        return [Recording(p.info, p.rate, p.zero, start,
                          np.concatenate(taken[p.number]) if taken[p.number] else np.zeros(0, SAMPLE_DTYPE),
                          interrupted) for p in plates]

    def stream(self, plates=None, timeout=0.1):
        """A Stream of the plates (all present ones by default); see Stream."""
        return Stream(self, self._chosen(plates), timeout)


class Stream:
    """A run of some plates, started on entering a with-block and stopped on leaving it.
    Iterating yields, read after read, a list of one Recording per plate with the samples that
    came since the last read (waiting up to `timeout` seconds for them). Ctrl-C stops the plates
    and ends the iteration."""

    def __init__(self, session, plates, timeout):
        self._session = session
        self.plates = plates
        self._timeout_ms = int(timeout * 1000)
        self._buffer = np.zeros(_READ_CAPACITY, dtype=SAMPLE_DTYPE)
        self._described = None
        self.start_utc = None

    def __repr__(self):
        return f"<ravurevare.Stream of plates {[p.number for p in self.plates]}>"

    def __enter__(self):
        self.start_utc = self._session._start(self.plates)
        self._described = [(p.info, p.rate, p.zero) for p in self.plates]
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        self._session._stop()

    def read(self):
        """The samples that came since the last read: one Recording per plate."""
        if self._described is None:
            self._session._require_open("the stream")
            raise StateError(5, 5, "ravurevare", "enter the stream (with ...) before reading it")
        block = self._session._read(self._buffer, self._timeout_ms)
        return [Recording(info, rate, zero, self.start_utc, block[block["number"] == info.number])
                for info, rate, zero in self._described]

    def __iter__(self):
        while True:
            try:
                block = self.read()
            except KeyboardInterrupt:
                self.stop()
                return
            yield block
