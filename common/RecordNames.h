#pragma once

// Where the product's records of its installations stand: the install key
// under HKEY_LOCAL_MACHINE, and the names of its values. The uninstall entry
// records the install count under the same name, one higher.

// The install key, which setup creates when it is missing.
constexpr char InstallKey[] = "Software\\Tessmar\\Velto";
// The install count (REG_DWORD): 0 where the files are to be fetched.
constexpr char CountRecord[] = "Arc";
// The install folder (REG_SZ), a full path.
constexpr char FolderRecord[] = "Path";
// The serial of the seal of the last sealed installation (REG_DWORD).
constexpr char SerialRecord[] = "Serial";
// The uninstall entry, from the top of HKEY_LOCAL_MACHINE.
constexpr char UninstallKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO";
