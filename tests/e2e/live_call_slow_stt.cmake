halvora_e2e(e2e_live_call_slow_stt test_live_call_slow_stt.py WRAPPER xvfb-wm pulse)
# It keeps every core busy for its two minutes: alone, so the other tests keep their machine.
set_tests_properties(e2e_live_call_slow_stt.LiveCallWithSlowSpeechService PROPERTIES RUN_SERIAL TRUE)
