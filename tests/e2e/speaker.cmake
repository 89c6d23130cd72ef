halvora_e2e(e2e_speaker test_speaker.py WRAPPER xvfb-wm pulse)
