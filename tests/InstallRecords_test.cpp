// The install records against the real registry of the test prefix: which
// folders count as full paths, what a run reads and writes, and what its undo
// puts back.

#include "installer/InstallRecords.h"
#include "tests/support/RegistryValues.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace {

// Names each case of a table after its Name, so that the test's name tells the case.
struct CaseName {
    template <class T> std::string operator()(const testing::TestParamInfo<T>& Info) const { return Info.param.Name; }
};

struct TFullPathCase {
    const char* Name;
    const char* Path;
    bool Full;
};

class IsFullPathTable : public testing::TestWithParam<TFullPathCase> {};

TEST_P(IsFullPathTable, TellsADriveOrAShareFromAnythingElse)
{
    EXPECT_EQ(IsFullPath(GetParam().Path), GetParam().Full);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, IsFullPathTable,
    testing::Values(TFullPathCase{"Empty", "", false}, TFullPathCase{"Relative", "Velto", false},
                    TFullPathCase{"DriveRelative", "C:Velto", false}, TFullPathCase{"DriveAlone", "C:", false},
                    TFullPathCase{"FromTheRoot", "\\Velto", false}, TFullPathCase{"DigitForADrive", "1:\\Velto", false},
                    TFullPathCase{"ForwardSlash", "C:/Velto", false}, TFullPathCase{"ServerAlone", "\\\\server", false},
                    TFullPathCase{"ServerWithoutShare", "\\\\server\\", false},
                    TFullPathCase{"NoServer", "\\\\\\share", false},
                    TFullPathCase{"ShareFollowedByTwo", "\\\\server\\\\share", false},
                    TFullPathCase{"DevicePath", "\\\\.\\C:\\Velto", false},
                    TFullPathCase{"LongPathPrefix", "\\\\?\\C:\\Velto", false},
                    TFullPathCase{"Drive", "D:\\Velto", true}, TFullPathCase{"DriveRoot", "d:\\", true},
                    TFullPathCase{"Share", "\\\\server\\share\\Velto", true},
                    TFullPathCase{"ShareAlone", "\\\\server\\share", true}),
    CaseName());

// What the install key holds before a run, what the run reads, and what the
// key holds after the run and after its undo.
struct TRecordsCase {
    const char* Name;
    std::optional<TStored> Count;
    std::optional<TStored> Folder;
    int32_t ReadCount;
    const char* ReadFolder;
    bool WroteCount;
    bool WroteFolder;
};

const char DefaultFolder[] = "C:\\Program Files\\Common Files\\Tessmar";

class RecordsTable : public testing::TestWithParam<TRecordsCase> {
protected:
    void SetUp() override { RegDeleteKeyA(HKEY_LOCAL_MACHINE, InstallKey); }
    void TearDown() override { RegDeleteKeyA(HKEY_LOCAL_MACHINE, InstallKey); }
};

TEST_P(RecordsTable, AreReadWrittenWhereMissingAndPutBack)
{
    const TRecordsCase& c = GetParam();
    if (c.Count || c.Folder) {
        Store(InstallKey, CountRecord, c.Count);
        Store(InstallKey, FolderRecord, c.Folder);
    }
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    const TInstallRecords records = ReadInstallRecords(registry, DefaultFolder);
    EXPECT_EQ(records.Count, c.ReadCount);
    EXPECT_EQ(records.Folder, c.ReadFolder);
    EXPECT_EQ(records.WroteCount, c.WroteCount);
    EXPECT_EQ(records.WroteFolder, c.WroteFolder);
    EXPECT_EQ(ReadStored(InstallKey, CountRecord), Number(static_cast<DWORD>(c.ReadCount)));
    EXPECT_EQ(ReadStored(InstallKey, FolderRecord), Text(c.ReadFolder));

    UndoRecords(registry, records);
    UndoRecords(registry, records);
    EXPECT_EQ(ReadStored(InstallKey, CountRecord), c.Count);
    EXPECT_EQ(ReadStored(InstallKey, FolderRecord), c.Folder);
}

INSTANTIATE_TEST_SUITE_P(
    Before, RecordsTable,
    testing::Values(TRecordsCase{"Nothing", std::nullopt, std::nullopt, 0, DefaultFolder, true, true},
                    TRecordsCase{"Both", Number(3), Text("D:\\Velto"), 3, "D:\\Velto", false, false},
                    TRecordsCase{"CountOnly", Number(0), std::nullopt, 0, DefaultFolder, false, true},
                    TRecordsCase{"FolderOnly", std::nullopt, Text("\\\\server\\share"), 0, "\\\\server\\share", true,
                                 false},
                    // A folder that is no full path is replaced for the run
                    // and put back, type and bytes, by the undo.
                    TRecordsCase{"RelativeFolder", Number(0), Text("Velto"), 0, DefaultFolder, false, true},
                    TRecordsCase{"EmptyFolder", Number(0), Text(""), 0, DefaultFolder, false, true},
                    TRecordsCase{"FolderToExpand", Number(0),
                                 TStored{REG_EXPAND_SZ, "%ProgramFiles%\\Velto" + std::string(1, '\0')}, 0,
                                 DefaultFolder, false, true},
                    TRecordsCase{"FolderWithBytesAfterItsEnd", std::nullopt,
                                 TStored{REG_SZ, std::string("Velto\0D:\\x\0", 11)}, 0, DefaultFolder, true, true},
                    TRecordsCase{"FolderOfNoData", Number(0), TStored{REG_BINARY, ""}, 0, DefaultFolder, false, true}),
    CaseName());

// The uninstall entry's key.
const char EntryKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO";
using TEntry = TStoredValues;

std::string Today()
{
    SYSTEMTIME today;
    GetLocalTime(&today);
    char date[16];
    std::snprintf(date, sizeof date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
    return date;
}

const char InstalledFolder[] = "C:\\Program Files\\Common Files\\Tessmar";

// The values that every written entry holds, for the install count 4 and InstalledFolder.
TEntry Always()
{
    return {{"DisplayName", Text("VELTO")},
            {"UninstallString", Text("\"" + std::string(InstalledFolder) + "\\uninstall.exe\" VELTO")},
            {"QuietUninstallString", Text("\"" + std::string(InstalledFolder) + "\\uninstall.exe\" VELTO /quiet")},
            {"Arc", Number(5)},
            {"Publisher", Text("Tessmar")},
            {"InstallLocation", Text(InstalledFolder)},
            {"DisplayIcon", Text(std::string(InstalledFolder) + "\\uninstall.exe")},
            {"NoModify", Number(1)},
            {"NoRepair", Number(1)}};
}

TEntry Plus(TEntry Entry, const TEntry& More)
{
    for (const auto& [name, value] : More) Entry[name] = value;
    return Entry;
}

// An entry that an earlier sealed release left, with a value of another
// program's beside it.
TEntry Earlier()
{
    return {{"DisplayName", Text("VELTO")},
            {"UninstallString", Text("\"D:\\Old\\uninstall.exe\" VELTO")},
            {"Arc", Number(1)},
            {"Publisher", Text("Someone")},
            {"EstimatedSize", Number(9)},
            {"InstallDate", Text("20200101")},
            {"DisplayVersion", Text("1.9")},
            {"VersionMajor", Number(1)},
            {"VersionMinor", Number(9)},
            {"Comments", Text("kept")}};
}

// What the entry holds before a run, what the run knows of the release it
// installed (none: it fetched nothing), and the entry after.
struct TEntryCase {
    const char* Name;
    std::optional<TEntry> Before;
    std::optional<TInstalledRelease> Release;
    TEntry After;
};

class EntryTable : public testing::TestWithParam<TEntryCase> {
protected:
    void TearDown() override { RemoveKey(EntryKey); }
};

TEST_P(EntryTable, HoldsWhatTheRunKnowsAndKeepsWhatItCannotRecompute)
{
    const TEntryCase& c = GetParam();
    RemoveKey(EntryKey);
    if (c.Before) WriteKey(EntryKey, *c.Before);
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    WriteUninstallEntry(registry, {4, InstalledFolder, false, false, std::nullopt}, c.Release ? &*c.Release : nullptr);
    // The date of the run, read again after it, may have turned midnight.
    TEntry after = c.After;
    if (after.count("InstallDate") && after["InstallDate"] == Text("today")) after["InstallDate"] = Text(Today());
    EXPECT_EQ(ReadKey(EntryKey), after);
}

TInstalledRelease Release(std::uint64_t Bytes, const char* Version)
{
    TInstalledRelease release{Bytes, {}};
    if (*Version != '\0' && !ParseReleaseVersion(Version, release.Version)) ADD_FAILURE() << Version;
    return release;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EntryTable,
    testing::Values(
        TEntryCase{"FirstWithAVersion", std::nullopt, Release(76200, "2.4.1"),
                   Plus(Always(),
                        {{"EstimatedSize", Number(75)},
                         {"InstallDate", Text("today")},
                         {"DisplayVersion", Text("2.4.1")},
                         {"VersionMajor", Number(2)},
                         {"VersionMinor", Number(4)}})},
        TEntryCase{"FirstWithoutAVersion", std::nullopt, Release(1024, ""),
                   Plus(Always(), {{"EstimatedSize", Number(1)}, {"InstallDate", Text("today")}})},
        TEntryCase{"OneNumberAndAByteOverAKiB", std::nullopt, Release(1025, "7"),
                   Plus(Always(),
                        {{"EstimatedSize", Number(2)},
                         {"InstallDate", Text("today")},
                         {"DisplayVersion", Text("7")},
                         {"VersionMajor", Number(7)},
                         {"VersionMinor", Number(0)}})},
        TEntryCase{"HighestNumbersAndNoBytes", std::nullopt, Release(0, "65535.65535.1.2"),
                   Plus(Always(),
                        {{"EstimatedSize", Number(0)},
                         {"InstallDate", Text("today")},
                         {"DisplayVersion", Text("65535.65535.1.2")},
                         {"VersionMajor", Number(65535)},
                         {"VersionMinor", Number(65535)}})},
        TEntryCase{"SizeBeyondADword", std::nullopt, Release(std::uint64_t(1) << 42 | 1, ""),
                   Plus(Always(), {{"EstimatedSize", Number(0xFFFFFFFF)}, {"InstallDate", Text("today")}})},
        TEntryCase{"UpdateWithAVersion", Earlier(), Release(4096, "2.0"),
                   Plus(Always(),
                        {{"EstimatedSize", Number(4)},
                         {"InstallDate", Text("today")},
                         {"DisplayVersion", Text("2.0")},
                         {"VersionMajor", Number(2)},
                         {"VersionMinor", Number(0)},
                         {"Comments", Text("kept")}})},
        // A release without a version removes the earlier one's.
        TEntryCase{
            "UpdateWithoutAVersion", Earlier(), Release(4096, ""),
            Plus(Always(), {{"EstimatedSize", Number(4)}, {"InstallDate", Text("today")}, {"Comments", Text("kept")}})},
        // A run that fetched nothing keeps the size, the date and the version.
        TEntryCase{"RegisteredAgain", Earlier(), std::nullopt,
                   Plus(Always(),
                        {{"EstimatedSize", Number(9)},
                         {"InstallDate", Text("20200101")},
                         {"DisplayVersion", Text("1.9")},
                         {"VersionMajor", Number(1)},
                         {"VersionMinor", Number(9)},
                         {"Comments", Text("kept")}})},
        TEntryCase{"RegisteredAgainWithoutAnEntry", std::nullopt, std::nullopt, Always()}),
    CaseName());

// The installed size counts the files that the manifest names as they stand
// in the folder, a missing one as 0.
TEST(InstalledBytes, AddsTheListedFilesOfTheFolder)
{
    char temporary[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof temporary, temporary), 0u);
    const std::string folder = std::string(temporary) + "velto-installed-bytes";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::pair<const char*, std::size_t> files[] = {{"a.exe", 1000}, {"b.dat", 70000}, {"unlisted", 5000}};
    for (const auto& [name, size] : files) {
        FILE* file = std::fopen((folder + "\\" + name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(std::string(size, 'x').data(), 1, size, file);
        std::fclose(file);
    }
    EXPECT_EQ(InstalledBytes(folder, TManifest("a.exe\r\n1\r\nb.dat\r\n2\r\nmissing.txt\r\n3\r\n")), 71000u);
    EXPECT_EQ(InstalledBytes(folder, TManifest("")), 0u);
    for (const auto& [name, size] : files) DeleteFileA((folder + "\\" + name).c_str());
    RemoveDirectoryA(folder.c_str());
}

} // namespace
