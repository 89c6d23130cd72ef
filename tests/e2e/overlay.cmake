# The area selection from the overlay, on two monitors.
halvora_e2e(e2e_overlay_selection test_overlay_selection.py
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/capture/with-two-monitors.sh --wm)
halvora_e2e(e2e_overlay test_overlay.py)
halvora_e2e(e2e_overlay_answers test_overlay_answers.py)
halvora_e2e(e2e_overlay_call test_overlay_call.py WRAPPER xvfb-wm pulse)
