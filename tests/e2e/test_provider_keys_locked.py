"""A provider key typed while the desktop's keyring is locked, in the real program: the dashboard
says it is kept only for this run, and a question typed in the bar is sent with it. Its own file,
so the lock stays in its own keyring. Run under scripts/with-keyring.sh outside
scripts/with-xvfb.sh --wm: the keyring daemon then has no display, so the locked collection
cannot put up an unlock prompt."""

import subprocess
import unittest

from harness import wait_until
from test_provider_keys import HAS_KEYRING, ProviderKeyJourney


def lock_keyring():
    """What a locked screen does: the default collection takes no item and gives none out."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                    "--method", "org.freedesktop.Secret.Service.Lock", "['/org/freedesktop/secrets/aliases/default']"],
                   check=True, capture_output=True, timeout=10)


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


if __name__ == "__main__":
    unittest.main()
