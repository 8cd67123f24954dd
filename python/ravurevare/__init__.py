"""USB force plates through libravurevare.

    import ravurevare
    with ravurevare.open(simulated=2) as session:
        session.zero()
        for recording in session.record(seconds=2):
            print(recording.metadata["serial_number"], recording.forces.mean(axis=0))
"""

from ._library import SAMPLE_CLIPPED, SAMPLE_GAP, lib
from .errors import RavurevareError
from .session import Plate, Recording, Session, Stream, open


def version():
    """The library's version."""
    return lib.ravurevare_version().decode()


__all__ = ["open", "Session", "Plate", "Recording", "Stream", "RavurevareError", "SAMPLE_GAP", "SAMPLE_CLIPPED",
           "version"]
