# The bar closed by the window manager, and hidden by another page: its input goes with its content.
halvora_e2e(e2e_bar_close test_bar_close.py)
halvora_e2e(e2e_bar_input test_bar_input.py)
# Where the keys go when the bar hides (its shortcut, a close, another page) and shows again.
halvora_e2e(e2e_bar_keyboard test_bar_keyboard.py)
