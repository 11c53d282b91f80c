#!/usr/bin/python3
"""The loopback cache server peer: demo/cache_server.py with one connection at a time, as the
tests of reconnects expect (a new connection closes the one before, and the commands act on the
newest), unless told --every-connection. Usage and commands are those of demo/cache_server.py."""
import os
import sys

if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo"))
    import cache_server

    cache_server.main(one_connection=True)
