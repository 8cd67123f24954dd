"""`ravurevare serve` probed from outside as a hostile peer would, over raw sockets on loopback:
a table of requests that must be answered as they are (host names, tokens, paths, limits, ranges),
then the attacks that must not hurt it: bodies and headers too large (the server's peak memory is
read from /proc), senders too slow, two recordings started at once, a flood of commands.
Usage: serve_probe_test.py TOOL WORKDIR. Every wait is bounded."""

import json
import os
import shutil
import socket
import sys
import threading
import time

from serve_browser import Serve

SCRIPT = "X-Requested-By: probe\r\n"
MIB = 1024 * 1024


def exchange(port, raw, timeout=5.0):
    """Sends `raw` and reads the answer up to the server's close: (status, headers, body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(raw)
        return read_answer(s)


def read_answer(s):
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    if not lines[0].startswith("HTTP/1.1 "):
        return None, {}, data
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return int(lines[0].split()[1]), headers, body


def request(method, path, host, extra="", body=b"", length=True):
    """A request as raw bytes; a POST says its length unless told not to, or `extra` says it."""
    says_length = method == "POST" and length and "Content-Length" not in extra and "Transfer-Encoding" not in extra
    length_line = f"Content-Length: {len(body)}\r\n" if says_length else ""
    return f"{method} {path} HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n{length_line}{extra}\r\n".encode() + body


def peak_memory_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmHWM")


def check_table(port, cases):
    failures = []
    for what, raw, expected in cases:
        started = time.monotonic()
        try:
            status, _, body = exchange(port, raw)
        except OSError as error:
            status, body = f"error {error}", b""
        took = time.monotonic() - started
        if status != expected or took > 3:
            failures.append(f"{what}: {status} in {took:.1f} s, expected {expected} ({body[:80]!r})")
    assert not failures, "\n".join(failures)


def loopback_table(port):
    here = f"127.0.0.1:{port}"
    big_head = "".join(f"X-Line-{i}: {'a' * 100}\r\n" for i in range(100))
    return [
        ("the page", request("GET", "/", here), 200),
        ("the state by localhost", request("GET", "/api/state", f"localhost:{port}"), 200),
        ("the state by [::1]", request("GET", "/api/state", f"[::1]:{port}"), 200),
        ("the state by 127.1.2.3 without a port", request("GET", "/api/state", "127.1.2.3"), 200),
        ("a rebound name", request("GET", "/api/state", f"evil.example:{port}"), 403),
        ("a rebound name that starts like loopback",
         request("POST", "/api/zero?plate=1", f"127.0.0.1.evil.example:{port}", SCRIPT), 403),
        ("a rebound name behind [::1]", request("POST", "/api/zero?plate=1", "[::1]anything", SCRIPT), 403),
        ("localhost as a prefix", request("GET", "/api/state", f"localhost.evil.example:{port}"), 403),
        ("no Host at all", b"GET /api/state HTTP/1.1\r\n\r\n", 403),
        ("a command not from the page", request("POST", "/api/zero?plate=1", here), 403),
        ("a plate that is no number", request("POST", "/api/zero?plate=abc", here, SCRIPT), 400),
        ("a path out of the page's files", request("GET", "/static/..%2f..%2fCMakeLists.txt", here), 404),
        ("a path up", request("GET", "/static/../../etc/passwd", here), 404),
        ("no recording yet", request("GET", "/recordings/1", here), 404),
        ("a recording number too large", request("GET", "/recordings/99999999999999999999", here), 404),
        ("an address too long", request("GET", "/" + "a" * 5000, here), 414),
        ("too many headers", request("GET", "/api/state", here, big_head), 431),
        ("a header longer than a head", request("GET", "/api/state", here, "X-Long: " + "a" * 9000 + "\r\n"), 431),
        ("a body larger than needed", request("POST", "/api/zero?plate=9", here, SCRIPT + "Content-Length: 2000\r\n"), 413),
        ("a chunked body", request("POST", "/api/zero?plate=9", here, SCRIPT + "Transfer-Encoding: chunked\r\n"), 411),
        # A request without a length has no body: answered at once, not after a read timeout.
        ("a command without Content-Length", request("POST", "/api/zero?plate=9", here, SCRIPT, length=False), 202),
        ("a range in the file", request("GET", "/static/live_view.css", here, "Range: bytes=0-9\r\n"), 206),
        ("a range past the end", request("GET", "/static/live_view.css", here, "Range: bytes=1000000-\r\n"), 416),
    ]


def send_until_refused(port, head, filler, total, results, index):
    """Sends a head and then `filler` over and over, up to `total` bytes, while reading the answer;
    the answer's status goes into results[index]."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            def send():
                try:
                    s.sendall(head)
                    sent = 0
                    while sent < total:
                        s.sendall(filler)
                        sent += len(filler)
                except OSError:
                    pass  # refused and closed: what is expected
            sender = threading.Thread(target=send, daemon=True)
            sender.start()
            results[index] = read_answer(s)[0]
            sender.join(10)
    except OSError as error:
        results[index] = f"error {error}"


def check_memory(serve, path, host, extra=""):
    """Bodies of 1 GiB announced (128 MiB of each sent) and 16 MiB of header lines of 8 KiB, four
    of each at once: refused as soon as they show what they are, and the server's peak memory
    stays small."""
    before = peak_memory_mib(serve.process.pid)
    line = f"X-Line: {'a' * 8180}\r\n".encode()
    attacks = []
    for _ in range(4):
        attacks.append((request("POST", path, host, extra + f"Content-Length: {1 << 30}\r\n"), b"a" * MIB, 128 * MIB, 413))
        attacks.append((f"GET {path} HTTP/1.1\r\nHost: {host}\r\n".encode(), line * 128, 16 * MIB, 431))
    results = [None] * len(attacks)
    threads = [threading.Thread(target=send_until_refused, args=(serve.port, *attack[:3], results, i))
               for i, attack in enumerate(attacks)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(30)
    after = peak_memory_mib(serve.process.pid)
    print(f"peak memory of the server: {before:.0f} MiB before, {after:.0f} MiB after the large requests")
    assert results == [attack[3] for attack in attacks], results
    assert after < before + 32, f"peak memory grew from {before:.0f} to {after:.0f} MiB"
    assert serve.process.poll() is None, "the server ended"


def check_slow_senders(serve, token):
    """Forty connections that send one header line a second hold no worker: a token holder's
    requests are answered at once meanwhile, and the slow ones are let go after the deadline."""
    slow = []
    for i in range(40):
        s = socket.create_connection(("127.0.0.1", serve.port), timeout=10)
        s.sendall(b"GET /api/state HTTP/1.1\r\n")
        slow.append(s)
    started = time.monotonic()
    answered = []
    while time.monotonic() - started < 4:
        for i, s in enumerate(slow):
            try:
                s.sendall(f"X-Slow-{i}: 1\r\n".encode())
            except OSError:
                pass
        t0 = time.monotonic()
        status, _, _ = exchange(serve.port, request("GET", "/api/state", "h", f"Authorization: Bearer {token}\r\n"))
        answered.append((status, time.monotonic() - t0))
        time.sleep(1)
    assert all(status == 200 and took < 2 for status, took in answered), answered
    # The deadline (5 s from the connection's arrival) lets them go: the server closes them.
    for s in slow:
        s.settimeout(max(0.1, started + 8 - time.monotonic()))
        status, _, _ = read_answer(s)
        assert status == 408, status
        s.close()


def state(port):
    status, _, body = exchange(port, request("GET", "/api/state", f"127.0.0.1:{port}"))
    assert status == 200, status
    return json.loads(body)


def wait_for(what, condition, timeout=15):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.05)


def check_double_start(serve, workdir):
    """Two starts close together (as a double click or two pages send them) make one recording,
    kept whole; the second is refused."""
    here = f"127.0.0.1:{serve.port}"
    for round_, apart in enumerate((0, 0.02, 0.05), start=1):
        statuses = [None, None]

        def start(i):
            statuses[i] = exchange(serve.port, request("POST", "/api/recording/start", here, SCRIPT))[0]
        first = threading.Thread(target=start, args=(0,))
        first.start()
        time.sleep(apart)
        start(1)
        first.join(10)
        assert sorted(statuses) == [202, 409], statuses
        wait_for("the recording to start", lambda: state(serve.port)["recording"])
        time.sleep(0.5)
        assert exchange(serve.port, request("POST", "/api/recording/stop", here, SCRIPT))[0] == 202
        entries = wait_for("the recording to be listed", lambda: len(state(serve.port)["recordings"]) == round_
                           and state(serve.port)["recordings"])
        assert all(e["status"] == "complete" and e["samples"] > 0 for e in entries), entries
        assert "cannot" not in state(serve.port)["message"], state(serve.port)["message"]
    names = sorted(e["name"] for e in state(serve.port)["recordings"])
    on_disk = sorted(n for n in os.listdir(workdir) if n.startswith("recording-"))
    assert on_disk == names, (on_disk, names)


class StreamWatch:
    """Reads a page's stream in the background: when samples of plate 1 came."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=2)
        self.socket.sendall(request("GET", "/api/stream", f"127.0.0.1:{port}"))
        self.arrivals = []  # (time, samples of plate 1)
        self.running = True
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        buffer = b""
        while self.running:
            try:
                chunk = self.socket.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                break
            if not chunk:
                break
            buffer += chunk
            while b"\n\n" in buffer:
                event, buffer = buffer.split(b"\n\n", 1)
                for line in event.split(b"\n"):
                    line = line.split(b"\r\n")[-1]
                    if line.startswith(b"data: "):
                        plates = json.loads(line[6:])["plates"]
                        self.arrivals.append((time.monotonic(), len(plates[0]["forces"]) // 3))

    def samples_between(self, start, end):
        return sum(n for when, n in self.arrivals if start <= when < end)

    def stop(self):
        self.running = False
        self.socket.close()
        self.thread.join(5)


def check_flood(serve):
    """Forty zero commands a second for five seconds: the plates stream again within a second of
    the flood's end, not minutes later."""
    here = f"127.0.0.1:{serve.port}"
    watch = StreamWatch(serve.port)
    try:
        wait_for("the stream", lambda: watch.samples_between(0, time.monotonic()) > 0)
        started = time.monotonic()
        statuses = []
        for i in range(200):
            time.sleep(max(0.0, started + i / 40 - time.monotonic()))
            statuses.append(exchange(serve.port, request("POST", "/api/zero?plate=1", here, SCRIPT))[0])
        ended = time.monotonic()
        assert set(statuses) <= {202, 503}, set(statuses)
        time.sleep(2)
        flowing = watch.samples_between(ended + 1, ended + 2)
        print(f"flood: {statuses.count(202)} of 200 accepted; {flowing} samples of plate 1 came in the second "
              f"from 1 s after its end")
        # At 1000 Hz: most of a second's samples, the capture running again.
        assert flowing > 500, f"{flowing} samples of plate 1 in the second from 1 s after the flood"
    finally:
        watch.stop()


def token_table(port, token):
    here = f"127.0.0.1:{port}"
    return [
        ("no token", request("GET", "/api/state", here), 401),
        ("a wrong token", request("GET", "/api/state?token=" + "0" * 32, here), 403),
        ("the token", request("GET", "/api/state?token=" + token, here), 200),
        ("the token as bearer", request("GET", "/api/state", here, f"Authorization: Bearer {token}\r\n"), 200),
        ("this port's cookie", request("GET", "/api/state", here, f"Cookie: ravurevare_token_{port}={token}\r\n"), 200),
        ("a cookie not named for this port", request("GET", "/api/state", here, f"Cookie: ravurevare_token={token}\r\n"), 401),
        ("a command without the token", request("POST", "/api/zero", here, SCRIPT), 401),
        ("a body too large before the token", request("POST", "/api/zero", here, f"Content-Length: {1 << 30}\r\n"), 413),
    ]


def main():
    tool, workdir = sys.argv[1], sys.argv[2]
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)

    serve = Serve(tool, workdir, ["--sim", "2", "--listen", "127.0.0.1:0", "--rate", "1000"])
    try:
        check_table(serve.port, loopback_table(serve.port))
        check_memory(serve, "/api/zero?plate=9", f"127.0.0.1:{serve.port}", SCRIPT)
        check_double_start(serve, workdir)
        check_flood(serve)
    finally:
        code = serve.stop()
    assert code == 0, f"serve exited {code}"

    serve = Serve(tool, workdir, ["--sim", "1", "--listen", "0.0.0.0:0"])
    try:
        check_table(serve.port, token_table(serve.port, serve.token))
        status, headers, _ = exchange(serve.port, request("GET", "/?token=" + serve.token, "h"))
        assert status == 200 and headers.get("set-cookie", "").startswith(f"ravurevare_token_{serve.port}="), headers
        check_memory(serve, "/api/state", f"127.0.0.1:{serve.port}")
        check_slow_senders(serve, serve.token)
    finally:
        code = serve.stop()
    assert code == 0, f"serve exited {code}"
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
