halvora_e2e(e2e_live_call_stall test_live_call_stall.py WRAPPER xvfb-wm pulse)
