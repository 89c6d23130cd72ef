halvora_e2e(e2e_frontend test_frontend.py)
