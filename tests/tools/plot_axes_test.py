#!/usr/bin/python3
"""`plot` draws axes at round values, named with their units, and draws one run the same from its
CSV, NDJSON and HDF5 files.

Two simulated plates recorded for 2 s at 100 Hz: time runs from 0 to 1.99 s, so its ticks are 0,
0.5, 1 and 1.5; after zeroing plate 1 carries (10, -20, 750) and plate 2 (20, -40, 800), so the
force axes run from about -20 to 750 (ticks 0 to 600, 200 apart) and from -40 to 800 (0 to 800).
Plate 1 is named by a layout file (Fx, Fy, Fz in N), plate 2 keeps the defaults.

Usage: plot_axes_test.py <ravurevare> <empty working directory>
"""
import json
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

tool, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
shutil.rmtree(work, ignore_errors=True)
os.makedirs(os.path.join(work, "state"))
env = dict(os.environ, RAVUREVARE_STATE_DIR=os.path.join(work, "state"))
env.pop("RAVUREVARE_SIMULATE", None)
with open(os.path.join(work, "state", "layout.json"), "w", encoding="utf-8") as f:
    json.dump({"SIM0001": {"components": ["Fx", "Fy", "Fz"], "unit": "N"}}, f)


def tool_run(*args):
    subprocess.run([tool, *args], check=True, env=env, cwd=work, stdout=subprocess.DEVNULL)


tool_run("record", "--sim", "2", "--rate", "100", "--duration", "2", "--zero-samples", "20", "--output", "run.csv")
tool_run("convert", "run.csv", "run.ndjson")
hdf5 = subprocess.run([tool, "convert", "run.csv", "run.h5"], env=env, cwd=work, capture_output=True, text=True)
inputs = ["run.csv", "run.ndjson"] + (["run.h5"] if hdf5.returncode == 0 else [])
if hdf5.returncode != 0:  # a build without HDF5 says so; Linux builds have it
    assert "HDF5" in hdf5.stderr, hdf5.stderr

SVG = "{http://www.w3.org/2000/svg}"


def texts(panel, cls):
    return [t.text for t in panel.iter(SVG + "text") if cls in (t.get("class") or "").split()]


def drawn(name):
    """The picture without its title (the input's name): the same run must give the same rest."""
    tool_run("plot", name, "--output", name + ".svg")
    root = ElementTree.parse(os.path.join(work, name + ".svg")).getroot()
    for parent in root.iter():
        for child in list(parent):
            if child.get("class") == "title":
                parent.remove(child)
    return root


pictures = {name: drawn(name) for name in inputs}
csv = pictures["run.csv"]
panels = {g.get("id"): g for g in csv.iter(SVG + "g") if g.get("class") == "plate"}
assert sorted(panels) == ["plate1", "plate2"], sorted(panels)

expected = {
    "plate1": (["0", "200", "400", "600"], "force (N)", "Fx (blue), Fy (green), Fz (purple) in N"),
    "plate2": (["0", "200", "400", "600", "800"], "force (calibration units)",
               "force 0 (blue), force 1 (green), force 2 (purple) in calibration units"),
}
for pid, (force_ticks, force_title, legend) in expected.items():
    panel = panels[pid]
    assert texts(panel, "tick-x") == ["0", "0.5", "1", "1.5"], (pid, texts(panel, "tick-x"))
    assert texts(panel, "tick-y") == force_ticks, (pid, texts(panel, "tick-y"))
    assert texts(panel, "axis-title") == ["time (s)", force_title], (pid, texts(panel, "axis-title"))
    assert texts(panel, "heading")[0].endswith(legend), (pid, texts(panel, "heading"))
    # The ticks lie where their values are: 0 s at the panel's left edge, 0.5 s a quarter of the
    # way (of 1.99 s) along; higher forces higher up.
    xs = [float(t.get("x")) for t in panel.iter(SVG + "text") if t.get("class") == "tick-x"]
    assert xs[0] == 90 and abs((xs[1] - 90) - 0.5 / 1.99 * 799) < 0.1, xs
    ys = [float(t.get("y")) for t in panel.iter(SVG + "text") if t.get("class") == "tick-y"]
    assert ys == sorted(ys, reverse=True), ys

for name, picture in pictures.items():
    assert ElementTree.tostring(picture) == ElementTree.tostring(csv), f"{name} is drawn unlike run.csv"
print(f"plot: axes as expected; {', '.join(inputs)} drawn alike")
