#!/usr/bin/python3
"""HDF5 and C3D recordings hold the same run as its CSV, value for value, and `convert` carries a
recording between the formats without losing anything.

HDF5 files are read with h5py; C3D files with the small reader below, written to the public C3D
format description (header block, parameter section, floating-point analog frames).

Usage: recording_formats_test.py <ravurevare> <empty working directory>
"""
import json
import os
import re
import resource
import signal
import struct
import subprocess
import sys
import time

try:
    import h5py
    import numpy
except ImportError as e:  # Debian's python3-h5py and python3-numpy (scripts/setup-debian.sh)
    print(f"skipped: {e}")
    sys.exit(77)

tool, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
for name in os.listdir(work):
    if os.path.isfile(os.path.join(work, name)):
        os.remove(os.path.join(work, name))
env = dict(os.environ, RAVUREVARE_STATE_DIR=os.path.join(work, "state"))
env.pop("RAVUREVARE_SIMULATE", None)


def path(name):
    return os.path.join(work, name)


def ravurevare(*args, expect=0, **kwargs):
    r = subprocess.run([tool, *args], env=env, capture_output=True, text=True, **kwargs)
    assert r.returncode == expect, f"{args}: exit {r.returncode}, {r.stderr}"
    return r


def read_csv(name):
    """The column names, the rows (as text fields) and the comment lines of a CSV recording."""
    with open(path(name), encoding="utf-8") as f:
        lines = f.read().splitlines()
    columns = lines[0].split(",")
    rows = [dict(zip(columns, line.split(","))) for line in lines[1:] if not line.startswith("#")]
    comments = [line for line in lines if line.startswith("#")]
    return columns, rows, comments


def by_plate(rows):
    plates = {}
    for row in rows:
        plates.setdefault(int(row["plate"]), []).append(row)
    return plates


class C3d:
    """A C3D file: the header's words, the parameters by GROUP:NAME, and the analog frames."""

    def __init__(self, name):
        with open(path(name), "rb") as f:
            self.data = f.read()
        d = self.data
        assert len(d) % 512 == 0, "a C3D file is made of 512-byte blocks"
        self.parameter_block, key = d[0], d[1]
        assert key == 0x50, key
        (self.points, self.analog_per_frame, self.first_frame, self.last_frame, self.gap, self.scale,
         self.data_block, self.analog_samples_per_frame, self.rate) = struct.unpack_from("<hhhHhfhhf", d, 2)
        start = 512 * (self.parameter_block - 1)
        assert d[start + 1] == 0x50 and d[start + 3] == 84, "Intel processor type"
        self.parameter_blocks = d[start + 2]
        self.groups, self.parameters = {}, {}
        at = start + 4
        while True:
            length, ident = struct.unpack_from("<bb", d, at)
            if length == 0:
                break
            name = d[at + 2:at + 2 + abs(length)].decode("ascii")
            item = at + 2 + abs(length)
            (offset,) = struct.unpack_from("<h", d, item)
            if ident < 0:
                self.groups[-ident] = name
            else:
                self.parameters[(ident, name)] = self._value(d, item + 2)
            if offset == 0:
                break
            at = item + offset
        self.parameters = {f"{self.groups[g]}:{n}": v for (g, n), v in self.parameters.items()}

    @staticmethod
    def _value(d, at):
        kind, ndims = struct.unpack_from("<bB", d, at)
        dims = list(d[at + 2:at + 2 + ndims])
        at += 2 + ndims
        count = 1
        for n in dims:
            count *= n
        if kind == -1:
            raw = d[at:at + count].decode("utf-8")
            if len(dims) <= 1:
                return raw
            width = dims[0]
            return [raw[i:i + width].rstrip() for i in range(0, len(raw), width)]
        code = {1: "b", 2: "h", 4: "f"}[kind]
        values = list(struct.unpack_from("<" + code * count, d, at))
        return values if dims else values[0]

    def analog(self):
        """The analog frames: one list of channel values per frame."""
        channels = self.parameters["ANALOG:USED"]
        lo, hi = self.parameters["TRIAL:ACTUAL_END_FIELD"]
        frames = (lo & 0xFFFF) + (hi << 16)
        start = 512 * (self.data_block - 1)
        values = numpy.frombuffer(self.data, dtype="<f4", count=frames * channels, offset=start)
        return values.reshape(frames, channels)


def check_hdf5_against_csv(h5_name, csv_name):
    columns, rows, comments = read_csv(csv_name)
    status = next(c for c in comments if c.startswith("# summary:")).split(": ")[1]
    with h5py.File(path(h5_name), "r") as f:
        assert f.attrs["tool"] == "ravurevare" and f.attrs["status"].decode() == status, dict(f.attrs)
        plates = by_plate(rows)
        assert sorted(f.keys()) == sorted([f"plate{k}" for k in plates] + ["meta"]), list(f.keys())
        for k, mine in plates.items():
            g = f[f"plate{k}"]
            serial = next(c for c in comments if c.startswith(f"# plate {k} serial_number:"))
            assert serial.endswith(f'"{g.attrs["serial_number"]}"'), (serial, g.attrs["serial_number"])
            assert g.attrs["samples"] == len(mine)
            for name in ("sample", "frame", "sequence", "gap", "clipped"):
                expected = numpy.array([int(r[name]) for r in mine])
                assert numpy.array_equal(g[name][:], expected), (k, name)
            for name in ("time_s", "arrival_s"):
                assert numpy.array_equal(g[name][:], numpy.array([float(r[name]) for r in mine])), (k, name)
            for name, column, kind in (("counts", "counts", numpy.int32), ("volts", "volts", numpy.float32),
                                       ("forces", "force", numpy.float32)):
                expected = numpy.array([[r[f"{column}_{c}"] for c in range(3)] for r in mine]).astype(kind)
                assert g[name].dtype == kind and numpy.array_equal(g[name][:], expected), (k, name)
                assert g[name].compression == "gzip" and g[name].chunks is not None, (k, name)
            assert g["forces"].attrs["units"] == g.attrs["unit"]
            names = next(c for c in comments if c.startswith(f"# plate {k} components:")).split(": ", 1)[1]
            assert json.loads(names) == list(g.attrs["components"]), (names, g.attrs["components"])
    return len(rows)


def check_c3d_against_csv(c3d_name, csv_name):
    _, rows, comments = read_csv(csv_name)
    plates = by_plate(rows)
    c3d = C3d(c3d_name)
    p = c3d.parameters
    frames = len(plates[1])
    rate = numpy.float32(next(c for c in comments if c.startswith("# plate 1 converter:")).split("rate_hz=")[1].split()[0])
    assert (c3d.points, c3d.analog_per_frame, c3d.first_frame, c3d.last_frame) == (0, 3 * len(plates), 1, frames)
    assert c3d.scale < 0, "floating-point data"
    assert c3d.analog_samples_per_frame == 1 and c3d.rate == rate
    assert c3d.data_block == 2 + c3d.parameter_blocks == p["POINT:DATA_START"]
    assert p["POINT:USED"] == 0 and p["POINT:FRAMES"] == frames and p["POINT:RATE"] == rate
    assert p["ANALOG:USED"] == 3 * len(plates) and p["ANALOG:RATE"] == rate and p["ANALOG:GEN_SCALE"] == 1
    layouts = {k: (json.loads(next(c for c in comments if c.startswith(f"# plate {k} components:")).split(": ", 1)[1]),
                   json.loads(next(c for c in comments if c.startswith(f"# plate {k} unit:")).split(": ", 1)[1]))
               for k in plates}
    labels = [f"plate{k} {name}" for k in sorted(plates) for name in layouts[k][0]]
    assert p["ANALOG:LABELS"] == labels, p["ANALOG:LABELS"]
    assert p["ANALOG:UNITS"] == [layouts[k][1] for k in sorted(plates) for _ in range(3)], p["ANALOG:UNITS"]
    assert p["ANALOG:SCALE"] == [1.0] * len(labels) and p["ANALOG:OFFSET"] == [0] * len(labels)
    assert p["RECORDING:STATUS"].strip() == "complete"
    assert p["MANUFACTURER:SOFTWARE"] == "ravurevare"
    analog = c3d.analog()
    assert analog.shape == (frames, 3 * len(plates)), analog.shape
    for k, mine in plates.items():
        assert [int(r["frame"]) for r in mine] == list(range(frames))
        expected = numpy.array([[r[f"force_{c}"] for c in range(3)] for r in mine]).astype(numpy.float32)
        assert numpy.array_equal(analog[:, 3 * (k - 1):3 * k], expected), k
    return frames


def rows_and_description(name):
    columns, rows, comments = read_csv(name)
    return columns, sorted(",".join(r[c] for c in columns) for r in rows), [
        c for c in comments if not c.startswith("# started") and not c.startswith("# host")]


# A 4-plate run in CSV, carried to the other formats by the writers `record` uses.
ravurevare("record", "--sim", "4", "--rate", "1000", "--samples", "1500", "--zero-samples", "10",
           "--output", path("run.csv"))
for name in ("run.h5", "run.c3d", "run.ndjson"):
    ravurevare("convert", path("run.csv"), path(name))
rows = check_hdf5_against_csv("run.h5", "run.csv")
frames = check_c3d_against_csv("run.c3d", "run.csv")
print(f"HDF5: {rows} rows of 4 plates equal the CSV's; C3D: {frames} frames of 12 channels equal the CSV's")

# Round trips: back to CSV from HDF5 and NDJSON, the same rows and description.
ravurevare("convert", path("run.h5"), path("from-h5.csv"))
ravurevare("convert", path("run.ndjson"), path("from-ndjson.csv"))
with open(path("run.csv"), encoding="utf-8") as a, open(path("from-ndjson.csv"), encoding="utf-8") as b:
    assert a.read() == b.read(), "CSV -> NDJSON -> CSV changed the file"
assert rows_and_description("from-h5.csv") == rows_and_description("run.csv")
with open(path("run.csv"), encoding="utf-8") as a, open(path("from-h5.csv"), encoding="utf-8") as b:
    head = [line for line in a.read().splitlines() if line.startswith("# started") or line.startswith("# host")]
    assert head == [line for line in b.read().splitlines() if line.startswith("# started") or line.startswith("# host")]
print("CSV -> HDF5 -> CSV and CSV -> NDJSON -> CSV give the recording back")

# `record` writes HDF5 and C3D itself; what it wrote converts to CSV equal to it.
ravurevare("record", "--sim", "4", "--rate", "250", "--samples", "300", "--zero-samples", "10",
           "--output", path("direct.h5"))
ravurevare("convert", path("direct.h5"), path("direct.csv"))
check_hdf5_against_csv("direct.h5", "direct.csv")
ravurevare("record", "--sim", "2", "--rate", "250", "--samples", "300", "--zero-samples", "10",
           "--output", path("direct.c3d"))
c3d = C3d("direct.c3d")
assert c3d.last_frame == 300 and c3d.analog().shape == (300, 6)
assert not numpy.isnan(c3d.analog()).any()

# Refusals: a stream, a file that exists, plates at different rates in one C3D file.
r = ravurevare("record", "--sim", "1", "--samples", "5", "--format", "hdf5", "--output", "-", expect=2)
assert "files" in r.stderr, r.stderr
r = ravurevare("convert", path("run.csv"), path("run.h5"), expect=1)
assert "already exists" in r.stderr, r.stderr
with open(path("run.csv"), encoding="utf-8") as f:
    text = f.read()
with open(path("mixed.csv"), "w", encoding="utf-8") as f:
    f.write(re.sub(r"(# plate 2 converter: .*rate_hz=)\S+", r"\g<1>500", text))
r = ravurevare("convert", path("mixed.csv"), path("mixed.c3d"), expect=1)
assert "one analog rate" in r.stderr and "1001.60254 and 500 Hz" in r.stderr, r.stderr
assert not os.path.exists(path("mixed.c3d")) and not os.path.exists(path("mixed.c3d.part"))
print("a stream, an existing file and mixed rates are refused")

# Interrupted: Ctrl-C ends an HDF5 recording as a whole file, marked so.
run = subprocess.Popen([tool, "record", "--sim", "2", "--rate", "1000", "--zero-samples", "10",
                        "--output", path("stopped.h5")], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
time.sleep(2.5)
run.send_signal(signal.SIGINT)
assert run.wait(timeout=30) == 128 + signal.SIGINT
with h5py.File(path("stopped.h5"), "r") as f:
    assert f.attrs["status"] == b"interrupted"
    n = f["plate1/forces"].shape[0]
    assert n > 100 and f["plate1"].attrs["samples"] == n and list(f["plate1/frame"][:5]) == list(range(5))
print(f"interrupted: {n} rows of plate 1, status interrupted")


# A file system that fills up: what was written stays readable, marked failed.
def room_for(size):
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, resource.RLIM_INFINITY))
    return limit


for name, room in (("full.h5", 1 << 20), ("full.c3d", 200 * 1024)):
    r = ravurevare("record", "--sim", "4", "--rate", "1000", "--duration", "10", "--zero-samples", "10",
                   "--output", path(name), expect=1, preexec_fn=room_for(room))
    assert "marked failed" in r.stderr, r.stderr
    if name.endswith(".h5"):
        with h5py.File(path(name), "r") as f:
            assert f.attrs["status"] == b"failed", dict(f.attrs)
            assert f["plate1/forces"].shape[0] >= 1000
    else:
        c3d = C3d(name)
        assert c3d.parameters["RECORDING:STATUS"].strip() == "failed"
        assert c3d.analog().shape[0] >= 1000 and not numpy.isnan(c3d.analog()).any()
print("a full file system leaves readable HDF5 and C3D files marked failed")


# The lab's names, unit and position for a plate, from its layout file, in every format and the plot.
os.makedirs(os.path.join(work, "state"), exist_ok=True)
layout = os.path.join(work, "state", "layout.json")
with open(layout, "w", encoding="utf-8") as f:
    json.dump({"SIM0002": {"components": ["Fx", "Fy", "Fz"], "unit": "N", "position_m": [0.5, 0.6, 0]}}, f)
ravurevare("record", "--sim", "2", "--rate", "100", "--samples", "50", "--zero-samples", "10", "--output", path("lab.csv"))
_, _, comments = read_csv("lab.csv")
assert '# plate 1 components: ["force 0","force 1","force 2"]' in comments and '# plate 1 unit: "calibration units"' in comments
assert '# plate 2 components: ["Fx","Fy","Fz"]' in comments and '# plate 2 unit: "N"' in comments, comments
assert "# plate 2 position_m: 0.5 0.6 0" in comments
for name in ("lab.h5", "lab.c3d", "lab.ndjson"):
    ravurevare("convert", path("lab.csv"), path(name))
check_hdf5_against_csv("lab.h5", "lab.csv")
check_c3d_against_csv("lab.c3d", "lab.csv")
with h5py.File(path("lab.h5"), "r") as f:
    assert list(f["plate2"].attrs["position_m"]) == [0.5, 0.6, 0] and "position_m" not in f["plate1"].attrs
assert C3d("lab.c3d").parameters["RECORDING:POSITIONS_M"][3:] == [0.5, numpy.float32(0.6), 0]
with open(path("lab.ndjson"), encoding="utf-8") as f:
    described = json.loads(f.readline())["plates"][1]
assert (described["components"], described["unit"], described["position_m"]) == (["Fx", "Fy", "Fz"], "N", [0.5, 0.6, 0])
for source in ("lab.h5", "lab.ndjson"):
    ravurevare("convert", path(source), path(f"lab-from-{source[4:]}.csv"))
    assert read_csv(f"lab-from-{source[4:]}.csv")[2][:24] == comments[:24], source
ravurevare("plot", path("lab.csv"))
with open(path("lab.svg"), encoding="utf-8") as f:
    svg = f.read()
assert "Fx (blue), Fy (green), Fz (purple) in N" in svg and "force 0 (blue)" in svg
for bad, why in (({"SIM0001": {"components": ["Fx", "Fy"]}}, "components are not three names"),
                 ({"SIM0001": {"unit": "N\n"}}, "unit holds a control character"),
                 ({"SIM0001": {"position_m": [0, 0, "x"]}}, "position_m is not three numbers"),
                 ({"SIM0001": {"colour": "red"}}, 'unknown key "colour"')):
    with open(layout, "w", encoding="utf-8") as f:
        json.dump(bad, f)
    r = ravurevare("record", "--sim", "1", "--samples", "5", "--zero-samples", "5", "--output", path("bad.csv"), expect=1)
    assert layout in r.stderr and why in r.stderr, r.stderr
os.remove(layout)
print("a plate's layout names its components, unit and position in CSV, NDJSON, HDF5, C3D and the plot")

# The lab's words for a run (--meta) in every format's header, in the order given, and back.
meta = [("subject", "S01"), ("condition", 'eyes "closed", Müller')]
ravurevare("record", "--sim", "1", "--samples", "20", "--zero-samples", "5", "--output", path("meta.csv"),
           *[a for key, value in meta for a in ("--meta", f"{key}={value}")])
_, _, comments = read_csv("meta.csv")
assert [c for c in comments if c.startswith("# meta ")] == [f"# meta {k}: {json.dumps(v, ensure_ascii=False)}"
                                                           for k, v in meta], comments
for name in ("meta.h5", "meta.c3d", "meta.ndjson"):
    ravurevare("convert", path("meta.csv"), path(name))
with h5py.File(path("meta.h5"), "r") as f:
    assert list(f["meta"].attrs.items()) == meta, list(f["meta"].attrs.items())
parameters = C3d("meta.c3d").parameters
assert list(zip(parameters["RECORDING:META_KEYS"], parameters["RECORDING:META_VALUES"])) == meta
with open(path("meta.ndjson"), encoding="utf-8") as f:
    assert list(json.loads(f.readline())["meta"].items()) == meta
for source in ("meta.h5", "meta.ndjson"):
    ravurevare("convert", path(source), path(f"meta-from-{source[5:]}.csv"))
    assert read_csv(f"meta-from-{source[5:]}.csv")[2] == comments, source
for bad, why in (("1x=2", "the key a letter"), ("subject", "KEY=VALUE"), ("a=\x01", "control character"),
                 ("a=" + "v" * 256, "longer than 255 bytes")):
    r = ravurevare("record", "--sim", "1", "--samples", "5", "--meta", bad, "--output", path("bad.csv"), expect=2)
    assert why in r.stderr, r.stderr
r = ravurevare("record", "--sim", "1", "--samples", "5", "--meta", "a=1", "--meta", "a=2", "--output", path("bad.csv"),
               expect=2)
assert "given twice" in r.stderr, r.stderr
print("--meta reaches CSV, NDJSON, HDF5 and C3D headers and comes back")
