"""Distribution folders as the installer fetches them: the files and the
setup.ini that lists them."""

import os

MiB = 1 << 20


def manifest(entries):
    """The bytes of a setup.ini that lists ENTRIES ((name, size) pairs), each
    line CR LF ended."""
    return b"".join(name.encode() + b"\r\n" + str(size).encode() + b"\r\n" for name, size in entries)


def make_distribution(folder, files):
    """Writes FILES ({name: bytes, or a size for that many bytes of one random
    mebibyte repeated}) into FOLDER (created when missing) and a setup.ini that
    lists them in that order; gives the names."""
    folder.mkdir(parents=True, exist_ok=True)
    block = None
    entries = []
    for name, body in files.items():
        with open(folder / name, "wb") as out:
            if isinstance(body, int):
                block = block or os.urandom(MiB)
                for offset in range(0, body, MiB):
                    out.write(block[: min(MiB, body - offset)])
                entries.append((name, body))
            else:
                out.write(body)
                entries.append((name, len(body)))
    (folder / "setup.ini").write_bytes(manifest(entries))
    return [name for name, _ in entries]
