"""A plate of a session."""

import ctypes

import numpy as np

from ._library import PlateInfo, PlateLatency, PlateSettings, PlateStatus, check, lib, struct, text
from . import records


class Plate:
    """A plate of a session, numbered from 1 in the order the session first saw it; the number
    stays the plate's while the session lasts, also across removal and return.

    Reading info, settings, calibration, zero or latency never writes to the plate; status reads
    the plate's status record. Setting the rate and repairing the settings either take effect on
    the plate or raise PlateError and change nothing. After the session closed, every use raises
    SessionClosedError.
    """

    def __init__(self, session, handle, number, serial_number):
        self._session = session
        self._handle = handle
        self.number = number
        self._serial_number = serial_number

    def __repr__(self):
        if self._session.closed:
            return f"<ravurevare.Plate {self.number} {self._serial_number} (session closed)>"
        state = "present" if self.present else "removed"
        return f"<ravurevare.Plate {self.number} {self._serial_number} ({state})>"

    def _call(self, function, *arguments):
        self._session._require_open(f"plate {self.number}")
        check(function(self._handle, *arguments))

    @property
    def info(self):
        """Who the plate is: a PlateInfo."""
        info = struct(PlateInfo)
        self._call(lib.ravurevare_plate_get_info, ctypes.byref(info))
        return records.PlateInfo(info.number, text(info.serial_number), text(info.device_path),
                                 f"{info.firmware_major}.{info.firmware_minor}", info.vendor_id, info.product_id,
                                 bool(info.present))

    @property
    def serial_number(self):
        return self._serial_number

    @property
    def present(self):
        """False once the plate was removed."""
        return self.info.present

    @property
    def status(self):
        """The plate's status record, read now: a PlateStatus."""
        status = struct(PlateStatus)
        self._call(lib.ravurevare_plate_get_status, ctypes.byref(status))
        return records.PlateStatus(status.temperature_now, status.temperature_min, status.temperature_max,
                                   status.time_on, status.uses, bool(status.analog_power_on),
                                   bool(status.acquisition_on))

    @property
    def settings(self):
        """The converter record as stored: a PlateSettings."""
        settings = struct(PlateSettings)
        self._call(lib.ravurevare_plate_get_settings, ctypes.byref(settings))
        return records.PlateSettings(settings.rate_hz, settings.three_db_hz, settings.excitation_volts,
                                     settings.turbo_mode, settings.decimation, bool(settings.in_range))

    @property
    def latency(self):
        """How long frames waited on this host in the current or last run: a Latency."""
        latency = struct(PlateLatency)
        self._call(lib.ravurevare_plate_get_latency, ctypes.byref(latency))
        return records.Latency(latency.reports, latency.passes, latency.most_per_pass, latency.p50_us,
                               latency.p99_us, latency.max_us)

    @property
    def rate(self):
        """Samples per second; setting it picks the nearest rate the plate has (2.5 to 1000 Hz)."""
        return self.settings.rate_hz

    @rate.setter
    def rate(self, hz):
        self._call(lib.ravurevare_plate_set_rate, float(hz))

    def repair_settings(self):
        """Writes a runnable converter record over a stored one that is out of range."""
        self._call(lib.ravurevare_plate_repair_settings)

    @property
    def calibration(self):
        """The calibration matrix (3 x 3): forces = matrix @ (volts / excitation)."""
        matrix = np.zeros((3, 3), dtype=np.float32)
        self._call(lib.ravurevare_plate_get_calibration, matrix.ctypes.data_as(ctypes.POINTER(ctypes.c_float)))
        return matrix

    @property
    def zero(self):
        """The zero set (counts) the session subtracts."""
        zero = np.zeros(3, dtype=np.int32)
        self._call(lib.ravurevare_plate_get_zero, zero.ctypes.data_as(ctypes.POINTER(ctypes.c_int32)))
        return zero
