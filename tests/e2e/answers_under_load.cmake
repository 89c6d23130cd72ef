halvora_e2e(e2e_answers_under_load test_answers_under_load.py WRAPPER xvfb-wm)
# It keeps every core busy for two minutes: alone, so the other tests keep their machine.
set_tests_properties(e2e_answers_under_load.AnswersBackToBack PROPERTIES RUN_SERIAL TRUE TIMEOUT 900)
