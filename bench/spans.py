"""How the benchmark times a fetch: from outside the client, the same for every one."""


def span(timings, folder, names, sizes):
    """(seconds from the first file request to the last write, None) or (None, what went wrong)."""
    files = [folder / name for name in names]
    for f, size in zip(files, sizes):
        if not f.is_file() or f.stat().st_size != size:
            return None, f"{f.name}: {f.stat().st_size if f.is_file() else 'no'} bytes of {size}"
    first = min(received for path, received, _ in timings if not path.endswith(("/setup.ini", "/setup.seal")))
    return max(f.stat().st_mtime for f in files) - first, None
