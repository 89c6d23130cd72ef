# The settings pages in the real program (a window manager, a Secret Service and a sound server).
halvora_e2e(e2e_settings_pages test_settings_pages.py WRAPPER xvfb-wm keyring pulse)
