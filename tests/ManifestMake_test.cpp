#include "publish/ManifestMake.h"

#include "publish/ManifestCheck.h"

#include "DistFolder.h"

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
    std::string written;  // setup.ini afterwards; "" when make must write nothing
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
         {P::SkippedEntry}, "Setup.exe\r\n5\r\nuninstall.exe\r\n2\r\nvelto.dat\r\n300\r\n"},
        {"total at the limit",
         [](TDistFolder& D) {
             Typical(D);
             D.File("big.bin", 2147483647 - 307);
         },
         {}, "Setup.exe\r\n5\r\nbig.bin\r\n2147483340\r\nuninstall.exe\r\n2\r\nvelto.dat\r\n300\r\n"},
        {"total beyond the limit",
         [](TDistFolder& D) {
             Typical(D);
             D.File("big.bin", 2147483647 - 306);
         },
         {P::TotalTooLarge}, ""},
        {"one file beyond the limit",
         [](TDistFolder& D) {
             Typical(D);
             D.File("huge.bin", 4294967297ull);
         },
         {P::TotalTooLarge}, ""},
        {"two files",
         [](TDistFolder& D) {
             D.File("setup.exe", 1);
             D.File("uninstall.exe", 1);
         },
         {P::TooFewLines}, ""},
        {"no uninstaller, old manifest kept",
         [](TDistFolder& D) {
             D.Text("setup.ini", "old");
             D.File("a", 1);
             D.File("b", 1);
             D.File("c", 1);
         },
         {P::NoUninstaller}, ""},
        {"empty folder", [](TDistFolder&) {}, {P::TooFewLines, P::NoUninstaller}, ""},
#ifndef _WIN32
        // Names that a Linux folder can hold and the installer or Windows cannot.
        {"refused name",
         [](TDistFolder& D) {
             Typical(D);
             D.File("C:boot.ini", 1);
         },
         {P::RefusedName}, ""},
        {"backslash",
         [](TDistFolder& D) {
             Typical(D);
             D.File("bin\\a.dll", 1);
         },
         {P::SubFolderName}, ""},
        {"line break",
         [](TDistFolder& D) {
             Typical(D);
             D.File("two\nlines", 1);
         },
         {P::BadCharacter}, ""},
        {"trailing space",
         [](TDistFolder& D) {
             Typical(D);
             D.File("notes.txt ", 1);
         },
         {P::TrailingDotOrSpace}, ""},
        {"case variants",
         [](TDistFolder& D) {
             Typical(D);
             D.File("setup.exe", 5);
         },
         {P::SameFile}, ""},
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
         {P::NotInCodePage}, ""},
#endif
    };
    for (const Case& c : cases) MakeAndCompare(c);
}
