"""The registry of a Wine prefix as the tools and tests write and read it, in
the form of a .reg file both ways: the lines that remove keys and set values,
which `reg import` takes, and the keys and values that `reg export` writes.

Keys are named below a root key (LOCAL_MACHINE unless ROOT says otherwise);
values are an int for a REG_DWORD, a str for a REG_SZ, a list of str for a
REG_MULTI_SZ.
"""

import re

LOCAL_MACHINE = "HKEY_LOCAL_MACHINE"
CURRENT_USER = "HKEY_CURRENT_USER"


def signed_dword(number):
    """The 32-bit value NUMBER (0 to 2**32 - 1) read as the signed integer that
    the program reads from a REG_DWORD."""
    return number - (1 << 32) if number >= 1 << 31 else number


def reg_data(value):
    """VALUE as the data of a .reg line: an int as a REG_DWORD of its low 32
    bits (a negative one as the program writes it), a str as a REG_SZ, a list
    of str as a REG_MULTI_SZ, None as the removal of the value."""
    if value is None:
        return "-"
    if isinstance(value, int):
        return "dword:%08x" % (value & 0xFFFFFFFF)
    if isinstance(value, list):
        return "hex(7):" + ",".join("%02x" % b for b in "".join(s + "\0" for s in value + [""]).encode("utf-16-le"))
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def reg_text(removed=(), values=None, root=LOCAL_MACHINE):
    """The lines of a .reg file, after its header, that remove each key of
    REMOVED with everything below it and then write VALUES ({key: {name:
    value}}, reg_data; a key with no values is made empty), each key below
    ROOT."""
    lines = ["[-" + root + "\\" + key + "]" for key in removed]
    for key, named in (values or {}).items():
        lines.append("[" + root + "\\" + key + "]")
        lines += ['"' + name + '"=' + reg_data(value) for name, value in named.items()]
    return "\n".join(lines) + "\n"


def reg_file(text):
    """The bytes of the .reg file whose lines (reg_text) are TEXT, as `reg
    import` takes it: UTF-16 with its mark, lines ended by CR LF."""
    return ("\ufeffWindows Registry Editor Version 5.00\r\n\r\n" + text.replace("\n", "\r\n")).encode("utf-16-le")


def export_command(keys, folder, root=LOCAL_MACHINE):
    """The command line (cmd and its arguments) that exports every one of KEYS
    below ROOT with `reg export` into FOLDER (as Windows names it), the key
    numbered N into N.reg; a key that does not exist leaves no file."""
    command = ["cmd", "/c"]
    for number, key in enumerate(keys):
        command += ["&"] * (number > 0) + ["reg", "export", root + "\\" + key, "%s\\%d.reg" % (folder, number), "/y"]
    return command


def parse_values(text, key, root=LOCAL_MACHINE):
    """The values of KEY below ROOT in TEXT, the text of a .reg file, as
    {name: value}; None when TEXT holds no such key. A value of a type other
    than REG_DWORD, REG_SZ and REG_MULTI_SZ gives its data as written
    ("hex(2):...")."""
    header = ("[" + root + "\\" + key + "]").lower()
    # A long value goes on over lines that end with a backslash.
    lines = iter(re.sub(r"\\\r?\n\s*", "", text).splitlines())
    for line in lines:
        if line.lower() == header:  # the registry's names know no case
            break
    else:
        return None
    values = {}
    for line in lines:
        if line.startswith("["):
            break
        match = re.match(r'"((?:[^"\\]|\\.)*)"=(.*)$', line)
        if not match:
            continue
        name, data = re.sub(r"\\(.)", r"\1", match.group(1)), match.group(2)
        if data.startswith("dword:"):
            values[name] = signed_dword(int(data[6:], 16))
        elif data.startswith('"'):
            values[name] = re.sub(r"\\(.)", r"\1", data[1:-1])
        elif data.startswith("hex(7):"):
            text = bytes(int(b, 16) for b in data[7:].split(",") if b).decode("utf-16-le")
            values[name] = [s for s in text.split("\0") if s] if text.strip("\0") else []
        else:
            values[name] = data
    return values
