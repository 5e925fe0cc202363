"""A far link on this machine: two network namespaces joined through vde.

Each namespace is held by a process of its own (`unshare -n sleep`), has its
loopback and one tap interface, and that tap is the one port of a vde_switch
running inside it; a wirefilter between the two switches delays every frame by
half the round trip in each direction and bounds the rate of each direction.
The client's side is 10.77.0.1, the server's 10.77.0.2: every link has the
same addresses, in namespaces of its own, so that two links never meet.
Nothing leaves the machine, and every process of the link ends with it.

A thread enters a side with `enter` (setns of its network namespace): a
socket made there belongs to that side, and so do the programs that the
thread starts. Needs root (the namespaces and the taps).
"""

import contextlib
import ctypes
import os
import shutil
import subprocess
import time
from pathlib import Path

CLIENT_ADDRESS, SERVER_ADDRESS = "10.77.0.1", "10.77.0.2"
CLONE_NEWNET = 0x40000000
LIBC = ctypes.CDLL(None, use_errno=True)


def setns(path):
    """Moves the calling thread into the network namespace of PATH (a
    /proc/PID/ns/net); raises OSError when it cannot."""
    fd = os.open(path, os.O_RDONLY)
    try:
        if LIBC.setns(fd, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns " + str(path))
    finally:
        os.close(fd)


class FarLink:
    """The link NAME of ROUND_TRIP_MS milliseconds and RATE bytes per second
    in each direction, its sockets and logs under WORK; a context manager."""

    def __init__(self, name, round_trip_ms, rate, work):
        self.name = name
        self.round_trip_ms = round_trip_ms
        self.rate = rate
        self.work = Path(work) / ("link-" + name)
        self.processes = []
        self.holders = {}

    def start(self, command, log):
        """Starts COMMAND, its output into LOG under WORK; its input is a pipe
        kept open, since the vde programs end at the end of their input."""
        with open(self.work / log, "wb") as out:
            process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def inside(self, side, *command):
        """COMMAND run inside SIDE ("client" or "server")."""
        return ["nsenter", "-t", str(self.holders[side].pid), "-n", *command]

    def __enter__(self):
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        try:
            own = os.readlink("/proc/self/ns/net")
            for side in ("client", "server"):
                self.holders[side] = self.start(["unshare", "-n", "sleep", "infinity"], side + "-holder.log")
            for side, holder in self.holders.items():
                deadline = time.monotonic() + 10
                while os.readlink(f"/proc/{holder.pid}/ns/net") == own:
                    if holder.poll() is not None or time.monotonic() > deadline:
                        raise RuntimeError(f"no network namespace for the {side} (unshare -n; needs root)")
                    time.sleep(0.02)
            for side in ("client", "server"):
                self.start(self.inside(side, "vde_switch", "-s", str(self.work / side), "-t", "tap0"), side + ".log")
            self.wait_for(self.work / "client" / "ctl", self.work / "server" / "ctl")
            self.start(
                [
                    "wirefilter",
                    "-v",
                    f"{self.work / 'client'}:{self.work / 'server'}",
                    "-d",
                    str(self.round_trip_ms // 2),
                    "-b",
                    str(self.rate),
                ],
                "wirefilter.log",
            )
            for side, address in (("client", CLIENT_ADDRESS), ("server", SERVER_ADDRESS)):
                for step in (["lo", "up"], ["tap0", "up"]):
                    subprocess.run(self.inside(side, "ip", "link", "set", *step), check=True)
                subprocess.run(self.inside(side, "ip", "addr", "add", address + "/24", "dev", "tap0"), check=True)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def wait_for(self, *paths):
        deadline = time.monotonic() + 10
        while not all(p.exists() for p in paths):
            if time.monotonic() > deadline:
                raise RuntimeError("the vde switches did not start: " + str(self.work))
            time.sleep(0.05)

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            process.terminate()
        for process in self.processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes.clear()

    @contextlib.contextmanager
    def enter(self, side):
        """Runs the body with the calling thread inside SIDE, and moves it back
        to where it was after."""
        back = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        try:
            setns(f"/proc/{self.holders[side].pid}/ns/net")
            try:
                yield
            finally:
                if LIBC.setns(back, CLONE_NEWNET) != 0:
                    raise OSError(ctypes.get_errno(), "setns back")
        finally:
            os.close(back)
