#!/usr/bin/python3
"""The loopback server peer: demo/frame_server.py with one connection at a time, as the tests
of reconnects and refused connections expect (a new connection closes the one before, and the
commands act on the newest). Usage and commands are those of demo/frame_server.py."""
import os
import sys

if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo"))
    import frame_server

    frame_server.main(one_connection=True)
