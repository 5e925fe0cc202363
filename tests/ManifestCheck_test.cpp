#include "publish/ManifestCheck.h"

#include "tests/support/DistFolder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using P = TProblem;

struct Expected {
    std::int32_t line;
    TProblem problem;
    bool operator==(const Expected& O) const { return line == O.line && problem == O.problem; }
};

std::ostream& operator<<(std::ostream& Out, const Expected& E)
{
    return Out << "{" << E.line << ", " << static_cast<int>(E.problem) << "}";
}

std::vector<Expected> Summary(const TFindings& Findings)
{
    std::vector<Expected> summary;
    for (const TFinding& f : Findings) summary.push_back({f.Line, f.Problem});
    return summary;
}

// A folder as a publisher prepares it: three files and a sub-folder.
class ManifestCheckTest : public testing::Test {
protected:
    void SetUp() override
    {
        Dist.File("setup.exe", 5);
        Dist.File("velto.dat", 3);
        Dist.File("uninstall.exe", 2);
        Dist.File("readme.txt", 0);
        Dist.Folder("docs");
    }
    TDistFolder Dist;
};

struct Case {
    const char* what;
    std::string manifest;
    std::vector<Expected> findings;
};

const std::string Good = "setup.exe\r\n5\r\nvelto.dat\r\n3\r\nuninstall.exe\r\n2\r\n";

} // namespace

TEST_F(ManifestCheckTest, ReportsEveryLineThatMakesTheInstallationFail)
{
    const Case cases[] = {
        {"good", Good, {}},
        {"other breaks and size forms", "setup.exe\n  $5\rvelto.dat\r\n+3\nuninstall.exe\n0x2", {}},
        {"seventh line without a size", Good + "readme.txt", {{7, P::NoSizeLine}}},
        {"five lines",
         "setup.exe\r\n5\r\nvelto.dat\r\n3\r\nuninstall.exe\r\n",
         {{0, P::TooFewLines}, {5, P::NoSizeLine}}},
        {"empty", "", {{0, P::TooFewLines}, {0, P::NoUninstaller}}},
        {"LF CR makes an empty line",
         "setup.exe\n\r5\r\nvelto.dat\r\n3\r\nuninstall.exe\r\n2\r\n",
         {{0, P::NoUninstaller},
          {2, P::BadSize},
          {3, P::MissingFile},
          {4, P::BadSize},
          {5, P::MissingFile},
          {6, P::BadSize},
          {7, P::NoSizeLine},
          {7, P::MissingFile}}},
        {"trailing space on a size", "setup.exe\r\n5\r\nvelto.dat\r\n3 \r\nuninstall.exe\r\n2\r\n", {{4, P::BadSize}}},
        {"empty size line", "setup.exe\r\n\r\nvelto.dat\r\n3\r\nuninstall.exe\r\n2\r\n", {{2, P::BadSize}}},
        {"negative first size",
         "setup.exe\r\n-1\r\nvelto.dat\r\n3\r\nuninstall.exe\r\n2\r\n",
         {{2, P::NegativeSize}, {2, P::MaxOutOfRange}, {2, P::SizeDiffers}}},
        {"negative size the sum absorbs",
         "setup.exe\r\n5\r\nvelto.dat\r\n-3\r\nuninstall.exe\r\n2\r\n",
         {{4, P::NegativeSize}, {4, P::SizeDiffers}}},
        {"sum wraps",
         "setup.exe\r\n2147483647\r\nvelto.dat\r\n3\r\nuninstall.exe\r\n2\r\n",
         {{2, P::SizeDiffers}, {4, P::MaxOutOfRange}}},
        {"sum reaches the limit",
         "setup.exe\r\n5\r\nvelto.dat\r\n2147483640\r\nuninstall.exe\r\n2\r\n",
         {{4, P::SizeDiffers}}},
        {"NUL cuts the last line",
         Good.substr(0, Good.size() - 2) +
             std::string("\0"
                         "5\r\n",
                         4),
         {{6, P::NulByte}}},
        {"NUL at a line start",
         "setup.exe\r\n5\r\n" + std::string("\0", 1) + "velto.dat\r\n3\r\nuninstall.exe\r\n2\r\n",
         {{0, P::TooFewLines}, {0, P::NoUninstaller}, {3, P::NulByte}}},
        {"missing file", "setup.exe\r\n5\r\ngone.dll\r\n3\r\nuninstall.exe\r\n2\r\n", {{3, P::MissingFile}}},
        {"size differs", "setup.exe\r\n6\r\nvelto.dat\r\n3\r\nuninstall.exe\r\n2\r\n", {{2, P::SizeDiffers}}},
        {"a folder listed", "setup.exe\r\n5\r\ndocs\r\n0\r\nuninstall.exe\r\n2\r\n", {{3, P::NotAFile}}},
        {"names the installer refuses",
         "..\\setup.exe\r\n5\r\nC:velto.dat\r\n3\r\nuninstall.exe\r\n2\r\n",
         {{1, P::DotsOnlyPart}, {3, P::RefusedName}}},
        {"sub-folder and empty name",
         "docs\\a.txt\r\n0\r\n\r\n0\r\nuninstall.exe\r\n2\r\n",
         {{1, P::SubFolderName}, {3, P::EmptyName}}},
        {"no uninstaller", "setup.exe\r\n5\r\nvelto.dat\r\n3\r\nreadme.txt\r\n0\r\n", {{0, P::NoUninstaller}}},
        {"repeated name", Good + "setup.exe\r\n5\r\n", {{7, P::RepeatedName}}},
        {"byte order mark", "\xEF\xBB\xBF" + Good, {{1, P::ByteOrderMark}, {1, P::NonAsciiName}, {1, P::MissingFile}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Summary(CheckManifest(c.manifest, Dist.Name())), c.findings) << c.what;
    }
}

#ifndef _WIN32
// Windows finds a file whatever the case of its name, drops a trailing dot or
// space and has device names; the folder on the server's side does none of it.
TEST_F(ManifestCheckTest, NamesThatWindowsTakesForAnotherFile)
{
    Dist.File("Velto.dat", 3);
    const Case cases[] = {
        {"case variant", Good + "Velto.dat\r\n3\r\n", {{7, P::SameFile}}},
        {"uninstaller in capitals",
         "setup.exe\r\n5\r\nvelto.dat\r\n3\r\nUNINSTALL.EXE\r\n2\r\n",
         {{5, P::MissingFile}}},
        {"device name", Good + "nul\r\n0\r\n", {{7, P::ReservedName}}},
        {"trailing dot", "setup.exe\r\n5\r\nvelto.dat.\r\n3\r\nuninstall.exe\r\n2\r\n", {{3, P::TrailingDotOrSpace}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Summary(CheckManifest(c.manifest, Dist.Name())), c.findings) << c.what;
    }
}
#endif

TEST_F(ManifestCheckTest, CheckFolderReadsSetupIniAsBytes)
{
    EXPECT_EQ(Summary(CheckFolder(Dist.Name())), (std::vector<Expected>{{0, P::ManifestMissing}}));
    Dist.Text("setup.ini", Good + std::string("\0\r\n", 3));
    EXPECT_EQ(Summary(CheckFolder(Dist.Name())), (std::vector<Expected>{{7, P::NulByte}}));
    Dist.Text("setup.ini", Good);
    EXPECT_TRUE(CheckFolder(Dist.Name()).empty());
}

// setup.ini is read only as a regular file, and only up to the installer's
// bound: a manifest one byte longer is refused as the installer refuses it.
TEST_F(ManifestCheckTest, CheckFolderReadsOnlyARegularFileWithinTheBound)
{
    const std::string padded = Good + std::string("\0", 1) + std::string(1048576 - Good.size() - 1, 'x');
    Dist.Text("setup.ini", padded);
    EXPECT_EQ(Summary(CheckFolder(Dist.Name())), (std::vector<Expected>{{7, P::NulByte}}));
    Dist.Text("setup.ini", padded + "x");
    EXPECT_EQ(Summary(CheckFolder(Dist.Name())), (std::vector<Expected>{{0, P::ManifestTooLarge}, {7, P::NulByte}}));

#ifndef _WIN32
    std::filesystem::remove(Dist.Path / "setup.ini");
    ASSERT_EQ(mkfifo((Dist.Path / "setup.ini").c_str(), 0600), 0);
    EXPECT_EQ(Summary(CheckFolder(Dist.Name())), (std::vector<Expected>{{0, P::ManifestMissing}}));
    std::filesystem::remove(Dist.Path / "setup.ini");
    std::filesystem::create_symlink("/dev/zero", Dist.Path / "setup.ini");
    EXPECT_EQ(Summary(CheckFolder(Dist.Name())), (std::vector<Expected>{{0, P::SymbolicLink}}));
#endif
}

#ifndef _WIN32
TEST_F(ManifestCheckTest, ListedSymbolicLinkIsAnError)
{
    std::filesystem::create_symlink(Dist.Path / "velto.dat", Dist.Path / "link.dat");
    EXPECT_EQ(Summary(CheckManifest(Good + "link.dat\r\n3\r\n", Dist.Name())),
              (std::vector<Expected>{{7, P::SymbolicLink}}));
}
#endif

TEST(FormatFinding, NamesTheLineAndTheSeverity)
{
    EXPECT_EQ(FormatFinding({4, P::BadSize, "x"}), "setup.ini:4: error: x");
    EXPECT_EQ(FormatFinding({0, P::NoUninstaller, "y"}), "setup.ini: error: y");
    EXPECT_EQ(FormatFinding({7, P::NoSizeLine, "z"}), "setup.ini:7: warning: z");
    EXPECT_TRUE(Passes({{7, P::NoSizeLine, "z"}, {1, P::NonAsciiName, "w"}}));
    EXPECT_FALSE(Passes({{7, P::NoSizeLine, "z"}, {0, P::NoUninstaller, "y"}}));
}
