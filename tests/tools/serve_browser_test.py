"""`ravurevare serve --sim 2` driven in headless chromium as a lab user would: the plots move,
zero brings the shown forces to near zero, a recording started and stopped from the page is a
valid file that the page links to, forces that are no numbers leave the plots drawing, another watcher that leaves does not stop the page, and beyond loopback a request without the access token is
refused. Usage: serve_browser_test.py TOOL WORKDIR. Exits 77 (skipped) only when headless chromium
cannot run."""

import http.client
import os
import shutil
import sys
import time
import urllib.error
import urllib.request

from serve_browser import SKIP, Serve, browser, chromium_or_reason, wait_for

SCRIPT_HEADER = {"X-Requested-By": "test"}


def shown_forces(driver, position):
    texts = driver.execute_script(
        "return Array.from(document.querySelectorAll(`.plate[data-position='${arguments[0]}'] .value`))"
        ".map(e => e.textContent)", position)
    return [float(t) for t in texts] if texts and "-" not in texts else None


def last_plotted_time(driver, position):
    return driver.execute_script(
        "const view = window.liveView && liveView.plates.get(arguments[0]);"
        "const xs = view ? view.plot.data[0] : []; return xs.length ? xs[xs.length - 1] : null",
        position)


def click(driver, selector):
    driver.execute_script("document.querySelector(arguments[0]).click()", selector)


def enabled(driver, selector):
    return driver.execute_script("return !document.querySelector(arguments[0]).disabled", selector)


def check_plots_move(driver):
    for position in (1, 2):
        first = wait_for(f"plate {position}'s plot to draw", lambda: last_plotted_time(driver, position))
        wait_for(f"plate {position}'s plot to move on", lambda: (last_plotted_time(driver, position) or 0) > first + 0.5)
    wait_for("the shown forces", lambda: shown_forces(driver, 1) and shown_forces(driver, 2))


def check_zero(driver):
    # The simulated plates carry a known load: far from zero before zeroing.
    for position in (1, 2):
        forces = shown_forces(driver, position)
        assert max(abs(f) for f in forces) > 5, f"plate {position} shows {forces} before zeroing"
    click(driver, "#zero-all")
    for position in (1, 2):
        wait_for(f"plate {position}'s forces near zero after zeroing",
                 lambda: max(abs(f) for f in shown_forces(driver, position)) < 1)


def check_recording(driver, serve, workdir):
    click(driver, "#record-start")
    wait_for("the stop button", lambda: enabled(driver, "#record-stop"))
    time.sleep(1.5)
    click(driver, "#record-stop")
    link = wait_for("the recording's link", lambda: driver.execute_script(
        "const a = document.querySelector('#recordings a'); return a && [a.href, a.textContent]"))
    href, name = link
    path = os.path.join(workdir, name)
    assert os.path.isfile(path), f"{path} was not written"
    with open(path, encoding="utf-8") as f:
        text = f.read()
    lines = text.splitlines()
    assert "# status: complete" in [line.rstrip() for line in lines[:3]], lines[:3]
    rows = [line for line in lines if line and not line.startswith("#") and not line.startswith("plate,")]
    assert all(len(r.split(",")) == 17 for r in rows), "a row is not whole"
    for p in (1, 2):
        mine = [r.split(",") for r in rows if r.startswith(f"{p},")]
        assert len(mine) > 100, (p, len(mine))
        # Losses and clipping are whatever the plates reported (a busy machine may lose frames);
        # the summary must count what the rows say.
        lost, clipped = sum(int(r[6]) for r in mine), sum(r[7] == "1" for r in mine)
        summary = f"# plate {p} summary: samples={len(mine)} frames_lost={lost} clipped={clipped}"
        assert summary in lines, (summary, lines[-4:])
    with urllib.request.urlopen(href, timeout=10) as response:
        assert response.read().decode() == text, "the download differs from the file"


def check_pages_come_and_go(driver, serve):
    """A second watcher that reads a little and goes away mid-stream leaves the page streaming."""
    for _ in range(3):
        connection = http.client.HTTPConnection("127.0.0.1", serve.port, timeout=10)
        connection.request("GET", "/api/stream")
        response = connection.getresponse()
        assert response.status == 200 and response.getheader("Content-Type").startswith("text/event-stream")
        assert response.read1(65536).startswith(b"data: "), "the stream sent no batch"
        response.close()  # the server closes after each answer: the response holds the socket
    batches = driver.execute_script("return liveView.batches")
    wait_for("the page's stream to go on", lambda: driver.execute_script("return liveView.batches") > batches + 5)


def check_forces_that_are_no_numbers(driver):
    """A batch whose forces are null (the server's word for a force that is no number) leaves the
    plot with gaps, not a spoiled scale, the values unshown, and the other plate drawing on."""
    plotted_finite, shown = driver.execute_script(
        "const v = liveView.plates.get(1);"
        "v.add({first: v.total, skipped: 0, gaps: 0, clipped: 0, forces: Array(3 * 200).fill(null)});"
        "const ys = v.reduced().slice(1).flat();"
        "return [ys.every(y => y === null || Number.isFinite(y)), v.current().map(x => Number.isFinite(x))]")
    assert plotted_finite, "a force that is no number reached the plot"
    assert shown == [False, False, False], shown
    draws = driver.execute_script("return liveView.draws")
    wait_for("the plots to draw on", lambda: driver.execute_script("return liveView.draws") > draws + 5)
    wait_for("plate 2's shown forces", lambda: shown_forces(driver, 2))


def status_of(url, headers=None):
    try:
        with urllib.request.urlopen(urllib.request.Request(url, headers=headers or {}), timeout=10) as response:
            return response.status
    except urllib.error.HTTPError as error:
        return error.code


def check_token(tool, workdir, driver):
    serve = Serve(tool, workdir, ["--sim", "1", "--listen", "0.0.0.0:0"])
    try:
        assert serve.token, f"no token in {serve.url}"
        state = f"http://127.0.0.1:{serve.port}/api/state"
        assert status_of(state) == 401, "a request without the token was not refused"
        assert status_of(f"http://127.0.0.1:{serve.port}/") == 401
        assert status_of(state + "?token=" + "0" * 32) == 403
        assert status_of(state + "?token=" + serve.token) == 200
        assert status_of(state, {"Authorization": "Bearer " + serve.token}) == 200
        zero = urllib.request.Request(f"http://127.0.0.1:{serve.port}/api/zero", data=b"", headers=SCRIPT_HEADER)
        assert status_of(zero.full_url, None) == 401
        # The page opened from the printed address works on through its cookie.
        driver.get(f"http://127.0.0.1:{serve.port}/?token={serve.token}")
        wait_for("the page's stream with the token", lambda: driver.execute_script("return window.liveView ? liveView.batches : 0") > 2)
    finally:
        assert serve.stop() == 0


def main():
    tool, workdir = sys.argv[1], sys.argv[2]
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    driver_path, reason = chromium_or_reason()
    if not driver_path:
        print("SKIPPED:", reason)
        return SKIP
    driver = browser(driver_path)
    serve = None
    try:
        serve = Serve(tool, workdir, ["--sim", "2", "--listen", "127.0.0.1:0", "--rate", "200"])
        driver.get(serve.url)
        check_plots_move(driver)
        check_pages_come_and_go(driver, serve)
        check_zero(driver)
        check_recording(driver, serve, workdir)
        check_forces_that_are_no_numbers(driver)
        assert status_of(serve.url + "recordings/2") == 404
        assert status_of(serve.url + "static/..%2f..%2fCMakeLists.txt") == 404
        check_token(tool, workdir, driver)
    finally:
        driver.quit()
        code = serve.stop() if serve else None
    assert code == 0, f"serve exited {code}"
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
