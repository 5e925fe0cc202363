"""The Python side of the Velto tools and tests: the loopback distribution
server, the making of distribution folders, where the system puts what the
installer writes, the registry of a Wine prefix written and read, and the
runs of the real setup.exe under Wine.

Scripts put the tools folder on sys.path and import the modules they need
(`from velto import harness, platforms`).
"""
