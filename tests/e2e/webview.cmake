halvora_e2e(e2e_webview test_webview.py)
halvora_e2e(e2e_screenshot test_screenshot.py)
halvora_e2e(e2e_bar_page_start test_bar_page_start.py)
