"""USB force plates from Python, through libravurevare.

Opening
    session = ravurevare.open_session(simulated=2)   # or open_session() for the real plates
    Use the session as a context manager (with ... as session:) or call session.close().
    open_session(open_plates=False) opens none: session.attached() then lists the plates
    attached without sending them anything, and session.open_plate(serial_or_path) opens one.

Plates
    session.plates is the list of plates opened, numbered from 1 in the order the session first
    saw them; a plate keeps its number while the session lasts. session.plate(2) or
    session.plate("SIM0002") finds one. A plate's info, settings, calibration, zero and latency
    are read without writing to it; status reads its status record. plate.rate = 500 sets its
    rate (each plate may have its own); a command a plate does not take raises PlateError and
    changes nothing.

Zeroing
    session.zero(samples=500) zeroes the unloaded plates together and returns a ZeroResult per
    plate (averages, deviations, RMS in counts); the averages are subtracted from then on, and
    with store=True also written into the plates.

Recording
    session.record(seconds=2) returns a Recording per plate: rate x seconds samples of each.
    Arrays: forces, volts, counts (n, 3); frame, lost_before, device_time, arrival_time,
    clipped (n,). device_time is frame / rate on the plate's clock; arrival_time is the host's
    monotonic clock since the run's start (start_utc). lost_before counts the frames lost before
    each sample. Ctrl-C during a recording stops the plates and returns what came so far
    (recording.interrupted). recording.to_dataframe() gives a pandas DataFrame when pandas is
    installed.

Streaming
    with session.stream() as stream:
        for recordings in stream:      # one Recording per plate, read after read
            ...
    Leaving the block, or Ctrl-C, stops the plates.

Plug and play
    session.poll_events() returns the plates that came ("arrived") and went ("removed").

Errors
    Every failure is a RavurevareError; its class tells which kind: ArgumentError, NotFoundError,
    ComponentError, PlateError, StateError (SessionClosedError: an object used after its session
    closed), SystemAccessError, InternalError.
"""

from ._library import SAMPLE_CLIPPED, SAMPLE_GAP, lib
from .errors import (ArgumentError, ComponentError, InternalError, NotFoundError, PlateError, RavurevareError,
                     SessionClosedError, StateError, SystemAccessError)
from .plate import Plate
from .recording import Recording
from .records import AttachedPlate, Latency, PlateInfo, PlateSettings, PlateStatus, PlugEvent, ZeroResult
from .session import Session, Stream


def open_session(simulated=0, virtual_clock=False, open_plates=True):
    """Opens a session: the real plates, or `simulated` simulated ones. See Session."""
    return Session(simulated=simulated, virtual_clock=virtual_clock, open_plates=open_plates)


def version():
    """The product's version."""
    return lib.ravurevare_version().decode()


__all__ = ["open_session", "Session", "Plate", "Recording", "Stream", "AttachedPlate", "PlateInfo", "PlateStatus",
           "PlateSettings", "Latency", "ZeroResult", "PlugEvent", "RavurevareError", "ArgumentError",
           "NotFoundError", "ComponentError", "PlateError", "StateError", "SessionClosedError",
           "SystemAccessError", "InternalError", "SAMPLE_GAP", "SAMPLE_CLIPPED", "version"]
