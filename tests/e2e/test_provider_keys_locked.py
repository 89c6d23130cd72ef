"""A provider key typed while the desktop's keyring is locked, in the real program: the dashboard
says it is kept only for this run, and a question typed in the bar is sent with it; a key held for
a run that a keyring took later is read from there, and a run that starts with the keyring locked
does not call it gone. Its own file,
so the lock stays in its own keyring. Run under scripts/with-keyring.sh outside
scripts/with-xvfb.sh --wm: the keyring daemon then has no display, so the locked collection
cannot put up an unlock prompt."""

import subprocess
import unittest

from harness import wait_until
from test_provider_keys import HAS_KEYRING, ITEM, ProviderKeyJourney, secret_lookup


def lock_keyring():
    """What a locked screen does: the default collection takes no item and gives none out."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                    "--method", "org.freedesktop.Secret.Service.Lock", "['/org/freedesktop/secrets/aliases/default']"],
                   check=True, capture_output=True, timeout=10)


def keep_in_keyring(item, value):
    """What the shell does with a key it held once a keyring takes keys: writes it there."""
    subprocess.run(["secret-tool", "store", "--label", "Halvora", "xdg:schema", "com.corvane.Halvora.Credential",
                    "service", "com.corvane.Halvora", "account", item],
                   input=value, text=True, check=True, capture_output=True, timeout=10)


@unittest.skipUnless(HAS_KEYRING, "needs a Secret Service (scripts/with-keyring.sh)")
class LockedKeyring(ProviderKeyJourney):
    def test_a_key_the_locked_keyring_refuses_is_held_for_the_run_and_the_bar_uses_it(self):
        app = self.start(keyring=True)
        self.offer_provider(app)
        lock_keyring()
        self.open_dev_space(app)
        self.pick_provider(app)
        self.type_key(app, "sk-locked-7e1")
        self.assertIn("kept only until Halvora closes", self.notice(app, "unsaved"))
        # The other windows are told to read it from the shell, which holds it for this run.
        self.assertTrue(wait_until(lambda: '"secrets"' in self.stored_selection(app), timeout=10), self.stored_selection(app))
        self.assertNotIn("sk-locked", self.stored_selection(app))

        self.assertEqual(self.key_sent_from_bar(app, "Who signs?"), "Bearer sk-locked-7e1")
        leaks = subprocess.run(["grep", "-rla", "sk-locked-7e1", self.data], capture_output=True, text=True).stdout.split()
        self.assertEqual(leaks, [])

    def test_a_held_key_a_keyring_took_later_is_no_longer_called_held_and_a_locked_start_keeps_it(self):
        # Held for a run without a keyring; a keyring came up and took it before the run ended.
        app = self.start(keyring=False)
        self.offer_provider(app)
        self.open_dev_space(app)
        self.pick_provider(app)
        self.type_key(app, "sk-later-3f9")
        self.assertIn("kept only until Halvora closes", self.notice(app, "unsaved"))
        self.assertTrue(wait_until(lambda: "heldForRun" in self.stored_selection(app), timeout=10), self.stored_selection(app))
        self.quit(app)
        keep_in_keyring(ITEM, "sk-later-3f9")

        # The next run reads it from the keyring: nothing says it is held for a run any more.
        app = self.start(keyring=True)
        self.open_dev_space(app)
        self.assertTrue(wait_until(lambda: self.key_field(app) == "sk-later-3f9", timeout=15), self.key_field(app))
        self.assertIsNone(self.notice(app, "unsaved", timeout=0))
        self.assertTrue(wait_until(lambda: "heldForRun" not in self.stored_selection(app), timeout=10), self.stored_selection(app))
        self.assertEqual(self.key_sent_from_bar(app, "Next run?"), "Bearer sk-later-3f9")
        self.quit(app)

        # A run that starts with the keyring locked: the key is not declared gone, its claim stays.
        lock_keyring()
        app = self.start(keyring=True)
        self.open_dev_space(app)
        self.assertTrue(wait_until(lambda: self.key_field(app) is not None, timeout=15))
        self.assertIsNone(self.notice(app, "lost", timeout=0))
        self.assertIn('"secrets"', self.stored_selection(app))
        self.quit(app)


if __name__ == "__main__":
    unittest.main()
