# The dashboard's chat, voice messages and system prompts (a private sound server feeds the microphone).
halvora_e2e(e2e_dashboard_chat test_dashboard_chat.py WRAPPER xvfb pulse)
