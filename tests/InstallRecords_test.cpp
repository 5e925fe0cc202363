// The install records against the real registry of the test prefix: which
// folders count as full paths, what a run reads and writes, and what its undo
// puts back.

#include "installer/InstallRecords.h"

#include <gtest/gtest.h>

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

// A value of the install key as stored: its type and bytes; none when missing.
struct TStored {
    DWORD Type;
    std::string Bytes;
    bool operator==(const TStored& Other) const { return Type == Other.Type && Bytes == Other.Bytes; }
};

std::optional<TStored> ReadStored(const char* Name)
{
    char bytes[512];
    DWORD size = sizeof bytes;
    DWORD type = 0;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, InstallKey, Name, RRF_RT_ANY | RRF_NOEXPAND, &type, bytes, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return TStored{type, std::string(bytes, size)};
}

void Store(const char* Name, const std::optional<TStored>& Value)
{
    if (!Value) {
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, InstallKey, Name);
        return;
    }
    ASSERT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, InstallKey, Name, Value->Type, Value->Bytes.data(),
                              static_cast<DWORD>(Value->Bytes.size())),
              ERROR_SUCCESS);
}

TStored Text(const std::string& Value)
{
    return {REG_SZ, Value + '\0'};
}

TStored Number(DWORD Value)
{
    return {REG_DWORD, std::string(reinterpret_cast<const char*>(&Value), sizeof Value)};
}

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
        Store(CountRecord, c.Count);
        Store(FolderRecord, c.Folder);
    }
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    const TInstallRecords records = ReadInstallRecords(registry, DefaultFolder);
    EXPECT_EQ(records.Count, c.ReadCount);
    EXPECT_EQ(records.Folder, c.ReadFolder);
    EXPECT_EQ(records.WroteCount, c.WroteCount);
    EXPECT_EQ(records.WroteFolder, c.WroteFolder);
    EXPECT_EQ(ReadStored(CountRecord), Number(static_cast<DWORD>(c.ReadCount)));
    EXPECT_EQ(ReadStored(FolderRecord), Text(c.ReadFolder));

    UndoRecords(registry, records);
    UndoRecords(registry, records);
    EXPECT_EQ(ReadStored(CountRecord), c.Count);
    EXPECT_EQ(ReadStored(FolderRecord), c.Folder);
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

} // namespace
