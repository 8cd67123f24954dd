#!/usr/bin/python3
"""A CSV recording loads in one line with numpy and with pandas, whatever the number of plates:
the column names from the file, every sample row, no comment line taken for data.

Usage: csv_loaders_test.py <ravurevare> <empty working directory>
"""
import os
import re
import subprocess
import sys

try:
    import numpy
    import pandas
except ImportError as e:  # Debian's python3-numpy and python3-pandas (scripts/setup-debian.sh)
    print(f"skipped: {e}")
    sys.exit(77)

tool, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
env = dict(os.environ, RAVUREVARE_STATE_DIR=os.path.join(work, "state"))
env.pop("RAVUREVARE_SIMULATE", None)

COLUMNS = ("plate,sample,frame,sequence,time_s,arrival_s,gap,clipped,counts_0,counts_1,counts_2,"
           "volts_0,volts_1,volts_2,force_0,force_1,force_2").split(",")

for plates in (1, 4):
    path = os.path.join(work, f"plates{plates}.csv")
    if os.path.exists(path):
        os.remove(path)
    subprocess.run([tool, "record", "--sim", str(plates), "--rate", "100", "--samples", "25",
                    "--zero-samples", "10", "--output", path], check=True, env=env, stdout=subprocess.DEVNULL)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    rows = 25 * plates
    assert re.findall(r"samples=(\d+)", text) == ["25"] * plates, text[-400:]

    # The one-liners the README shows.
    array = numpy.genfromtxt(path, delimiter=',', names=True, comments='#')
    frame = pandas.read_csv(path, comment='#')

    assert list(array.dtype.names) == COLUMNS, array.dtype.names
    assert list(frame.columns) == COLUMNS, list(frame.columns)
    assert array.shape == (rows,), array.shape
    assert frame.shape == (rows, len(COLUMNS)), frame.shape
    assert not numpy.isnan(frame.to_numpy()).any(), "a comment line was read as a row"
    for name in COLUMNS:
        assert numpy.array_equal(array[name], frame[name].to_numpy()), name
    assert sorted(set(frame["plate"])) == list(range(1, plates + 1))
    for p in range(1, plates + 1):
        mine = frame[frame["plate"] == p]
        assert list(mine["sample"]) == list(range(25)), p
        assert list(mine["frame"]) == list(range(25)), p
    print(f"{plates} plates: numpy and pandas read {rows} rows of {len(COLUMNS)} columns")
