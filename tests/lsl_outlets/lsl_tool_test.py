"""The tool's plates on the Lab Streaming Layer, received by the kit's real inlet in other
processes: four simulated plates at 1000 Hz recorded to CSV and published at once. Every sample of
the run reaches a steady inlet and an inlet stalled for 10 s, value for value against the CSV, at
the frame's place on the host's clock; the markers say when the run started and stopped; a plate
is found again by its serial number when the tool runs again.

usage: lsl_tool_test.py TOOL INLET CONFIG WORKDIR
"""
import csv
import json
import os
import shutil
import signal
import subprocess
import sys
import time

TOOL, INLET, CONFIG, WORK = sys.argv[1:5]
RUN_SECONDS = 12
STALL_SECONDS = 10
PLATES = 4
RATE = 1000


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def inlet(args, output):
    return subprocess.Popen([INLET] + args, stdout=open(output, "w"), stderr=subprocess.DEVNULL)


def lines(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def wait_until(condition, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def read_csv(path):
    with open(path) as f:
        rows = list(csv.DictReader(line for line in f if not line.startswith("#")))
    per_plate = {}
    for row in rows:
        per_plate.setdefault(int(row["plate"]), []).append(row)
    return per_plate


def received(path):
    streams, samples, markers, corrections = {}, {}, [], {}
    for line in lines(path):
        event = line.get("event")
        if event == "stream":
            streams[line["index"]] = line
        elif event == "correction":
            corrections[line["index"]] = line
        elif "v" in line:
            samples.setdefault(line["index"], []).append(line)
        elif "s" in line:
            markers.append(line)
    return streams, samples, markers, corrections


def same(received_values, row):
    expected = [float(row[f"force_{c}"]) for c in range(3)]
    return all(abs(a - b) <= 1e-5 * max(1.0, abs(b)) for a, b in zip(received_values, expected))


def check_inlet(name, path, recording, serials, with_markers, rate, first_stamps=None):
    """Every row of the recording from the inlet's first sample on (from the start, unless
    `first_stamps` gives each plate's first time stamp in the run); returns the first stamps."""
    streams, samples, markers, corrections = received(path)
    by_serial = {s["source_id"]: i for i, s in streams.items() if s["type"] == "Force"}
    if sorted(by_serial) != sorted(serials.values()):
        fail(f"{name}: plate streams {sorted(by_serial)}, expected {sorted(serials.values())}")
    firsts = {}
    for plate, serial in serials.items():
        got = samples.get(by_serial[serial], [])
        rows = recording[plate]
        if got and first_stamps:
            # The row the inlet's first sample is: near where its stamp says, found by value.
            near = round((got[0]["t"] - first_stamps[plate]) * rate)
            rows = rows[next((k for k in range(max(0, near - 5), near + 6) if same(got[0]["v"], rows[k])), near):]
        firsts[plate] = got[0]["t"] if got else None
        # liblsl 1.16 hands an inlet still connected one more sample when an outlet closes: a
        # reused buffer stamped at the close, no frame of the run (seen with liblsl's own outlet).
        if len(got) == len(rows) + 1:
            got = got[:-1]
        if len(got) != len(rows):
            fail(f"{name}: plate {plate} ({serial}): {len(got)} samples received, {len(rows)} recorded")
        for k, (sample, row) in enumerate(zip(got, rows)):
            if not same(sample["v"], row):
                fail(f"{name}: plate {plate} sample {k}: {sample['v']} received, row {row['frame']} recorded")
            # Frame k lies frame/rate after the run's first frame on the host's clock.
            device = float(row["time_s"]) - float(rows[0]["time_s"])
            if abs((sample["t"] - got[0]["t"]) - device) > 0.002:
                fail(f"{name}: plate {plate} sample {k} stamped {sample['t'] - got[0]['t']:.6f} s after "
                     f"the first, its device time says {device:.6f} s")
    for index, correction in corrections.items():
        # One clock on one machine: the estimate is off by at most half its round trip (which
        # the inlet reports as the uncertainty, milliseconds when the machine is busy).
        if abs(correction["offset"]) > max(0.001, correction["uncertainty"]):
            fail(f"{name}: time correction {correction['offset']} s (uncertainty {correction['uncertainty']} s) "
                 f"on one machine")
    if with_markers:
        texts = [m["s"][0] for m in markers if m["s"][0]]  # the close's empty sample, as above
        if not texts or not texts[0].startswith("run started") or not any(t.startswith("run stopped") for t in texts):
            fail(f"{name}: markers {texts}")
        first = min(samples[i][0]["t"] for i in by_serial.values())
        if abs(markers[0]["t"] - first) > 0.002:
            fail(f"{name}: the start marker at {markers[0]['t']}, the first frame at {first}")
    print(f"{name}: {sum(len(v) for v in samples.values())} samples of {len(serials)} plates, "
          f"value for value and on time")
    return firsts


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    os.environ["LSLAPICFG"] = CONFIG
    recording = os.path.join(WORK, "run.csv")
    steady_out = os.path.join(WORK, "steady.jsonl")
    stalled_out = os.path.join(WORK, "stalled.jsonl")
    window = str(RUN_SECONDS + STALL_SECONDS + 20)
    tool = subprocess.Popen([TOOL, "record", "--sim", str(PLATES), "--rate", str(RATE), "--duration",
                             str(RUN_SECONDS), "--output", recording, "--lsl", "--lsl-wait", "30"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # The steady inlet is there from the start (the tool waits for it); the other one joins
    # during the run and is then stopped for 10 s.
    steady = inlet(["--streams", str(PLATES + 1), "--resolve", "30", "--seconds", window], steady_out)
    stalled = None
    try:
        wait_until(lambda: '"v":' in open(steady_out).read(), 60, "the steady inlet's first sample")
        stalled = inlet(["--prop", "type", "--value", "Force", "--streams", str(PLATES), "--resolve", "30",
                         "--seconds", window], stalled_out)
        wait_until(lambda: '"v":' in open(stalled_out).read(), 30, "the stalled inlet's first sample")
        stalled.send_signal(signal.SIGSTOP)
        time.sleep(STALL_SECONDS)
        stalled.send_signal(signal.SIGCONT)
        log, _ = tool.communicate(timeout=120)
        if tool.returncode != 0:
            fail(f"the tool exited {tool.returncode}: {log}")
        if log.count("publishing plate") != PLATES:
            fail("the tool did not say what it publishes: " + log)
        steady.wait(timeout=120)
        stalled.wait(timeout=120)
    finally:
        for p in (tool, steady, stalled):
            if p is not None and p.poll() is None:
                p.kill()
    data = read_csv(recording)
    serials = {}
    for line in open(recording):
        # '# plate N serial_number: "..."'
        words = line.split(maxsplit=4)
        if len(words) == 5 and words[:2] == ["#", "plate"] and words[3] == "serial_number:":
            serials[int(words[2])] = json.loads(words[4])
    counts = [len(data.get(p, [])) for p in serials]
    if len(serials) != PLATES or min(counts) < RUN_SECONDS * RATE or len(set(counts)) != 1:
        fail(f"the recording holds {counts} samples for plates {serials}")
    if any(int(row["gap"]) for rows in data.values() for row in rows):
        fail("the recording lost frames")
    rate = float(open(recording).read().split("rate_hz=")[1].split()[0])
    firsts = check_inlet("steady inlet", steady_out, data, serials, True, rate)
    check_inlet("inlet stalled for 10 s", stalled_out, data, serials, False, rate, firsts)

    # Run again: the first plate is found again by its serial number.
    again = subprocess.Popen([TOOL, "stream", "--sim", "1", "--lsl"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        found = subprocess.run([INLET, "--prop", "source_id", "--value", serials[1], "--info-only",
                                "--resolve", "30"], capture_output=True, text=True, timeout=60)
    finally:
        again.send_signal(signal.SIGINT)
        again.wait(timeout=30)
    streams = [json.loads(l) for l in found.stdout.splitlines() if l.strip()]
    if not streams or streams[0]["source_id"] != serials[1]:
        fail("after a restart the plate's stream was not found by its serial number: " + found.stdout)
    print("after a restart: plate 1 found again as " + streams[0]["name"])

    # The live view publishes its plates too, from its first capture on.
    # A lab that wants its frames within a few milliseconds asks for short chunks.
    served = subprocess.Popen([TOOL, "serve", "--sim", "2", "--rate", "500", "--listen", "127.0.0.1:0", "--lsl",
                               "--lsl-chunk", "4"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        got = subprocess.run([INLET, "--streams", "3", "--resolve", "30", "--seconds", "2"], capture_output=True,
                             text=True, timeout=60)
    finally:
        served.send_signal(signal.SIGINT)
        served.wait(timeout=30)
    names, counts = {}, {}
    for line in got.stdout.splitlines():
        item = json.loads(line)
        if item.get("event") == "stream":
            names[item["index"]] = item["type"]
        elif "v" in item:
            counts[item["index"]] = counts.get(item["index"], 0) + 1
    forces = [i for i, t in names.items() if t == "Force"]
    if len(forces) != 2 or any(counts.get(i, 0) < 500 for i in forces):
        fail(f"the live view's streams: {names}, samples {counts}")
    print(f"the live view publishes: {[counts[i] for i in forces]} samples in 2 s")


main()
