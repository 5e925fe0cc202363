"""Runs setup.exe from BUILD against DIST served on 127.0.0.1:PORT and prints the
outcome; then the installed uninstaller, quietly, and what it left."""

import re
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from velto import harness, platforms  # noqa: E402


def main(build, dist, port):
    build = Path(build).resolve()
    screenshot = build / "setup-window.png"
    print("running setup.exe under Wine ...")
    setup = build / "installer" / "setup.exe"
    with harness.Session(setup, dist, build / "run", int(port), box_probe=build / "tests" / "BoxProbe.exe") as session:
        run = session.run(screenshot=screenshot)
        installed = session.installation()
        report(run, installed, dist, screenshot)
        if run.exit_code != 0 or not installed.uninstall_entry:
            return 1
        return uninstall(session, installed)


def uninstall(session, installed):
    """Runs the entry's QuietUninstallString and prints what is left of the product."""
    line = installed.uninstall_entry["QuietUninstallString"]
    print(f"\nrunning the uninstaller quietly: {line}")
    # Split as the run time splits a command line: words, and quoted words without their quotes.
    arguments = [quoted or word for quoted, word in re.findall(r'"([^"]*)"|(\S+)', line)]
    done = session.wine(*arguments)
    # The uninstaller's copy removes uninstall.exe and the folder once the first program has ended.
    time.sleep(3)
    left = session.installation()
    print(f"exit code: {done.returncode}")
    print("left of the product:")
    places = {
        f"HKLM\\{platforms.PLATFORM.install_key}": left.install_key,
        f"HKLM\\{platforms.PLATFORM.uninstall_key}": left.uninstall_entry,
        str(left.folder): sorted(left.files) if left.folder_exists else None,
    }
    for place, what in places.items():
        if what is not None:
            print(f"  {place}: {what!r}")
    if all(what is None for what in places.values()):
        print("  nothing")
    return 0 if done.returncode == 0 and all(what is None for what in places.values()) else 1


def report(run, installed, dist, screenshot):
    """Prints what the installation did."""
    print(f"\nexit code: {run.exit_code}")
    sealed = Path(dist) / "setup.seal"
    if sealed.is_file():
        lines = dict(line.split(" ", 1) for line in sealed.read_bytes().decode("latin-1").split("\r\n")[1:4])
        release = f", release {lines['version']}" if "version" in lines else ""
        print(f"the distribution is sealed: serial {lines['serial']}, expires {lines['expires']}{release}")
    if run.box:
        print("the installer reported an error: " + run.box["text"].decode("cp949"))
    print("requests served:")
    for path in run.requests:
        print(f"  GET {path}")
    print(f"HKLM\\{platforms.PLATFORM.install_key}:")
    for name, value in (installed.install_key or {}).items():
        print(f"  {name} = {value!r}")
    print(f"HKLM\\{platforms.PLATFORM.uninstall_key}:")
    for name, value in (installed.uninstall_entry or {}).items():
        print(f"  {name} = {value!r}")
    print(f"installed files in {installed.folder}:")
    for name, body in sorted(installed.files.items()):
        same = body == (Path(dist) / name).read_bytes()
        print(f"  {name:16} {len(body):9} bytes  {'identical to the server copy' if same else 'DIFFERS'}")
    print(f"screenshot of the window while it ran: {screenshot}")


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
