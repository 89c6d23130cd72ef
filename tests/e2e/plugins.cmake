# The shell's plugins called from the real pages (the credential store needs a Secret Service).
halvora_e2e(e2e_plugins test_plugins.py WRAPPER xvfb-wm keyring)
