# The bar's first show at fresh starts: keys typed at once land in its input, its shortcuts act.
halvora_e2e(e2e_bar_first_show test_bar_first_show.py WRAPPER xvfb-wm pulse)
