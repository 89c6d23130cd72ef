"""Provider keys and a desktop keyring that locks, in the real program: a key typed while the keyring
is locked is held for the run and used by the bar, goes into the keyring once it is unlocked (while
the program runs, or at the latest while it ends), over an older key there, and the next run sends it; a key the
keyring never took is not replaced by an older one in a later run; a keyring locked at start is
said so on the page and by a question, and its key shows once it is unlocked. One class per keyring
(each CTest entry has its own). Run under scripts/with-keyring.sh outside scripts/with-xvfb.sh
--wm: the keyring daemon then has no display, so the locked collection cannot put up an unlock
prompt."""

import ctypes
import ctypes.util
import re
import subprocess
import unittest

from harness import wait_until
from test_provider_keys import HAS_KEYRING, ITEM, ProviderKeyJourney, secret_lookup

KEYRING_PASSWORD = b"halvora-test"  # what scripts/with-keyring.sh unlocks the keyring with


def lock_keyring():
    """What a locked screen does: the default collection takes no item and gives none out."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                    "--method", "org.freedesktop.Secret.Service.Lock", "['/org/freedesktop/secrets/aliases/default']"],
                   check=True, capture_output=True, timeout=10)


class _GError(ctypes.Structure):
    _fields_ = [("domain", ctypes.c_uint32), ("code", ctypes.c_int), ("message", ctypes.c_char_p)]


def unlock_keyring():
    """What the user's unlocking does, without the prompt no test can answer: the keyring daemon's
    own call that takes the password. Its session must be opened on the same bus connection, which
    no command-line client keeps, so GIO is called directly."""
    gio = ctypes.CDLL(ctypes.util.find_library("gio-2.0"))
    glib = ctypes.CDLL(ctypes.util.find_library("glib-2.0"))
    gio.g_bus_get_sync.restype = ctypes.c_void_p
    gio.g_bus_get_sync.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]
    glib.g_variant_parse.restype = ctypes.c_void_p
    glib.g_variant_parse.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    glib.g_variant_print.restype = ctypes.c_void_p
    glib.g_variant_print.argtypes = [ctypes.c_void_p, ctypes.c_int]
    glib.g_free.argtypes = [ctypes.c_void_p]
    glib.g_variant_unref.argtypes = [ctypes.c_void_p]
    gio.g_dbus_connection_call_sync.restype = ctypes.c_void_p
    gio.g_dbus_connection_call_sync.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                                ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]
    bus = gio.g_bus_get_sync(2, None, None)  # G_BUS_TYPE_SESSION
    assert bus, "no session bus"

    def call(interface, method, args):
        error = ctypes.POINTER(_GError)()
        params = glib.g_variant_parse(None, args.encode(), None, None, ctypes.byref(error))
        assert params, error.contents.message
        out = gio.g_dbus_connection_call_sync(bus, b"org.freedesktop.secrets", b"/org/freedesktop/secrets", interface.encode(),
                                              method.encode(), params, None, 0, 10000, None, ctypes.byref(error))
        assert out, f"{method}: {error.contents.message.decode()}"
        text = glib.g_variant_print(out, 0)
        answer = ctypes.string_at(text).decode()
        glib.g_free(text)
        glib.g_variant_unref(out)
        return answer

    session = re.search(r"'(/[^']+)'", call("org.freedesktop.Secret.Service", "OpenSession", "('plain', <''>)")).group(1)
    collection = re.search(r"'(/[^']+)'", call("org.freedesktop.Secret.Service", "ReadAlias", "('default',)")).group(1)
    password = ", ".join(f"0x{b:02x}" for b in KEYRING_PASSWORD)
    call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
         f"(objectpath '{collection}', (objectpath '{session}', @ay [], @ay [{password}], 'text/plain'))")


@unittest.skipUnless(HAS_KEYRING, "needs a Secret Service (scripts/with-keyring.sh)")
class TypedWhileLocked(ProviderKeyJourney):
    def test_a_key_typed_while_locked_is_used_goes_into_the_keyring_once_unlocked_and_the_next_run_sends_it(self):
        # An older key, kept in the keyring before it was locked.
        app = self.start(keyring=True)
        self.offer_provider(app)
        self.open_dev_space(app)
        self.pick_provider(app)
        self.type_key(app, "sk-older-2b8")
        self.assertTrue(wait_until(lambda: secret_lookup(ITEM) == "sk-older-2b8", timeout=15))

        lock_keyring()
        self.click(app, "button[title='Remove API Key']")
        self.type_key(app, "sk-locked-7e1")
        self.assertIn("kept only until Halvora closes", self.notice(app, "unsaved"))
        self.assertTrue(wait_until(lambda: '"secrets"' in self.stored_selection(app), timeout=10), self.stored_selection(app))
        self.assertNotIn("sk-locked", self.stored_selection(app))
        self.assertEqual(self.key_sent_from_bar(app, "Who signs?"), "Bearer sk-locked-7e1")

        # Unlocked in place, then quit at once: the key is in the keyring by the program's end.
        unlock_keyring()
        self.quit(app)
        self.assertEqual(secret_lookup(ITEM), "sk-locked-7e1")
        leaks = subprocess.run(["grep", "-rla", "sk-locked-7e1", self.data], capture_output=True, text=True).stdout.split()
        self.assertEqual(leaks, [])

        app = self.start(keyring=True)
        self.assertEqual(self.key_sent_from_bar(app, "Next run?"), "Bearer sk-locked-7e1")
        self.open_dev_space(app)
        self.assertTrue(wait_until(lambda: self.key_field(app) == "sk-locked-7e1", timeout=15), self.key_field(app))
        for notice in ("unsaved", "lost", "locked"):
            self.assertIsNone(self.notice(app, notice, timeout=0), notice)
        self.assertNotIn("heldForRun", self.stored_selection(app))


@unittest.skipUnless(HAS_KEYRING, "needs a Secret Service (scripts/with-keyring.sh)")
class UnlockedWhileRunning(ProviderKeyJourney):
    def test_a_key_typed_while_locked_goes_into_the_keyring_while_the_program_runs_and_the_next_run_sends_it(self):
        app = self.start(keyring=True)
        self.offer_provider(app)
        self.open_dev_space(app)
        self.pick_provider(app)
        lock_keyring()
        self.type_key(app, "sk-locked-5c3")
        self.assertIn("kept only until Halvora closes", self.notice(app, "unsaved"))
        self.assertTrue(wait_until(lambda: "heldForRun" in self.stored_selection(app), timeout=10), self.stored_selection(app))

        # Unlocked while the program runs: the window's own check puts the key into the keyring and
        # marks it kept for good, with no help from the program's end.
        unlock_keyring()
        self.assertTrue(wait_until(lambda: secret_lookup(ITEM) == "sk-locked-5c3", timeout=30), secret_lookup(ITEM))
        self.assertTrue(wait_until(lambda: self.notice(app, "unsaved", timeout=0) is None, timeout=15))
        self.assertTrue(wait_until(lambda: "heldForRun" not in self.stored_selection(app), timeout=15), self.stored_selection(app))
        self.assertEqual(self.key_sent_from_bar(app, "Still yours?"), "Bearer sk-locked-5c3")
        self.quit(app)

        app = self.start(keyring=True)
        self.assertEqual(self.key_sent_from_bar(app, "Next run?"), "Bearer sk-locked-5c3")
        self.open_dev_space(app)
        self.assertTrue(wait_until(lambda: self.key_field(app) == "sk-locked-5c3", timeout=15), self.key_field(app))
        for notice in ("unsaved", "lost", "locked"):
            self.assertIsNone(self.notice(app, notice, timeout=0), notice)
        self.assertEqual(secret_lookup(ITEM), "sk-locked-5c3")


@unittest.skipUnless(HAS_KEYRING, "needs a Secret Service (scripts/with-keyring.sh)")
class LockedUntilTheEnd(ProviderKeyJourney):
    def test_a_key_the_keyring_never_took_is_not_replaced_by_an_older_one_in_the_next_run(self):
        app = self.start(keyring=True)
        self.offer_provider(app)
        self.open_dev_space(app)
        self.pick_provider(app)
        self.type_key(app, "sk-older-2b8")
        self.assertTrue(wait_until(lambda: secret_lookup(ITEM) == "sk-older-2b8", timeout=15))
        lock_keyring()
        self.click(app, "button[title='Remove API Key']")
        self.type_key(app, "sk-locked-7e1")
        self.assertIn("kept only until Halvora closes", self.notice(app, "unsaved"))
        self.quit(app)

        unlock_keyring()
        app = self.start(keyring=True)
        self.open_dev_space(app)
        self.assertIn("Please enter it again", self.notice(app, "lost") or "")
        self.assertEqual(self.key_field(app), "")
        self.bar_refuses(app, "Older key?", "Missing required variable: api_key")
        self.assertTrue(wait_until(lambda: secret_lookup(ITEM) == "", timeout=10), secret_lookup(ITEM))


@unittest.skipUnless(HAS_KEYRING, "needs a Secret Service (scripts/with-keyring.sh)")
class LockedAtStart(ProviderKeyJourney):
    def test_the_page_and_a_question_say_the_keyring_is_locked_and_the_key_shows_once_it_is_unlocked(self):
        app = self.start(keyring=True)
        self.offer_provider(app)
        self.open_dev_space(app)
        self.pick_provider(app)
        self.type_key(app, "sk-kept-4d2")
        self.assertTrue(wait_until(lambda: secret_lookup(ITEM) == "sk-kept-4d2", timeout=15))
        self.quit(app)

        lock_keyring()
        app = self.start(keyring=True)
        self.open_dev_space(app)
        self.assertIn("Your API key is stored in the system keyring, which is locked", self.notice(app, "locked") or "")
        self.assertEqual(self.key_field(app), "")
        self.assertIsNone(self.notice(app, "lost", timeout=0))
        self.bar_refuses(app, "Locked?", "Your API key is stored in the system keyring, which is locked. Unlock the keyring, then try again.")
        self.assertIn('"secrets"', self.stored_selection(app))

        # Unlocked without a restart: the page shows the key and the bar sends it.
        unlock_keyring()
        self.open_dev_space(app)
        self.assertTrue(wait_until(lambda: self.key_field(app) == "sk-kept-4d2", timeout=15), self.key_field(app))
        self.assertTrue(wait_until(lambda: self.notice(app, "locked", timeout=0) is None, timeout=10))
        self.assertEqual(self.key_sent_from_bar(app, "Unlocked?"), "Bearer sk-kept-4d2")


if __name__ == "__main__":
    unittest.main()
