"""The failures of libravurevare as Python exceptions.

Every one is a RavurevareError, and the class tells what went wrong:

    ArgumentError    a value out of range (also a ValueError)
    NotFoundError    no plate with that number, serial number or path (also a LookupError)
    ComponentError   the component refused; number and source are the component's own
    PlateError       a plate failed: removed, silent, or it did not take a command
    StateError       not now: reading before a start, zeroing during a run
    SessionClosedError  an object used after its session closed (a StateError)
    SystemAccessError   the plates cannot be reached at all (no backend, udev)
    InternalError    out of memory or another unexpected failure
"""


class RavurevareError(Exception):
    """A call into libravurevare failed.

    status: the library's status code (RAVUREVARE_ERROR_*); number, source, description: the
    error as the component reports it (automation hosts see the same in Err.Number, Err.Source
    and Err.Description).
    """

    def __init__(self, status, number, source, description):
        super().__init__(f"{description} ({source}, {number})")
        self.status = status
        self.number = number
        self.source = source
        self.description = description


class ArgumentError(RavurevareError, ValueError):
    """A value out of range, or a plate of another session."""


class NotFoundError(RavurevareError, LookupError):
    """No plate with that number, serial number or path."""


class ComponentError(RavurevareError):
    """The component refused; number and source are the component's own."""


class PlateError(RavurevareError):
    """A plate failed: it was removed, fell silent, or did not take a command."""


class StateError(RavurevareError):
    """Not now: reading before a start, zeroing while plates run."""


class SessionClosedError(StateError):
    """A session, plate or stream used after its session was closed."""

    def __init__(self, what):
        super().__init__(5, 5, "ravurevare", f"{what} belongs to a session that is closed")


class SystemAccessError(RavurevareError):
    """The plates cannot be reached at all (no backend for real plates, udev out of reach)."""


class InternalError(RavurevareError):
    """Out of memory, or another failure the library did not expect."""


BY_STATUS = {1: ArgumentError, 2: NotFoundError, 3: ComponentError, 4: PlateError, 5: StateError,
             6: SystemAccessError, 7: InternalError}
