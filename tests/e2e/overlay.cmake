# The area selection from the overlay, on two monitors.
halvora_e2e(e2e_overlay_selection test_overlay_selection.py
  LAUNCHER ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh --wm --screen 3840x1080x24
    --monitors "LEFT 1920/508x1080/286+0+0 screen;*RIGHT 1920/508x1080/286+1920+0 none")
halvora_e2e(e2e_overlay test_overlay.py)
halvora_e2e(e2e_overlay_answers test_overlay_answers.py)
halvora_e2e(e2e_overlay_call test_overlay_call.py WRAPPER xvfb-wm pulse)
