"""Throughput of the native library (libvrax.so through the Python binding)
per archive, measured as bench/wasm.mjs measures the WebAssembly build:
    VRAX_LIBRARY=build/libvrax.so PYTHONPATH=python python3 bench/native.py ARCHIVE..."""
import os
import sys
import time

import vrax

session = vrax.Session()
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    image = session.unpack(data)
    best = float("inf")
    for _ in range(7):
        runs = 5
        start = time.perf_counter()
        for _ in range(runs):
            session.unpack(data)
        best = min(best, (time.perf_counter() - start) / runs)
    print(f"{os.path.basename(path)}\t{len(image) / best / 1e6:.1f}")
