"""The overlay's update offer in the real program: a loopback update server, a signing key made
for this run only, the endpoint and key given through the updater settings file. A tampered
package is refused and the program file left alone; the signed one replaces the program file
(a copy of the binary, through APPIMAGE) and the new program is started."""

import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

from harness import HalvoraApp, default_binary, wait_until

ROOT = Path(__file__).resolve().parents[2]

CLICK = "var e = document.querySelector(arguments[0]); if (!e) return false; e.click(); return true;"
TEXT_OF = "var e = document.querySelector(arguments[0]); return e ? e.textContent : null;"
CLASS_OF = "var e = document.querySelector(arguments[0]); return e ? e.className : null;"
LABEL_OF = "var e = document.querySelector(arguments[0]); return e ? e.getAttribute('aria-label') : null;"
# The panel reports a failure only on the console; keep what it says.
RECORD_ERRORS = """window.__errors = [];
var original = console.error;
console.error = function () {
  window.__errors.push([].map.call(arguments, function (a) { return a && a.message !== undefined ? a.message : String(a); }).join(' '));
  return original.apply(console, arguments);
};
return true;"""


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode()


class MinisignKey:
    """An Ed25519 key pair in minisign's file formats (prehashed signatures)."""

    def __init__(self):
        self.secret = Ed25519PrivateKey.generate()
        self.key_id = os.urandom(8)
        raw = self.secret.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
        self.public_file = "untrusted comment: minisign public key\n" + b64(b"Ed" + self.key_id + raw) + "\n"

    def setting(self) -> str:
        return b64(self.public_file.encode())

    def sign(self, data: bytes, version: str) -> str:
        signature = self.secret.sign(hashlib.blake2b(data, digest_size=64).digest())
        comment = f"timestamp:{int(time.time())}\tfile:halvora\tversion:{version}"
        global_signature = self.secret.sign(signature + comment.encode())
        text = ("untrusted comment: signature from minisign secret key\n" + b64(b"ED" + self.key_id + signature) +
                "\ntrusted comment: " + comment + "\n" + b64(global_signature) + "\n")
        return b64(text.encode())


class UpdateServer:
    def __init__(self, root: Path):
        self.root = root
        self.proc = subprocess.Popen([sys.executable, "-u", str(ROOT / "tests/fixtures/updater_server.py"), str(root)],
                                     stdout=subprocess.PIPE, text=True)
        self.base = f"http://127.0.0.1:{self.proc.stdout.readline().strip()}"

    def publish(self, version: str, package: bytes, signature: str) -> None:
        (self.root / "halvora-package").write_bytes(package)
        manifest = {"version": version, "notes": "**Faster** answers", "pub_date": "2026-12-01T00:00:00Z",
                    "url": self.base + "/halvora-package", "signature": signature}
        (self.root / "manifest.json").write_text(json.dumps(manifest))

    def stop(self) -> None:
        self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()


class UpdaterJourney(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="halvora-updater-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        for d in ("served", "install", "data/com.corvane.Halvora"):
            (self.tmp / d).mkdir(parents=True)
        self.server = UpdateServer(self.tmp / "served")
        self.addCleanup(self.server.stop)
        self.key = MinisignKey()
        settings = {"endpoints": [self.server.base + "/api/update?current={{current_version}}"],
                    "pubkey": self.key.setting()}
        (self.tmp / "data/com.corvane.Halvora/updater.json").write_text(json.dumps(settings))
        # The program file the updater replaces: a copy of the binary, never the build's own.
        self.program = self.tmp / "install" / "halvora"
        shutil.copy2(default_binary(), self.program)
        self.original = hashlib.sha256(self.program.read_bytes()).hexdigest()

    def start(self) -> HalvoraApp:
        app = HalvoraApp(data_home=str(self.tmp / "data"), env={"APPIMAGE": str(self.program)})
        app.start()
        self.addCleanup(app.stop)
        app.wait_for_window("main")
        return app

    def test_tampered_package_refused_then_signed_one_installed_and_started(self):
        # The new version writes down that it was started, with the arguments it got.
        package = b'#!/bin/sh\necho "$@" > "$0.started"\n'
        self.server.publish("0.2.0", package + b"# tampered\n", self.key.sign(package, "0.2.0"))
        app = self.start()
        button = '[data-testid="updater-button"]'
        self.assertTrue(wait_until(lambda: app.run_js("main", LABEL_OF, button) == "Update available: 0.2.0", timeout=30))
        app.run_js("main", RECORD_ERRORS)
        self.assertTrue(app.run_js("main", CLICK, button))
        panel = '[data-testid="updater-panel"]'
        self.assertTrue(wait_until(lambda: "A new version (0.2.0) is available." in (app.run_js("main", TEXT_OF, panel) or ""),
                                   timeout=10))
        # The notes are Markdown; the overlay loads its renderer on first use.
        notes = '[data-testid="release-notes"]'
        self.assertTrue(wait_until(lambda: "Faster answers" in (app.run_js("main", TEXT_OF, notes) or ""), timeout=10))

        install = '[data-testid="updater-install"]'
        self.assertTrue(app.run_js("main", CLICK, install))
        self.assertTrue(wait_until(lambda: "bg-destructive" in (app.run_js("main", CLASS_OF, install) or ""), timeout=30))
        self.assertEqual(app.run_js("main", TEXT_OF, install).strip(), "Download & Install Update")
        errors = app.run_js("main", "return window.__errors")
        self.assertIn("Failed to download/install update: Failed to verify update: Signature verification failed: "
                      "the package does not match its signature", errors)
        self.assertEqual(hashlib.sha256(self.program.read_bytes()).hexdigest(), self.original)
        self.assertEqual(sorted(os.listdir(self.tmp / "install")), ["halvora"])

        # Pressing again fetches the same address, now serving the package that was signed.
        self.server.publish("0.2.0", package, self.key.sign(package, "0.2.0"))
        self.assertTrue(app.run_js("main", CLICK, install))
        self.assertTrue(wait_until(lambda: (app.run_js("main", TEXT_OF, install) or "").strip() == "Ready - Restarting...",
                                   timeout=30))
        self.assertEqual(self.program.read_bytes(), package)
        self.assertTrue(os.access(self.program, os.X_OK))
        # The shell creates the file before it writes the line: wait for the line.
        started = self.tmp / "install" / "halvora.started"
        self.assertTrue(wait_until(lambda: started.exists() and started.read_text().endswith("\n"), timeout=30))
        self.assertIn("--automation", started.read_text())
        self.assertIsNotNone(app.app_exit_code(timeout=30))


if __name__ == "__main__":
    unittest.main()
