"""A measurement, not a test: `ravurevare serve` with N simulated plates (16 at 1000 Hz unless
told), its page in headless chromium. Prints the server's CPU use (from /proc/<pid>/stat) and
the page's animation frames and plot draws per second over the given time; can save a
screenshot of the page.
Usage: serve_measure.py TOOL [--sim N] [--rate HZ] [--seconds S] [--screenshot FILE.png]"""

import argparse
import os
import sys
import tempfile
import time

from serve_browser import Serve, browser, chromium_or_reason, wait_for


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are the 14th and 15th fields; the text after ")" starts at the 3rd.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def descendants(pid):
    """The process and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def tree_cpu_seconds(pid):
    total = 0.0
    for p in descendants(pid):
        try:
            total += cpu_seconds(p)
        except OSError:
            pass
    return total


def page_counters(driver):
    return driver.execute_script(
        "let skipped = 0; for (const v of liveView.plates.values()) skipped += v.skipped || 0;"
        "return [liveView.frames, liveView.draws, liveView.batches, skipped, performance.now()]")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--sim", type=int, default=16)
    parser.add_argument("--rate", type=float, default=1000)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--screenshot")
    options = parser.parse_args()

    driver_path, reason = chromium_or_reason()
    if not driver_path:
        sys.exit("cannot measure: " + reason)
    workdir = tempfile.mkdtemp(prefix="ravurevare_measure_")
    serve = Serve(options.tool, workdir, ["--sim", str(options.sim), "--rate", str(options.rate),
                                          "--listen", "127.0.0.1:0"], timeout=120)
    driver = browser(driver_path, 1500, 1000 if options.screenshot else 2400)
    try:
        driver.get(serve.url)
        wait_for("every plate drawn", lambda: driver.execute_script(
            "return window.liveView && liveView.plates.size === arguments[0] && liveView.draws > 4 * arguments[0]",
            options.sim), timeout=60)
        time.sleep(2)
        frames0, draws0, batches0, skipped0, ms0 = page_counters(driver)
        browser_pid = driver.service.process.pid
        cpu0, wall0 = cpu_seconds(serve.process.pid), time.monotonic()
        browser0 = tree_cpu_seconds(browser_pid)
        time.sleep(options.seconds)
        frames1, draws1, batches1, skipped1, ms1 = page_counters(driver)
        cpu1, wall1 = cpu_seconds(serve.process.pid), time.monotonic()
        browser1 = tree_cpu_seconds(browser_pid)
        with open("/proc/loadavg") as f:
            load = f.read().split()[0]
        page_s = (ms1 - ms0) / 1000
        print(f"{options.sim} plates at {options.rate:g} Hz over {wall1 - wall0:.0f} s:")
        print(f"  server CPU: {100 * (cpu1 - cpu0) / (wall1 - wall0):.1f} % of one core")
        print(f"  browser CPU (chromedriver and every chromium process): "
              f"{100 * (browser1 - browser0) / (wall1 - wall0):.1f} % of one core")
        print(f"  machine: {os.cpu_count()} cores, load average {load} at the end")
        print(f"  page: {(frames1 - frames0) / page_s:.1f} frames/s, {(draws1 - draws0) / page_s:.1f} plot draws/s "
              f"({(draws1 - draws0) / page_s / options.sim:.1f} per plate), {(batches1 - batches0) / page_s:.1f} "
              f"batches/s, {skipped1 - skipped0} samples skipped because the page fell behind")
        if options.screenshot:
            driver.save_screenshot(options.screenshot)
            print("  screenshot:", options.screenshot)
    finally:
        driver.quit()
        serve.stop()


if __name__ == "__main__":
    main()
