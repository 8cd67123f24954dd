"""One plate's samples of a run, as numpy arrays."""

import datetime

import numpy as np

from ._library import SAMPLE_CLIPPED


class Recording:
    """One plate's samples of a run, oldest first.

    Arrays (n samples):
        frame        int64 (n,)    frames since the plate's first of the run, lost ones included
        lost_before  int64 (n,)    frames lost between the plate's previous sample and this one
        device_time  float64 (n,)  seconds on the plate's own clock: frame / rate_hz
        arrival_time float64 (n,)  seconds on the host's monotonic clock since the run's start
        counts       int32 (n, 3)  against the session's zero set
        volts        float32 (n, 3)
        forces       float32 (n, 3)
        clipped      bool (n,)     a converter channel was clipped
    And: plate (PlateInfo), rate_hz, zero (the zero set subtracted), start_utc (the run's start
    frame on the calendar clock, a timezone-aware datetime), interrupted (Ctrl-C ended it).
    """

    def __init__(self, plate, rate_hz, zero, start_utc, samples, interrupted=False):
        self.plate = plate
        self.rate_hz = rate_hz
        self.zero = zero
        self.start_utc = start_utc
        self.interrupted = interrupted
        self.frame = samples["frame"].copy()
        self.lost_before = samples["lost_before"].copy()
        self.device_time = samples["device_time"].copy()
        self.arrival_time = samples["arrival_us"] / 1e6
        self.counts = samples["counts"].copy()
        self.volts = samples["volts"].copy()
        self.forces = samples["forces"].copy()
        self.clipped = (samples["flags"] & SAMPLE_CLIPPED) != 0

    def __len__(self):
        return len(self.frame)

    @property
    def frames_lost(self):
        """All frames lost during the recording."""
        return int(self.lost_before.sum())

    def __repr__(self):
        state = ", interrupted" if self.interrupted else ""
        return (f"<ravurevare.Recording of plate {self.plate.number} ({self.plate.serial_number}): "
                f"{len(self)} samples at {self.rate_hz:g} Hz, {self.frames_lost} frames lost{state}>")

    def to_dataframe(self):
        """The samples as a pandas DataFrame indexed by device time (needs pandas)."""
        try:
            import pandas as pd
        except ImportError as error:
            raise ImportError("to_dataframe() needs pandas (Debian: python3-pandas)") from error
        columns = {"frame": self.frame, "arrival_time": self.arrival_time, "lost_before": self.lost_before,
                   "clipped": self.clipped}
        for kind in ("forces", "volts", "counts"):
            values = getattr(self, kind)
            for channel in range(3):
                columns[f"{kind}_{channel}"] = values[:, channel]
        return pd.DataFrame(columns, index=pd.Index(self.device_time, name="device_time"))


def utc(microseconds):
    """Microseconds since 1970 as a timezone-aware datetime."""
    return datetime.datetime.fromtimestamp(microseconds / 1e6, tz=datetime.timezone.utc)
