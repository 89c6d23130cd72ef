# The microphone and downloads of app pages (a private sound server stands in for the microphone).
halvora_e2e(e2e_page_media test_page_media.py WRAPPER xvfb pulse)
