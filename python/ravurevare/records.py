"""What a plate tells about itself, as plain values."""

from dataclasses import dataclass
from typing import Tuple


@dataclass(frozen=True)
class AttachedPlate:
    """A plate as the bus shows it, before anything is sent to it."""
    device_path: str
    vendor_id: int
    product_id: int
    version: int


@dataclass(frozen=True)
class PlateInfo:
    """Who a plate is. `number` is its number in the session, kept while the session lasts."""
    number: int
    serial_number: str
    device_path: str
    firmware: str
    vendor_id: int
    product_id: int
    present: bool


@dataclass(frozen=True)
class PlateStatus:
    """The plate's status record, read from it just now."""
    temperature_now: float
    temperature_min: float
    temperature_max: float
    time_on: float
    uses: float
    analog_power_on: bool
    acquisition_on: bool


@dataclass(frozen=True)
class PlateSettings:
    """The converter record as the plate holds it. A record the converter cannot run has
    in_range False and no rate; Plate.repair_settings() writes a runnable one."""
    rate_hz: float
    three_db_hz: float
    excitation_volts: float
    turbo_mode: int
    decimation: int
    in_range: bool


@dataclass(frozen=True)
class Latency:
    """How long the plate's frames waited on this host (microseconds), in its last run."""
    reports: int
    passes: int
    most_per_pass: int
    p50_us: int
    p99_us: int
    max_us: int


@dataclass(frozen=True)
class ZeroResult:
    """A zeroing run's statistics per channel, in counts; `zero` is the set now in use."""
    number: int
    samples: int
    average: Tuple[float, float, float]
    deviation: Tuple[float, float, float]
    rms: Tuple[float, float, float]
    zero: Tuple[int, int, int]


@dataclass(frozen=True)
class PlugEvent:
    """A plate that came ("arrived") or went ("removed")."""
    kind: str
    number: int
    serial_number: str
    device_path: str
