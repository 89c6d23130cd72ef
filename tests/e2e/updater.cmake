# The overlay's update offer against a loopback update server signed with a key made for the run.
halvora_e2e(e2e_updater test_updater.py WRAPPER xvfb)
