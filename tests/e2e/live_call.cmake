halvora_e2e(e2e_live_call test_live_call.py WRAPPER xvfb-wm pulse)
