# Provider keys the keyring does not keep for good (locked, absent, an older version's clear text),
# across restarts. The keyring runs outside the display, so a locked one cannot prompt.
halvora_e2e(e2e_provider_keys test_provider_keys.py WRAPPER xvfb-wm keyring)
halvora_e2e(e2e_provider_keys_locked test_provider_keys_locked.py WRAPPER xvfb-wm keyring)
