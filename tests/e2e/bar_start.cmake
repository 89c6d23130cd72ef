# The bar's page started by what the user does in the dashboard, and the end of the program.
halvora_e2e(e2e_open_in_overlay test_open_in_overlay.py)
halvora_e2e(e2e_quit_saves test_quit_saves.py WRAPPER xvfb-wm pulse)
# The bar's shortcut pressed as the dashboard's content appears, at a few fresh starts.
halvora_e2e(e2e_shortcut_at_start test_shortcut_at_start.py)
halvora_e2e(e2e_end_while_streaming test_end_while_streaming.py WRAPPER xvfb-wm pulse)
