"""The Python package over simulated plates on the virtual clock."""

import numpy as np
import pytest

import ravurevare
from ravurevare import _library


@pytest.fixture
def session():
    with ravurevare.open(simulated=2, virtual_clock=True) as s:
        yield s


def load(k):
    """What simulated plate k carries once zeroed."""
    return np.array([10.0 * k, -20.0 * k, 700.0 + 50.0 * k])


def test_plates_with_their_identity_and_records(session):
    assert [p.serial_number for p in session.plates] == ["SIM0001", "SIM0002"]
    plate = session.plate("SIM0002")
    assert plate.position == 2
    assert plate.info["firmware"] == "2.1"
    assert plate.settings["excitation_volts"] == pytest.approx(5.0)
    np.testing.assert_allclose(plate.calibration, np.diag([1000.0, 1000.0, 2000.0]))
    assert plate.status["analog_power_on"] is True
    plate.rate = 500
    assert plate.rate == pytest.approx(500, rel=0.01)


def test_record_returns_arrays_per_plate_and_metadata(session):
    session.zero(samples=300)
    recordings = session.record(seconds=2)
    assert len(recordings) == 2
    for k, recording in enumerate(recordings, start=1):
        assert recording.forces.shape == (200, 3)  # 2 s at the plates' 100 Hz
        assert recording.counts.dtype == np.int32 and recording.counts.shape == (200, 3)
        assert recording.sequence.shape == (200,)
        np.testing.assert_allclose(recording.forces.mean(axis=0), load(k), atol=2.0)
        assert not recording.flags.any()
        assert np.array_equal((np.diff(recording.sequence) % 256), np.ones(199))
        assert recording.metadata["serial_number"] == f"SIM000{k}"
        assert recording.metadata["rate_hz"] == pytest.approx(100.0, rel=0.01)
        assert recording.metadata["zero_counts"] == session.plates[k - 1].zero.tolist()
    latency = session.plates[0].latency
    assert latency["reports"] >= 200 and latency["passes"] >= 1 and latency["most_per_pass"] >= 1
    assert 0 <= latency["p50_us"] <= latency["p99_us"] <= latency["max_us"]
    # A plate's own recording is its part of one recording of every plate.
    assert len(session.plates[1].record(samples=10)) == 10


def test_stream_reads_block_after_block_and_stops_on_leaving(session):
    sequences = []
    with session.stream(samples=40, timeout=5) as stream:
        for i, block in enumerate(stream):
            assert [len(r) for r in block] == [40, 40]
            assert np.array_equal(block[0].sequence, block[1].sequence)
            sequences.extend(block[0].sequence.tolist())
            if i == 2:
                break
        assert session.plates[0].status["acquisition_on"] is True
    assert session.plates[0].status["acquisition_on"] is False
    assert all((b - a) % 256 == 1 for a, b in zip(sequences, sequences[1:]))


@pytest.mark.parametrize("call, status, number, source, description", [
    (lambda s: s.plate("SIM0009"), 2, 2, "libravurevare", 'no plate with serial number "SIM0009"'),
    (lambda s: s.zero(samples=2_000_000_000), 3, 7, "VI ZIV ODE ZI Ruzevo Vadirerud", "Out of memory"),
    (lambda s: s.stream().read(), 5, 5, "libravurevare", "no acquisition runs: call ravurevare_start first"),
])
def test_errors_carry_the_components_number_and_text(session, call, status, number, source, description):
    with pytest.raises(ravurevare.RavurevareError) as raised:
        call(session)
    error = raised.value
    assert (error.status, error.number, error.source, error.description) == (status, number, source, description)


def test_leaving_the_session_closes_it():
    with ravurevare.open(simulated=1, virtual_clock=True) as s:
        stream = s.stream(samples=5)
        stream.__enter__()  # left running on purpose: closing stops it
    assert s.plates == []
    s.close()  # a second close does nothing


def test_the_library_named_by_the_environment_comes_first(tmp_path, monkeypatch):
    missing = tmp_path / "libravurevare-missing.so"
    monkeypatch.setenv("RAVUREVARE_LIBRARY", str(missing))
    with pytest.raises(OSError, match="libravurevare not found; set RAVUREVARE_LIBRARY") as raised:
        _library._load()
    assert str(missing) in str(raised.value)
