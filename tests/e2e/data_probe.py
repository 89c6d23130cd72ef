"""Bundles data_probe.ts (the front end's data and context modules) for injection into a page."""

import functools
import subprocess
from pathlib import Path

HERE = Path(__file__).resolve().parent
FRONTEND = HERE.parents[1] / "frontend"


@functools.lru_cache(maxsize=1)
def probe_script() -> str:
    out = subprocess.run(
        [str(FRONTEND / "node_modules" / ".bin" / "esbuild"), str(HERE / "data_probe.ts"), "--bundle",
         "--format=iife", "--target=es2022", "--log-level=error"],
        cwd=FRONTEND, capture_output=True, text=True, check=True)
    return out.stdout


def install_probe(app, label: str) -> None:
    """Defines window.__dataProbe in the window's page (again after a reload)."""
    app.run_js(label, probe_script() + "\nreturn true;")


def probe_call(app, label: str, fn: str, *args, timeout: float = 60):
    """Awaits window.__dataProbe[fn](...args) in the page; answers {"ok", "value"|"error", "ms"}."""
    return app.run_js_async(label, """
        const [fn, args] = arguments;
        const t0 = performance.now();
        Promise.resolve().then(() => window.__dataProbe[fn](...args)).then(
          (value) => done({ok: true, value: value === undefined ? null : value, ms: performance.now() - t0}),
          (e) => done({ok: false, error: (e && e.message) || String(e)}));
    """, fn, list(args), timeout=timeout)
