#!/usr/bin/env python3
"""An independent reader of the client's settings file: one "key=value" per line, split at the first
"=", blank lines and lines starting with "#" skipped, a line without "=" ignored. Prints one key per
line, in file order, with Python's repr so that odd characters show."""
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read().decode("utf-8", errors="replace")
for line in data.split("\n"):
    if not line or line.startswith("#") or "=" not in line:
        continue
    print(repr(line.split("=", 1)[0]))
