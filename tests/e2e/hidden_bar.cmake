# The bar hidden by its shortcut: clicks under it, its panel, and the shortcut-failure notice.
halvora_e2e(e2e_hidden_bar test_hidden_bar.py)
halvora_e2e(e2e_shortcut_notice test_shortcut_notice.py)
