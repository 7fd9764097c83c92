#!/usr/bin/env python3
"""Folds the table printed by zuclr_peers into one row per case, both sizes
side by side, for the README:
    build/bin/zuclr_peers | python3 bench/summary_table.py
"""
import sys

rows = {}
order = []
for line in sys.stdin:
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) != 10 or cells[0] in ("Case", "") or cells[0].startswith("---"):
        continue
    name, size, _, peer, _, vs_peer, vs_mem, target, met, mark = cells
    if name not in rows:
        rows[name] = {"peer": peer}
        order.append(name)
    rows[name][size] = (vs_peer, vs_mem, target, met, mark)

small, big = "1920x1080", "4096x4096"
print("| Case | Peer | Target | 1920x1080 zuclr/peer | zuclr/memcpy | met | "
      "4096x4096 zuclr/peer | zuclr/memcpy | met | 0.5 x memcpy |")
print("|---|---|---|---:|---:|---|---:|---:|---|---|")
for name in order:
    r = rows[name]
    s = r.get(small, ("-",) * 5)
    b = r.get(big, ("-",) * 5)
    target = s[2] if s[2] != "-" else b[2]
    print(f"| {name} | {r['peer']} | {target} | {s[0]} | {s[1]} | {s[3]} | "
          f"{b[0]} | {b[1]} | {b[3]} | {b[4]} |")
