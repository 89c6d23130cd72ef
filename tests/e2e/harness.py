"""Drives the real halvora executable through WebKitWebDriver.

The driver starts the program with --automation; every window of the program is one
of the driver's window handles. Run under scripts/with-xvfb.sh (or with-xvfb-wm.sh)
so DISPLAY and a private HOME/XDG tree are set. Standard library only.

    with HalvoraApp() as app:
        app.wait_for_window("dashboard")
        app.invoke("dashboard", "get_app_version")          # -> "0.1.9"
        app.listen("main", "capture-closed")
        app.events("main", "capture-closed")                # -> [payload, ...]
        app.run_js("dashboard", "return document.title")
        app.x_window("Halvo AI - Dashboard").geometry()     # xwininfo/xprop readings
"""

from __future__ import annotations

import atexit
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import weakref
from pathlib import Path

from program_watch import LOST_SESSION, ProgramWatch, core_folder, exit_state, lift_core_limit, start_time
from x_windows import XReadingError, XWindow, find_x_windows, mapped_x_windows  # noqa: F401 (the tests take them from here)

ROOT = Path(__file__).resolve().parents[2]


def default_binary() -> str:
    return os.environ.get("HALVORA_BINARY", str(ROOT / "build" / "halvora"))


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(RuntimeError):
    pass


class InvokeError(RuntimeError):
    """A command call rejected by the back end; str() is the exact error text."""


# Programs still running when the test process ends (a class set-up that failed after
# starting one never reaches its tear-down): stopped here, or CTest waits for them until
# its timeout, since they hold the test's output pipe.
_running: "weakref.WeakSet[HalvoraApp]" = weakref.WeakSet()


@atexit.register
def _stop_running() -> None:
    for app in list(_running):
        app.stop()


class HalvoraApp:
    """One program run driven by one WebDriver session."""

    def __init__(self, binary: str | None = None, args: list[str] | None = None, env: dict | None = None,
                 data_home: str | None = None, start_timeout: float = 90.0):
        self.binary = binary or default_binary()
        self.args = list(args or [])
        self.tmp = tempfile.mkdtemp(prefix="halvora-e2e-")
        self.data_home = data_home or os.path.join(self.tmp, "data")
        os.makedirs(self.data_home, exist_ok=True)
        self.env = dict(os.environ)
        self.env["XDG_DATA_HOME"] = self.data_home
        self.env.setdefault("DBUS_SESSION_BUS_ADDRESS", "disabled:")
        self.env.update(env or {})
        self.start_timeout = start_timeout
        self.port = free_port()
        self.driver: subprocess.Popen | None = None
        self.session: str | None = None
        self._handles: dict[str, str] = {}
        self._current: str | None = None
        self.app_pid: int | None = None
        self.watch: ProgramWatch | None = None
        self.cwd: Path | None = None

    # --- life cycle -------------------------------------------------------------
    def __enter__(self) -> "HalvoraApp":
        self.start()
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    @property
    def app_data(self) -> Path:
        return Path(self.data_home) / "com.corvane.Halvora"

    def start(self) -> None:
        _running.add(self)
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self) -> None:
        root = core_folder(self.binary)
        root.mkdir(parents=True, exist_ok=True)
        self.cwd = Path(tempfile.mkdtemp(prefix="e2e-", dir=root))
        with open(os.path.join(self.tmp, "driver.log"), "wb") as log:
            self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=self.env, cwd=self.cwd,
                                           stdout=log, stderr=subprocess.STDOUT, preexec_fn=lift_core_limit)
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                self._request("GET", "/status", timeout=1)
                break
            except Exception:
                time.sleep(0.05)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": self.binary, "args": ["--automation", *self.args]}}}}
        r = self._request("POST", "/session", caps, timeout=self.start_timeout)
        self.session = r["sessionId"]
        self.app_pid = self._find_app_pid()
        if self.app_pid:
            self.watch = ProgramWatch(self.app_pid, self.cwd)

    def _find_app_pid(self) -> int | None:
        if not self.driver:
            return None
        r = subprocess.run(["pgrep", "-P", str(self.driver.pid)], capture_output=True, text=True)
        for pid in r.stdout.split():
            try:
                exe = os.readlink(f"/proc/{pid}/exe")
            except OSError:
                continue
            if os.path.basename(exe) == os.path.basename(self.binary):
                return int(pid)
        return None

    def app_exit_code(self, timeout: float = 10.0) -> int | None:
        """Waits for the program to end; answers its exit status when the driver reaped it."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.app_pid is None or not os.path.exists(f"/proc/{self.app_pid}"):
                return 0
            try:
                with open(f"/proc/{self.app_pid}/stat") as f:
                    if f.read().split(")")[-1].split()[0] == "Z":
                        return 0
            except OSError:
                return 0
            time.sleep(0.05)
        return None

    def stop(self) -> None:
        _running.discard(self)
        if self.watch:
            self.watch.stop()
        if self.session:
            try:
                self._request("DELETE", f"/session/{self.session}", timeout=5)
            except Exception:
                pass
            self.session = None
        if self.app_pid:
            self._end_program()
        if self.driver:
            self.driver.terminate()
            try:
                self.driver.wait(5)
            except subprocess.TimeoutExpired:
                self.driver.kill()
            self.driver = None
        # The program's own output (it writes to the driver's), kept for a failed run's diagnosis.
        keep = os.environ.get("HALVORA_E2E_LOG_DIR")
        if keep and os.path.exists(os.path.join(self.tmp, "driver.log")):
            os.makedirs(keep, exist_ok=True)
            shutil.copy(os.path.join(self.tmp, "driver.log"), os.path.join(keep, f"driver-{os.getpid()}-{self.port}.log"))
        shutil.rmtree(self.tmp, ignore_errors=True)
        self._keep_cores()

    def _end_program(self) -> None:
        """Ends the program as a session's end does (SIGTERM): its pages finish their work and it
        ends their processes itself. Only one that is still running after a while is killed."""
        started = start_time(self.app_pid)
        if started is None:
            return  # gone already

        def ours() -> bool:  # its id, once it has gone and been reaped, may name another process
            return start_time(self.app_pid) == started

        try:
            os.kill(self.app_pid, signal.SIGTERM)
        except OSError:
            return
        deadline = time.monotonic() + 10 * load_factor()
        while ours() and exit_state(self.app_pid) in ("running", "dumping core") and time.monotonic() < deadline:
            time.sleep(0.05)
        if ours() and exit_state(self.app_pid) == "running":
            try:
                os.kill(self.app_pid, signal.SIGKILL)
            except OSError:
                pass

    def _keep_cores(self) -> None:
        if not self.cwd:
            return
        if self.watch:
            self.watch.wait_ended(timeout=30)
        try:
            self.cwd.rmdir()  # nothing was left in it
        except OSError:
            print(f"harness: the program's folder kept, with what a crash left: {self.cwd}", file=sys.stderr)
        self.cwd = None

    def death_note(self) -> str:
        """Whether the program or one of its web processes died, and of what."""
        return self.watch.note() if self.watch else "the program's pid is not known"

    def driver_log(self) -> str:
        try:
            return Path(self.tmp, "driver.log").read_text(errors="replace")
        except OSError:
            return ""

    # --- WebDriver ------------------------------------------------------------------
    def _request(self, method: str, path: str, body=None, timeout: float = 30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                payload = json.loads(resp.read() or b"{}")
        except urllib.error.HTTPError as e:
            payload = json.loads(e.read() or b"{}")
            text = json.dumps(payload.get("value", payload))
            if self.session and any(lost in text for lost in LOST_SESSION):
                text += f" [{self.death_note()}]"
            raise WebDriverError(text) from None
        except (urllib.error.URLError, ConnectionError, http.client.RemoteDisconnected) as e:
            if not self.session or isinstance(getattr(e, "reason", None), TimeoutError):
                raise
            # The driver itself is gone or no longer answers: it ends when the program does.
            raise WebDriverError(f"{method} {path}: {e} [{self.death_note()}]") from None
        return payload.get("value", payload)

    def _s(self, path: str) -> str:
        return f"/session/{self.session}{path}"

    def handles(self) -> dict[str, str]:
        """Window label -> WebDriver handle, for every window the program has now."""
        result = {}
        for h in self._request("GET", self._s("/window/handles")):
            self._current = None
            try:
                # A start-up view can go away between the listing and the switch.
                self._request("POST", self._s("/window"), {"handle": h})
                label = self._request("POST", self._s("/execute/sync"),
                                      {"script": "return window.__HALVORA__ ? window.__HALVORA__.label : null",
                                       "args": []}, timeout=30)
            except (WebDriverError, TimeoutError):
                # A page still starting on a busy machine: look again on the next round.
                continue
            if label:
                result[label] = h
        self._handles = result
        return result

    def wait_for_window(self, label: str, timeout: float = 60.0, start: bool = True) -> None:
        """Waits until the window's page has loaded. The bar's page loads, hidden, once the
        dashboard's content is painted, or earlier when the bar is shown or sent an event: with
        `start`, an event sent to the window from the dashboard starts it, as a shortcut would."""
        # Generous: on a loaded machine a web process can take tens of seconds to start.
        deadline = time.time() + timeout
        started = not start or label == "dashboard"
        while time.time() < deadline:
            handles = self.handles()
            if label in handles and self._page_loaded(label):
                return
            if not started and "dashboard" in handles and self._page_loaded("dashboard"):
                started = self.try_invoke("dashboard", "plugin:event|emit_to",
                                          {"target": label, "event": "harness://start-page"})["ok"]
            time.sleep(0.1)
        raise TimeoutError(f"window {label} did not appear; have {list(self._handles)}")

    def _page_loaded(self, label: str) -> bool:
        # The bridge object exists from the document's start; scripts run while the page is
        # still loading can fail with an empty "unknown error".
        try:
            # A page that first shows a placeholder frame (data-first-frame) is live once it is gone.
            return self.run_js(label, "return document.readyState === 'complete' && "
                                      "!document.querySelector('[data-first-frame]')") is True
        except (WebDriverError, KeyError, TimeoutError):
            self._current = None
            return False

    def switch(self, label: str) -> None:
        if self._current == label:
            return
        if label not in self._handles:
            self.handles()
        if label not in self._handles:
            raise KeyError(f"no window {label}; have {list(self._handles)}")
        self._request("POST", self._s("/window"), {"handle": self._handles[label]})
        self._current = label

    def run_js(self, label: str, script: str, *args):
        self.switch(label)
        return self._request("POST", self._s("/execute/sync"), {"script": script, "args": list(args)})

    def run_js_async(self, label: str, script: str, *args, timeout: float = 30):
        """`script` gets `done` as its last argument."""
        self.switch(label)
        body = "const done = arguments[arguments.length - 1];\n" + script
        return self._request("POST", self._s("/execute/async"), {"script": body, "args": list(args)},
                             timeout=timeout + 5)

    def try_invoke(self, label: str, command: str, args: dict | None = None, timeout: float = 30):
        """Answers {"ok": True, "value": v} or {"ok": False, "error": text}."""
        return self.run_js_async(label, """
            const [cmd, a] = arguments;
            window.__HALVORA__.invoke(cmd, a).then(
              (value) => done({ok: true, value: value === undefined ? null : value}),
              (e) => done({ok: false, error: (e && e.message !== undefined) ? e.message : String(e)}));
        """, command, args or {}, timeout=timeout)

    def invoke(self, label: str, command: str, args: dict | None = None, timeout: float = 30):
        r = self.try_invoke(label, command, args, timeout)
        if not r["ok"]:
            raise InvokeError(r["error"])
        return r["value"]

    def user_key(self, label: str = "dashboard", title: str = "Halvo AI - Dashboard") -> None:
        """The user brings one of the program's windows forward and presses a key in it (Shift,
        which types nothing): a page may bring the bar forward only right after an action of the
        user's own. Returns once the window's page has the key, so the program has seen it."""
        self.run_js(label, "window.__userKeys = 0; if (!window.__userKeysHooked) { window.__userKeysHooked = true;"
                           " addEventListener('keydown', () => { window.__userKeys += 1; }, true); }")
        window = str(int(self.x_window(title).id, 0))
        # A window mapped meanwhile (another program's) may take the focus first: then again.
        for _ in range(5):
            subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
            wait_until(lambda: self.run_js(label, "return document.hasFocus()"), timeout=5)
            subprocess.run(["xdotool", "key", "shift"], capture_output=True)
            if wait_until(lambda: self.run_js(label, "return window.__userKeys") > 0, timeout=5):
                return
        raise TimeoutError(f"the key did not reach the {label} window")

    def show_dashboard(self) -> None:
        """Brings the hidden dashboard back as the user does, by its shortcut: a page may show it
        only right after the user's own action."""
        dash = self.x_window("Halvo AI - Dashboard")
        for _ in range(5):
            if dash.geometry()["mapped"]:
                return
            subprocess.run(["xdotool", "key", "ctrl+shift+d"], capture_output=True)
            if wait_until(lambda: dash.geometry()["mapped"], timeout=5):
                return
        raise TimeoutError("the dashboard did not come back")

    def open_overlay(self) -> None:
        """The dashboard's page shows the bar, as its "Open in Overlay" does after the user's
        action in the dashboard (which comes forward)."""
        self.user_key()
        self.invoke("dashboard", "open_overlay")

    def listen(self, label: str, event: str):
        """Subscribes the window's page to `event`; payloads collect in order."""
        r = self.run_js_async(label, """
            const [name] = arguments;
            window.__e2e = window.__e2e || {};
            window.__e2e[name] = window.__e2e[name] || [];
            window.__HALVORA__.listen(name, (e) => window.__e2e[name].push(e.payload)).then(
              () => done({ok: true}), (e) => done({ok: false, error: e.message}));
        """, event)
        if not r["ok"]:
            raise InvokeError(r["error"])

    def events(self, label: str, event: str) -> list:
        return self.run_js(label, "return (window.__e2e && window.__e2e[arguments[0]]) || []", event)

    def wait_for_events(self, label: str, event: str, count: int = 1, timeout: float = 20.0) -> list:
        deadline = time.time() + timeout
        while time.time() < deadline:
            got = self.events(label, event)
            if len(got) >= count:
                return got
            time.sleep(0.05)
        raise TimeoutError(f"{event}: got {self.events(label, event)}")

    def screenshot(self, label: str) -> bytes:
        import base64
        self.switch(label)
        return base64.b64decode(self._request("GET", self._s("/screenshot")))

    # --- X11 readings -------------------------------------------------------------
    def x_window(self, title: str, timeout: float = 30.0) -> XWindow:
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = find_x_windows(title)
            if found:
                return found[-1]
            time.sleep(0.05)
        raise TimeoutError(f"no X window titled {title}")


def process_start(pid: int) -> int:
    """The process's start, in clock ticks since boot."""
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[19])


def web_processes(app_pid: int) -> list[int]:
    """The program's WebKit web processes (its children)."""
    out = []
    with open(f"/proc/{app_pid}/task/{app_pid}/children") as f:
        children = f.read().split()
    for c in children:
        try:
            with open(f"/proc/{c}/comm") as f:
                comm = f.read()
            if comm.strip().startswith("WebKitWebProces"):
                out.append(int(c))
        except OSError:
            pass
    return out


def load_factor() -> float:
    """How far the machine is loaded past its cores (1 when it is not; at most 4): a bound that
    fits an idle machine is stretched by it, so a busy one still meets the condition."""
    try:
        per_core = os.getloadavg()[0] / (os.cpu_count() or 1)
    except OSError:
        return 1.0
    return min(4.0, max(1.0, per_core))


def wait_until(predicate, timeout: float = 20.0, interval: float = 0.05):
    """Polls until predicate() is truthy; answers its last value. The default bound is generous:
    a loaded machine can take seconds to map a window or run a page's script; every bound is
    stretched by the machine's load (load_factor)."""
    deadline = time.time() + timeout * load_factor()
    value = predicate()
    while not value and time.time() < deadline:
        time.sleep(interval)
        value = predicate()
    return value
