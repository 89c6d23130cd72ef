halvora_e2e(e2e_stt_multipart test_stt_multipart.py WRAPPER xvfb-wm keyring pulse)
