#include "publish/ManifestMake.h"

#include "publish/ManifestCheck.h"

#include "tests/support/DistFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using P = TProblem;
using Kinds = std::vector<TProblem>;

Kinds KindsOf(const TFindings& Findings)
{
    Kinds kinds;
    for (const TFinding& f : Findings) kinds.push_back(f.Problem);
    return kinds;
}

struct Case {
    const char* what;
    std::function<void(TDistFolder&)> fill;
    Kinds findings;
    std::string written; // setup.ini afterwards; "" when make must write nothing
};

void MakeAndCompare(const Case& C)
{
    TDistFolder dist;
    C.fill(dist);
    const bool hadManifest = std::filesystem::exists(dist.Path / "setup.ini");
    const std::string before = dist.Read("setup.ini");
    EXPECT_EQ(KindsOf(WriteManifest(dist.Name())), C.findings) << C.what;
    if (C.written.empty()) {
        EXPECT_EQ(std::filesystem::exists(dist.Path / "setup.ini"), hadManifest) << C.what;
        EXPECT_EQ(dist.Read("setup.ini"), before) << C.what;
    } else {
        EXPECT_EQ(dist.Read("setup.ini"), C.written) << C.what;
        // What make writes, check passes.
        EXPECT_TRUE(Passes(CheckFolder(dist.Name()))) << C.what;
    }
    EXPECT_FALSE(std::filesystem::exists(dist.Path / "setup.ini.new")) << C.what;
}

void Typical(TDistFolder& D)
{
    D.File("velto.dat", 300);
    D.File("Setup.exe", 5);
    D.File("uninstall.exe", 2);
}

} // namespace

TEST(WriteManifest, ListsTheFolderOrRefusesWithoutWriting)
{
    const Case cases[] = {
        {"typical", Typical, {}, "Setup.exe\r\n5\r\nuninstall.exe\r\n2\r\nvelto.dat\r\n300\r\n"},
        {"replaces an old manifest, skips a folder",
         [](TDistFolder& D) {
             Typical(D);
             D.Text("setup.ini", "old");
             D.Folder("docs");
         },
         {P::SkippedEntry},
         "Setup.exe\r\n5\r\nuninstall.exe\r\n2\r\nvelto.dat\r\n300\r\n"},
        {"total at the limit",
         [](TDistFolder& D) {
             Typical(D);
             D.File("big.bin", 2147483647 - 307);
         },
         {},
         "Setup.exe\r\n5\r\nbig.bin\r\n2147483340\r\nuninstall.exe\r\n2\r\nvelto.dat\r\n300\r\n"},
        {"total beyond the limit",
         [](TDistFolder& D) {
             Typical(D);
             D.File("big.bin", 2147483647 - 306);
         },
         {P::TotalTooLarge},
         ""},
        {"one file beyond the limit",
         [](TDistFolder& D) {
             Typical(D);
             D.File("huge.bin", 4294967297ull);
         },
         {P::TotalTooLarge},
         ""},
        {"two files",
         [](TDistFolder& D) {
             D.File("setup.exe", 1);
             D.File("uninstall.exe", 1);
         },
         {P::TooFewLines},
         ""},
        {"no uninstaller, old manifest kept",
         [](TDistFolder& D) {
             D.Text("setup.ini", "old");
             D.File("a", 1);
             D.File("b", 1);
             D.File("c", 1);
         },
         {P::NoUninstaller},
         ""},
        {"empty folder", [](TDistFolder&) {}, {P::TooFewLines, P::NoUninstaller}, ""},
#ifndef _WIN32
        // Names that a Linux folder can hold and the installer or Windows cannot.
        {"refused name",
         [](TDistFolder& D) {
             Typical(D);
             D.File("C:boot.ini", 1);
         },
         {P::RefusedName},
         ""},
        {"backslash",
         [](TDistFolder& D) {
             Typical(D);
             D.File("bin\\a.dll", 1);
         },
         {P::SubFolderName},
         ""},
        {"line break",
         [](TDistFolder& D) {
             Typical(D);
             D.File("two\nlines", 1);
         },
         {P::BadCharacter},
         ""},
        {"trailing space",
         [](TDistFolder& D) {
             Typical(D);
             D.File("notes.txt ", 1);
         },
         {P::TrailingDotOrSpace},
         ""},
        {"case variants",
         [](TDistFolder& D) {
             Typical(D);
             D.File("setup.exe", 5);
         },
         {P::SameFile},
         ""},
        {"Korean name in code page 949 is a warning",
         [](TDistFolder& D) {
             Typical(D);
             D.File("\xbc\xb3\xc4\xa1.txt", 1);
         },
         {P::NonAsciiName},
         "Setup.exe\r\n5\r\nuninstall.exe\r\n2\r\nvelto.dat\r\n300\r\n\xbc\xb3\xc4\xa1.txt\r\n1\r\n"},
        {"Korean name in UTF-8 is not code page 949",
         [](TDistFolder& D) {
             Typical(D);
             D.File("\xec\x84\xa4\xec\xb9\x98.txt", 1);
         },
         {P::NotInCodePage},
         ""},
#endif
    };
    for (const Case& c : cases) MakeAndCompare(c);
}

#ifndef _WIN32
// make's own temporary file: never listed, never written through a link,
// never left behind by make, and never taken over when something else holds
// its name.
TEST(WriteManifest, TemporaryFileIsMakesOwnAlone)
{
    struct Case {
        const char* what;
        std::function<void(TDistFolder&, const std::filesystem::path& Outside)> fill;
        Kinds findings;
        bool leftStanding; // setup.ini.new afterwards
    };
    const Case cases[] = {
        {"a leftover file is neither listed nor replaced",
         [](TDistFolder& D, const std::filesystem::path&) { D.Text("setup.ini.new", "left over"); },
         {P::SkippedEntry, P::WriteFailed},
         true},
        {"a link is not followed",
         [](TDistFolder& D, const std::filesystem::path& Outside) {
             std::filesystem::create_symlink(Outside, D.Path / "setup.ini.new");
         },
         {P::SkippedEntry, P::WriteFailed},
         true},
        {"a dangling link is not followed either",
         [](TDistFolder& D, const std::filesystem::path& Outside) {
             std::filesystem::create_symlink(Outside.string() + ".absent", D.Path / "setup.ini.new");
         },
         {P::SkippedEntry, P::WriteFailed},
         true},
        {"a failed rename removes it",
         [](TDistFolder& D, const std::filesystem::path&) { D.Folder("setup.ini"); },
         {P::WriteFailed},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDistFolder dist;
        TDistFolder outside;
        outside.Text("target", "not to be written");
        Typical(dist);
        c.fill(dist, outside.Path / "target");
        const std::string before = dist.Read("setup.ini.new");

        EXPECT_EQ(KindsOf(WriteManifest(dist.Name())), c.findings);

        EXPECT_EQ(outside.Read("target"), "not to be written");
        EXPECT_FALSE(std::filesystem::exists(outside.Path / "target.absent"));
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(dist.Path / "setup.ini.new")),
                  c.leftStanding);
        EXPECT_EQ(dist.Read("setup.ini.new"), before);
        EXPECT_FALSE(std::filesystem::is_regular_file(dist.Path / "setup.ini"));
    }
}

// A link in the folder would publish whatever it points to: make refuses it.
TEST(WriteManifest, SymbolicLinkIsAnError)
{
    TDistFolder dist;
    TDistFolder outside;
    outside.Text("secret", "outside the folder");
    Typical(dist);
    std::filesystem::create_symlink(outside.Path / "secret", dist.Path / "data.bin");

    EXPECT_EQ(KindsOf(WriteManifest(dist.Name())), Kinds{P::SymbolicLink});
    EXPECT_FALSE(std::filesystem::exists(dist.Path / "setup.ini"));
}
#endif
