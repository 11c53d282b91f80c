#!/usr/bin/python3
"""The tests' way to run demo/codec.py, which the demo server shares: same commands, same output."""
import os
import runpy

if __name__ == "__main__":
    runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "codec.py"),
                   run_name="__main__")
