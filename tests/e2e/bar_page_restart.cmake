# The bar's page started again under the bar: reloaded while it shows, killed while it is hidden.
halvora_e2e(e2e_bar_page_restart test_bar_page_restart.py)
