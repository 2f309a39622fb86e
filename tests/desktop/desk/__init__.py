"""One module per desktop for driver.py: its input, its windows, its icon, its tray host, its
screenshots. Each has a Desk class (base.Desk gives the parts most of them share)."""
