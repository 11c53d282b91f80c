#!/usr/bin/python3
"""The tests' way to run demo/read_submit.py, which the demo server shares: same arguments, same
output and exit codes."""
import os
import runpy

if __name__ == "__main__":
    runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "read_submit.py"),
                   run_name="__main__")
