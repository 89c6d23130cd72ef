halvora_e2e(e2e_engines test_engines.py)
