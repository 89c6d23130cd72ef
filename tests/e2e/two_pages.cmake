# The bar's page and the dashboard's, each in a web process of its own, and what they share.
halvora_e2e(e2e_two_pages test_two_pages.py WRAPPER xvfb-wm)
