# The area selection from the overlay, on two monitors.
add_test(NAME e2e_overlay_selection
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh --wm --screen 3840x1080x24
    --monitors "LEFT 1920/508x1080/286+0+0 screen;*RIGHT 1920/508x1080/286+1920+0 none"
    python3 ${CMAKE_CURRENT_SOURCE_DIR}/test_overlay_selection.py -v)
set_tests_properties(e2e_overlay_selection PROPERTIES TIMEOUT 300 LABELS e2e
  ENVIRONMENT "HALVORA_BINARY=$<TARGET_FILE:halvora>;PYTHONPATH=${CMAKE_CURRENT_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
halvora_e2e(e2e_overlay test_overlay.py)
halvora_e2e(e2e_overlay_answers test_overlay_answers.py)
halvora_e2e(e2e_overlay_call test_overlay_call.py WRAPPER xvfb-wm pulse)
