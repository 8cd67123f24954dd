"""Running `ravurevare serve` and a headless chromium on its page, for the browser test and the
measurement. Every wait is bounded."""

import os
import re
import select
import shutil
import signal
import subprocess
import time

SKIP = 77  # CTest's SKIP_RETURN_CODE for this test


class Serve:
    """`ravurevare serve` in the background; `url` is the address it printed."""

    def __init__(self, tool, workdir, args, timeout=30):
        env = dict(os.environ, RAVUREVARE_STATE_DIR=workdir)
        env.pop("RAVUREVARE_SIMULATE", None)
        self.process = subprocess.Popen([os.path.abspath(tool), "serve", "--recordings", workdir] + args, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env, cwd=workdir)
        line = b""
        deadline = time.monotonic() + timeout
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                self.stop()
                raise RuntimeError(f"serve printed no address in {timeout} s")
            chunk = os.read(self.process.stdout.fileno(), 1)
            if not chunk:
                raise RuntimeError("serve ended: " + self.process.stderr.read().decode(errors="replace"))
            line += chunk
        match = re.search(r"http://(\S+?):(\d+)/(\?token=(\w+))?", line.decode())
        if not match:
            self.stop()
            raise RuntimeError("no address in: " + line.decode())
        self.url = match.group(0)
        self.port = int(match.group(2))
        self.token = match.group(4)

    def stop(self, timeout=20):
        """Ends it as Ctrl-C would; returns its exit code."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise RuntimeError(f"serve did not end within {timeout} s of SIGINT")
        return self.process.returncode


def chromium_or_reason():
    """The browser and driver, or why there are none (the test is then skipped)."""
    chromium = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        return None, "chromium or chromedriver is not installed"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return None, "python3-selenium is not installed"
    try:
        subprocess.run([chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--dump-dom", "about:blank"],
                       capture_output=True, timeout=60, check=True)
    except (subprocess.SubprocessError, OSError) as error:
        return None, f"headless chromium cannot run here: {error}"
    return driver, None


def browser(driver_path, width=1400, height=900):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     f"--window-size={width},{height}"):
        options.add_argument(argument)
    options.binary_location = shutil.which("chromium")
    driver = webdriver.Chrome(service=Service(driver_path), options=options)
    driver.set_page_load_timeout(30)
    driver.set_script_timeout(30)
    return driver


def wait_for(what, condition, timeout=20, interval=0.1):
    """Polls until condition() is true; fails with `what` after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)
