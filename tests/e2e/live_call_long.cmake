halvora_e2e(e2e_live_call_long test_live_call_long.py WRAPPER xvfb-wm pulse)
# It keeps every core busy for about five minutes: alone, so the other tests keep their machine.
set_tests_properties(e2e_live_call_long.LongLiveCall PROPERTIES RUN_SERIAL TRUE TIMEOUT 900)
