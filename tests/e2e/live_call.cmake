halvora_e2e(e2e_live_call test_live_call.py WRAPPER xvfb-wm pulse)
halvora_e2e(e2e_live_call_handover test_live_call_handover.py WRAPPER xvfb-wm pulse)
halvora_e2e(e2e_live_call_restart test_live_call_restart.py WRAPPER xvfb-wm pulse)
