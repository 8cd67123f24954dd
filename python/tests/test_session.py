"""The Python package over simulated plates, on the virtual clock unless real time matters."""

import signal
import threading

import numpy as np
import pytest

import ravurevare
from ravurevare import _library


@pytest.fixture
def session():
    with ravurevare.open_session(simulated=2, virtual_clock=True) as s:
        yield s


def load(k):
    """What simulated plate k carries once zeroed."""
    return np.array([10.0 * k, -20.0 * k, 700.0 + 50.0 * k])


def test_plates_with_their_identity_and_records(session):
    assert [p.serial_number for p in session.plates] == ["SIM0001", "SIM0002"]
    plate = session.plate("SIM0002")
    assert plate is session.plate(2) is session.plates[1]
    assert repr(plate) == "<ravurevare.Plate 2 SIM0002 (present)>"
    assert plate.info == ravurevare.PlateInfo(2, "SIM0002", plate.info.device_path, "2.1", 0x2B9F, 1, True)
    assert plate.settings.excitation_volts == pytest.approx(5.0)
    assert plate.settings.in_range
    np.testing.assert_allclose(plate.calibration, np.diag([1000.0, 1000.0, 2000.0]))
    assert plate.status.analog_power_on is True
    plate.rate = 500
    assert plate.rate == 500


def test_plates_are_listed_without_opening_and_opened_by_choice():
    with ravurevare.open_session(simulated=2, virtual_clock=True, open_plates=False) as s:
        attached = s.attached()
        assert [(a.vendor_id, a.product_id) for a in attached] == [(0x2B9F, 1)] * 2
        assert s.plates == []
        plate = s.open_plate("SIM0002")
        assert plate.number == 2
        assert s.open_plate(attached[0].device_path).serial_number == "SIM0001"
        assert s.poll_events() == []


def test_record_gives_each_plate_its_own_rate_with_times_and_losses(session):
    session.zero(samples=300)
    session.plates[0].rate = 1000
    session.plates[1].rate = 500
    recordings = session.record(seconds=1)
    assert [len(r) for r in recordings] == [1002, 500]  # the converter's nearest to 1000 Hz is 1001.6 Hz
    for k, recording in enumerate(recordings, start=1):
        n = len(recording)
        assert recording.forces.shape == (n, 3) and recording.counts.dtype == np.int32
        np.testing.assert_array_equal(recording.frame, np.arange(n))
        assert recording.frames_lost == 0 and not recording.clipped.any()
        np.testing.assert_allclose(recording.device_time, recording.frame / recording.rate_hz)
        np.testing.assert_allclose(recording.arrival_time, recording.device_time, atol=0.02)
        np.testing.assert_allclose(recording.forces.mean(axis=0), load(k), atol=2.0)
        assert recording.plate.serial_number == f"SIM000{k}"
        assert recording.zero.tolist() == session.plates[k - 1].zero.tolist()
        assert recording.start_utc.tzinfo is not None
        assert f"{n} samples" in repr(recording)
    latency = session.plates[0].latency
    assert latency.reports >= 1000 and 0 <= latency.p50_us <= latency.p99_us <= latency.max_us
    # A subset records alone.
    assert [r.plate.number for r in session.record(seconds=0.1, plates=[session.plates[1]])] == [2]


def test_zeroing_returns_its_statistics(session):
    results = session.zero(samples=200, plates=[session.plates[1]])
    assert len(results) == 1 and results[0].number == 2
    assert results[0].average[0] == pytest.approx(40000, abs=100)
    assert results[0].deviation[0] == pytest.approx(150, abs=50)
    assert list(results[0].zero) == session.plates[1].zero.tolist()


def test_stream_reads_block_after_block_and_stops_on_leaving(session):
    frames = []
    with session.stream(timeout=0.2) as stream:
        for i, block in enumerate(stream):
            assert [r.plate.number for r in block] == [1, 2]
            frames.extend(block[0].frame.tolist())
            if i == 5:
                break
        assert session.plates[0].status.acquisition_on is True
    assert session.plates[0].status.acquisition_on is False
    assert len(frames) > 0 and frames == list(range(len(frames)))


@pytest.mark.parametrize("call, kind, number, source, description", [
    (lambda s: s.plate("SIM0009"), ravurevare.NotFoundError, 2, "libravurevare",
     'no plate with serial number "SIM0009"'),
    (lambda s: s.zero(samples=2_000_000_000), ravurevare.ComponentError, 7, "VI ZIV ODE ZI Ruzevo Vadirerud",
     "Out of memory"),
    (lambda s: s.zero(samples=0), ravurevare.ArgumentError, 1, "libravurevare", "samples must be at least 1"),
    (lambda s: s._read(np.zeros(1, _library.SAMPLE_DTYPE), 0), ravurevare.StateError, 5, "libravurevare",
     "no run: start one first"),
])
def test_errors_are_told_apart_by_their_class(session, call, kind, number, source, description):
    with pytest.raises(kind) as raised:
        call(session)
    error = raised.value
    assert isinstance(error, ravurevare.RavurevareError)
    assert (error.number, error.source, error.description) == (number, source, description)


def test_objects_that_outlive_their_session_raise_instead_of_crashing():
    with ravurevare.open_session(simulated=1, virtual_clock=True) as s:
        plate = s.plates[0]
        stream = s.stream()
    uses = [lambda: plate.info, lambda: plate.rate, lambda: plate.zero, lambda: plate.status,
            lambda: setattr(plate, "rate", 200), lambda: s.record(seconds=1), lambda: s.plates,
            lambda: stream.read()]
    for use in uses:
        with pytest.raises(ravurevare.SessionClosedError):
            use()
    assert repr(plate) == "<ravurevare.Plate 1 SIM0001 (session closed)>"
    assert repr(s) == "<ravurevare.Session (closed)>"
    s.close()  # a second close does nothing


def interrupt_after(seconds):
    """Sends SIGINT to the process (Python runs its handler in the main thread) after a while."""
    timer = threading.Timer(seconds, signal.raise_signal, args=(signal.SIGINT,))
    timer.start()
    return timer


def test_ctrl_c_during_a_recording_stops_the_plates_and_keeps_what_came():
    # The real clock: the recording lasts as long as it says, unless interrupted.
    with ravurevare.open_session(simulated=1) as s:
        s.plates[0].rate = 1000
        timer = interrupt_after(1.5)
        recordings = s.record(seconds=10)
        timer.join()
        recording = recordings[0]
        assert recording.interrupted
        assert 0 < len(recording) < 9000
        np.testing.assert_array_equal(recording.frame, np.arange(len(recording)))
        assert s.plates[0].status.acquisition_on is False


def test_ctrl_c_during_a_stream_ends_it():
    with ravurevare.open_session(simulated=1) as s:
        timer = interrupt_after(1.0)
        with s.stream() as stream:
            blocks = list(stream)  # ends only with the interrupt
        timer.join()
        assert sum(len(b[0]) for b in blocks) > 0
        assert s.plates[0].status.acquisition_on is False


def test_a_recording_becomes_a_data_frame_when_pandas_is_there(session):
    pd = pytest.importorskip("pandas")
    frame = session.record(seconds=0.5)[0].to_dataframe()
    assert isinstance(frame, pd.DataFrame) and len(frame) == 50
    assert frame.index.name == "device_time" and "forces_2" in frame.columns


def test_help_reads_like_a_manual():
    import pydoc
    manual = pydoc.render_doc(ravurevare, renderer=pydoc.plaintext)
    for section in ("Opening", "Plates", "Zeroing", "Recording", "Streaming", "Plug and play", "Errors"):
        assert section in manual
    assert "open" not in ravurevare.__all__


def test_the_library_named_by_the_environment_comes_first(tmp_path, monkeypatch):
    missing = tmp_path / "libravurevare-missing.so"
    monkeypatch.setenv("RAVUREVARE_LIBRARY", str(missing))
    with pytest.raises(OSError, match="libravurevare not found; set RAVUREVARE_LIBRARY") as raised:
        _library._load()
    assert str(missing) in str(raised.value)
