halvora_e2e(e2e_products test_products.py)
