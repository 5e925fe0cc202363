// The uninstaller's removal of one recorded name, on the real file system
// under Wine: what it deletes and what it leaves, by what stands at the name.

#include "uninstaller/Removal.h"

#include "tests/support/FileContent.h"
#include "tests/support/FolderFiles.h"
#include "tests/support/RegistryValues.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <map>
#include <string>

namespace {

using TFiles = std::map<std::string, std::string>;

std::string TempPath(const char* Name)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    return std::string(temp) + Name;
}

// Empties Folder (read-only files and one level of sub-folders too) and
// makes it.
void EmptyFolder(const std::string& Folder)
{
    CreateDirectoryA(Folder.c_str(), nullptr);
    const TFiles files = FolderTree(Folder);
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        const std::string path = Folder + "\\" + file->first;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileA(path.c_str())) RemoveDirectoryA(path.c_str());
    }
}

const std::string Folder = TempPath("velto-removal");
const std::string Outside = TempPath("velto-outside");

struct TRemovalCase {
    const char* Name;
    std::function<void()> Arrange; // what stands in Folder and Outside before the removal
    std::string Removed;           // the recorded name
    TRemoval Outcome;
    TFiles FolderAfter;
    TFiles OutsideAfter;
    bool AtRestart = false; // the system is to delete the name at its restart
};

void Write(const std::string& Path, const char* Content, bool ReadOnly = false)
{
    WriteFileContent(Path, Content);
    if (ReadOnly) SetFileAttributesA(Path.c_str(), FILE_ATTRIBUTE_READONLY);
}

const char SessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
const char PendingRenames[] = "PendingFileRenameOperations";

// Whether the system is to delete Path at its restart: a name of the
// pending renames, "\??\" and the path.
bool DeletedAtRestart(const std::string& Path)
{
    const auto stored = ReadStored(SessionManager, PendingRenames);
    const std::string entries = stored ? stored->Bytes : std::string();
    const std::string wanted = "\\??\\" + Path;
    for (std::size_t start = 0; start < entries.size();) {
        const std::size_t end = entries.find('\0', start);
        if (entries.substr(start, end - start) == wanted) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

class Removal : public testing::TestWithParam<TRemovalCase> {
protected:
    void SetUp() override
    {
        EmptyFolder(Folder);
        EmptyFolder(Outside);
        Store(SessionManager, PendingRenames, std::nullopt);
        GetParam().Arrange();
    }
};

TEST_P(Removal, RemovesOnlyWhatIsThePlainFileOfItsName)
{
    const TRemovalCase& c = GetParam();
    TRemoval outcome = TRemoval::Failed;
    {
        // The name is held from before the folder is opened, when the case
        // is about a file in use, until the removal has been judged.
        TPlainFile held;
        if (c.AtRestart)
            held.Reset(
                CreateFileA((Folder + "\\" + c.Removed).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        const TRemovalFolder folder(Folder);
        ASSERT_TRUE(folder.Opened());
        outcome = folder.Remove(c.Removed);
    }
    EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(c.Outcome));
    EXPECT_EQ(FolderTree(Folder), c.FolderAfter);
    EXPECT_EQ(FolderFiles(Outside), c.OutsideAfter);
    EXPECT_EQ(DeletedAtRestart(Folder + "\\" + c.Removed), c.AtRestart);
}

const auto HardLink = [](bool ReadOnly) {
    return [ReadOnly] {
        Write(Outside + "\\other.dll", "another program's", ReadOnly);
        CreateHardLinkA((Folder + "\\velto.dll").c_str(), (Outside + "\\other.dll").c_str(), nullptr);
    };
};

INSTANTIATE_TEST_SUITE_P(
    Names, Removal,
    testing::Values(
        TRemovalCase{"PlainFile", [] { Write(Folder + "\\velto.exe", "x"); }, "velto.exe", TRemoval::Removed, {}, {}},
        TRemovalCase{
            "ReadOnlyFile", [] { Write(Folder + "\\velto.exe", "x", true); }, "velto.exe", TRemoval::Removed, {}, {}},
        TRemovalCase{"InAnyCase", [] { Write(Folder + "\\Velto.EXE", "x"); }, "velto.exe", TRemoval::Removed, {}, {}},
        TRemovalCase{"Absent",
                     [] { Write(Folder + "\\other.txt", "o"); },
                     "velto.exe",
                     TRemoval::Absent,
                     {{"other.txt", "o"}},
                     {}},
        TRemovalCase{"HardLinkGoesAsAName",
                     HardLink(false),
                     "velto.dll",
                     TRemoval::Removed,
                     {},
                     {{"other.dll", "another program's"}}},
        TRemovalCase{"ReadOnlyHardLinkStays",
                     HardLink(true),
                     "velto.dll",
                     TRemoval::Kept,
                     {{"velto.dll", "another program's"}},
                     {{"other.dll", "another program's"}}},
        TRemovalCase{"FolderStaysWithItsFiles",
                     [] {
                         CreateDirectoryA((Folder + "\\velto.dat").c_str(), nullptr);
                         Write(Folder + "\\velto.dat\\inner.txt", "i");
                     },
                     "velto.dat",
                     TRemoval::Kept,
                     {{"velto.dat", "folder"}, {"velto.dat\\inner.txt", "i"}},
                     {}},
        TRemovalCase{"InUseGoesAtTheRestart",
                     [] { Write(Folder + "\\velto.exe", "x"); },
                     "velto.exe",
                     TRemoval::AtRestart,
                     {{"velto.exe", "x"}},
                     {},
                     true},
        TRemovalCase{
            "ParentRefused", [] { Write(Outside + "\\a.txt", "a"); }, "..", TRemoval::Kept, {}, {{"a.txt", "a"}}},
        TRemovalCase{"PathRefused",
                     [] {
                         CreateDirectoryA((Folder + "\\sub").c_str(), nullptr);
                         Write(Folder + "\\sub\\a.txt", "a");
                     },
                     "sub\\a.txt",
                     TRemoval::Kept,
                     {{"sub", "folder"}, {"sub\\a.txt", "a"}},
                     {}},
        TRemovalCase{"PathOutRefused",
                     [] { Write(Outside + "\\a.txt", "a"); },
                     "..\\velto-outside\\a.txt",
                     TRemoval::Kept,
                     {},
                     {{"a.txt", "a"}}},
        TRemovalCase{"DeviceRefused", [] {}, "CON", TRemoval::Kept, {}, {}},
        TRemovalCase{"EmptyRefused", [] { Write(Folder + "\\a.txt", "a"); }, "", TRemoval::Kept, {{"a.txt", "a"}}, {}}),
    [](const testing::TestParamInfo<TRemovalCase>& Info) { return std::string(Info.param.Name); });

// The folder itself is opened only when it is a folder where its path says.
TEST(RemovalFolder, OpensOnlyAFolderAndGoesOnlyWhenEmpty)
{
    EmptyFolder(Folder);
    EXPECT_FALSE(TRemovalFolder(Folder + "\\missing").Opened());
    Write(Folder + "\\file.txt", "f");
    EXPECT_FALSE(TRemovalFolder(Folder + "\\file.txt").Opened());
    {
        TRemovalFolder folder(Folder);
        ASSERT_TRUE(folder.Opened());
        EXPECT_FALSE(folder.RemoveIfEmpty());
    }
    EXPECT_EQ(FolderFiles(Folder), (TFiles{{"file.txt", "f"}}));
    DeleteFileA((Folder + "\\file.txt").c_str());
    TRemovalFolder folder(Folder);
    EXPECT_TRUE(folder.RemoveIfEmpty());
    EXPECT_EQ(GetFileAttributesA(Folder.c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
