"""Loading libravurevare and declaring its functions for ctypes."""

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path

import numpy as np

from .errors import BY_STATUS, RavurevareError

OK = 0
SAMPLE_GAP = 1
SAMPLE_CLIPPED = 2
WAIT_FOREVER = -1
OPEN_ALL = 0
OPEN_NONE = 1
PLATE_ARRIVED = 1

_NAMES = {"win32": ["libravurevare.dll"], "darwin": ["libravurevare.dylib"]}.get(
    sys.platform, ["libravurevare.so.4", "libravurevare.so"])

_i32 = ctypes.c_int32
_i64 = ctypes.c_int64
_u64 = ctypes.c_uint64


class SessionOptions(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32), ("simulated_plates", _i32), ("virtual_clock", _i32),
                ("open_plates", _i32)]


class AttachedPlate(ctypes.Structure):
    _fields_ = [("device_path", ctypes.c_char * 512), ("vendor_id", _i32), ("product_id", _i32),
                ("version", _i32)]


class PlugEvent(ctypes.Structure):
    _fields_ = [("kind", _i32), ("number", _i32), ("serial_number", ctypes.c_char * 64),
                ("device_path", ctypes.c_char * 512)]


class PlateInfo(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32), ("number", _i32), ("serial_number", ctypes.c_char * 64),
                ("device_path", ctypes.c_char * 512), ("firmware_major", _i32), ("firmware_minor", _i32),
                ("vendor_id", _i32), ("product_id", _i32), ("present", _i32)]


class PlateStatus(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32), ("temperature_now", ctypes.c_float),
                ("temperature_min", ctypes.c_float), ("temperature_max", ctypes.c_float),
                ("time_on", ctypes.c_double), ("uses", ctypes.c_double),
                ("analog_power_on", _i32), ("acquisition_on", _i32)]


class PlateSettings(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32), ("rate_hz", ctypes.c_double),
                ("three_db_hz", ctypes.c_double), ("excitation_volts", ctypes.c_float),
                ("turbo_mode", _i32), ("decimation", _i32), ("in_range", _i32)]


class PlateLatency(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32), ("most_per_pass", ctypes.c_uint32),
                ("reports", ctypes.c_uint64), ("passes", ctypes.c_uint64), ("p50_us", _i64),
                ("p99_us", _i64), ("max_us", _i64)]


class ZeroResult(ctypes.Structure):
    _fields_ = [("number", _i32), ("samples", _i32), ("average", ctypes.c_double * 3),
                ("deviation", ctypes.c_double * 3), ("rms", ctypes.c_double * 3), ("zero", _i32 * 3)]


class Sample(ctypes.Structure):
    _fields_ = [("number", _i32), ("flags", _i32), ("frame", _i64), ("lost_before", _i64),
                ("arrival_us", _i64), ("device_time", ctypes.c_double), ("counts", _i32 * 3),
                ("volts", ctypes.c_float * 3), ("forces", ctypes.c_float * 3)]


# The samples a read fills, as numpy sees them: the C struct's layout, padding included.
SAMPLE_DTYPE = np.dtype([("number", np.int32), ("flags", np.int32), ("frame", np.int64),
                         ("lost_before", np.int64), ("arrival_us", np.int64), ("device_time", np.float64),
                         ("counts", np.int32, 3), ("volts", np.float32, 3), ("forces", np.float32, 3)],
                        align=True)
assert SAMPLE_DTYPE.itemsize == ctypes.sizeof(Sample)


def _candidates():
    explicit = os.environ.get("RAVUREVARE_LIBRARY")
    if explicit:
        yield explicit
        return
    here = Path(__file__).resolve().parent
    for name in _NAMES:
        if (here / name).exists():
            yield str(here / name)
    yield from _NAMES
    found = ctypes.util.find_library("ravurevare")
    if found:
        yield found


def _load():
    tried = []
    for candidate in _candidates():
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            tried.append(f"{candidate}: {error}")
    raise OSError("libravurevare not found; set RAVUREVARE_LIBRARY to its full path. Tried:\n  " +
                  "\n  ".join(tried))


def _p(kind):
    return ctypes.POINTER(kind)


_PROTOTYPES = {
    "ravurevare_version": (ctypes.c_char_p, []),
    "ravurevare_last_error_number": (_i32, []),
    "ravurevare_last_error_source": (ctypes.c_char_p, []),
    "ravurevare_last_error_description": (ctypes.c_char_p, []),
    "ravurevare_session_options_init": (None, [_p(SessionOptions)]),
    "ravurevare_open": (_i32, [_p(SessionOptions), _p(_u64)]),
    "ravurevare_close": (_i32, [_u64]),
    "ravurevare_list_attached": (_i32, [_u64, _p(AttachedPlate), _i32, _p(_i32)]),
    "ravurevare_open_plate": (_i32, [_u64, ctypes.c_char_p, _p(_u64)]),
    "ravurevare_plate_count": (_i32, [_u64, _p(_i32)]),
    "ravurevare_plate_at": (_i32, [_u64, _i32, _p(_u64)]),
    "ravurevare_plate_by_serial": (_i32, [_u64, ctypes.c_char_p, _p(_u64)]),
    "ravurevare_poll_events": (_i32, [_u64, _p(PlugEvent), _i32, _p(_i32)]),
    "ravurevare_plate_get_info": (_i32, [_u64, _p(PlateInfo)]),
    "ravurevare_plate_get_status": (_i32, [_u64, _p(PlateStatus)]),
    "ravurevare_plate_get_settings": (_i32, [_u64, _p(PlateSettings)]),
    "ravurevare_plate_get_latency": (_i32, [_u64, _p(PlateLatency)]),
    "ravurevare_plate_get_calibration": (_i32, [_u64, _p(ctypes.c_float)]),
    "ravurevare_plate_get_zero": (_i32, [_u64, _p(_i32)]),
    "ravurevare_plate_set_rate": (_i32, [_u64, ctypes.c_double]),
    "ravurevare_plate_repair_settings": (_i32, [_u64]),
    "ravurevare_zero": (_i32, [_u64, _p(_u64), _i32, _i32, _i32, _p(ZeroResult), _i32]),
    "ravurevare_start": (_i32, [_u64, _p(_u64), _i32, _p(_i64)]),
    "ravurevare_read": (_i32, [_u64, _p(Sample), _i32, _i32, _p(_i32)]),
    "ravurevare_stop": (_i32, [_u64]),
    "ravurevare_record_length": (_i32, [_u64, _p(_u64), _i32, ctypes.c_double, _p(_i64)]),
    "ravurevare_record": (_i32, [_u64, _p(_u64), _i32, ctypes.c_double, _p(Sample), _i64, _p(_i64)]),
}


class _Library:
    """The loaded library, loaded on first use."""

    def __init__(self):
        self._dll = None

    def __getattr__(self, name):
        if self._dll is None:
            dll = _load()
            for function, (restype, argtypes) in _PROTOTYPES.items():
                getattr(dll, function).restype = restype
                getattr(dll, function).argtypes = argtypes
            self._dll = dll
        return getattr(self._dll, name)


lib = _Library()


def text(raw):
    """A UTF-8 string of the library as str."""
    return raw.decode("utf-8", errors="replace") if raw else ""


def check(status):
    """Raises the calling thread's last error, as the exception its status names, when a call
    did not succeed."""
    if status != OK:
        kind = BY_STATUS.get(status, RavurevareError)
        raise kind(status, lib.ravurevare_last_error_number(), text(lib.ravurevare_last_error_source()),
                   text(lib.ravurevare_last_error_description()))


def struct(kind):
    """A sized struct, ready to be filled."""
    value = kind()
    value.struct_size = ctypes.sizeof(kind)
    return value


def handles(plates):
    """The C array of the plates' handles, and its length."""
    array = (_u64 * len(plates))(*(plate._handle for plate in plates))
    return array, len(plates)
