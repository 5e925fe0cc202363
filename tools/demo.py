"""Runs setup.exe from BUILD against DIST served on 127.0.0.1:PORT and prints the outcome."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from velto import harness, platforms  # noqa: E402


def main(build, dist, port):
    build = Path(build).resolve()
    screenshot = build / "setup-window.png"
    print("running setup.exe under Wine ...")
    run, installed = harness.run_once(
        build / "installer" / "setup.exe",
        dist,
        build / "run",
        int(port),
        screenshot=screenshot,
        box_probe=build / "tests" / "BoxProbe.exe",
    )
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
    return 0 if run.exit_code == 0 and installed.uninstall_entry else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
