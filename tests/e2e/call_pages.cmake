# The calls list, a call transcript and its scorecard in the real program.
halvora_e2e(e2e_call_pages test_call_pages.py)
