"""The component's failures as Python exceptions."""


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
