"""Loading libravurevare and declaring its functions for ctypes."""

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path

from .errors import RavurevareError

OK = 0
SAMPLE_GAP = 1
SAMPLE_CLIPPED = 2
WAIT_FOREVER = -1

_NAMES = {"win32": ["libravurevare.dll"], "darwin": ["libravurevare.dylib"]}.get(
    sys.platform, ["libravurevare.so.3", "libravurevare.so"])


class SessionOptions(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32), ("simulated_plates", ctypes.c_int32),
                ("virtual_clock", ctypes.c_int32)]


class PlateInfo(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32), ("position", ctypes.c_int32),
                ("serial_number", ctypes.c_char * 64), ("device_path", ctypes.c_char * 512),
                ("firmware_major", ctypes.c_int32), ("firmware_minor", ctypes.c_int32),
                ("vendor_id", ctypes.c_int32), ("product_id", ctypes.c_int32)]


class PlateStatus(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32), ("temperature_now", ctypes.c_float),
                ("temperature_min", ctypes.c_float), ("temperature_max", ctypes.c_float),
                ("time_on", ctypes.c_double), ("uses", ctypes.c_double),
                ("analog_power_on", ctypes.c_int32), ("acquisition_on", ctypes.c_int32)]


class PlateSettings(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32), ("rate_hz", ctypes.c_float),
                ("three_db_hz", ctypes.c_float), ("excitation_volts", ctypes.c_float),
                ("turbo_mode", ctypes.c_int32), ("decimation", ctypes.c_int32)]


class PlateLatency(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32), ("most_per_pass", ctypes.c_uint32),
                ("reports", ctypes.c_uint64), ("passes", ctypes.c_uint64), ("p50_us", ctypes.c_int64),
                ("p99_us", ctypes.c_int64), ("max_us", ctypes.c_int64)]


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


_i32 = ctypes.c_int32
_p_i32 = ctypes.POINTER(ctypes.c_int32)
_p_f32 = ctypes.POINTER(ctypes.c_float)
_session_p = ctypes.c_void_p
_plate_p = ctypes.c_void_p

_PROTOTYPES = {
    "ravurevare_version": (ctypes.c_char_p, []),
    "ravurevare_last_error_number": (_i32, []),
    "ravurevare_last_error_source": (ctypes.c_char_p, []),
    "ravurevare_last_error_description": (ctypes.c_char_p, []),
    "ravurevare_session_options_init": (None, [ctypes.POINTER(SessionOptions)]),
    "ravurevare_open": (_i32, [ctypes.POINTER(SessionOptions), ctypes.POINTER(_session_p)]),
    "ravurevare_close": (None, [_session_p]),
    "ravurevare_plate_count": (_i32, [_session_p, _p_i32]),
    "ravurevare_plate_at": (_i32, [_session_p, _i32, ctypes.POINTER(_plate_p)]),
    "ravurevare_plate_by_serial": (_i32, [_session_p, ctypes.c_char_p, ctypes.POINTER(_plate_p)]),
    "ravurevare_plate_get_info": (_i32, [_plate_p, ctypes.POINTER(PlateInfo)]),
    "ravurevare_plate_get_status": (_i32, [_plate_p, ctypes.POINTER(PlateStatus)]),
    "ravurevare_plate_get_settings": (_i32, [_plate_p, ctypes.POINTER(PlateSettings)]),
    "ravurevare_plate_get_latency": (_i32, [_plate_p, ctypes.POINTER(PlateLatency)]),
    "ravurevare_plate_get_calibration": (_i32, [_plate_p, _p_f32]),
    "ravurevare_plate_get_zero": (_i32, [_plate_p, _p_i32]),
    "ravurevare_plate_set_rate": (_i32, [_plate_p, ctypes.c_double]),
    "ravurevare_zero": (_i32, [_session_p, _i32, _i32]),
    "ravurevare_start": (_i32, [_session_p]),
    "ravurevare_read": (_i32, [_session_p, _i32, _i32, _p_i32, _p_f32, _p_f32, _p_i32, _p_i32, _p_i32]),
    "ravurevare_stop": (_i32, [_session_p]),
    "ravurevare_record": (_i32, [_session_p, _i32, _p_i32, _p_f32, _p_f32, _p_i32, _p_i32, _p_i32]),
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
    """Raises the calling thread's last error when a call did not succeed."""
    if status != OK:
        raise RavurevareError(status, lib.ravurevare_last_error_number(),
                              text(lib.ravurevare_last_error_source()),
                              text(lib.ravurevare_last_error_description()))
