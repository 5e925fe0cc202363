// The version resource of the built setup.exe, read back through the
// system's own version functions, as the file's properties and the download
// checks read it. SETUP_EXE and SETUP_VERSION (the build's VELTO_VERSION) come
// from the build.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

class SetupVersionInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(File.c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version resource in " << SETUP_EXE;
        Data.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(File.c_str(), 0, size, Data.data()));
    }

    // The value at Path in the resource, or null when it has none.
    const void* Value(const std::wstring& Path, UINT& Length)
    {
        void* value = nullptr;
        Length = 0;
        return VerQueryValueW(Data.data(), Path.c_str(), &value, &Length) ? value : nullptr;
    }

    std::wstring Text(const std::wstring& Name)
    {
        UINT length = 0;
        const void* value = Value(L"\\StringFileInfo\\041204B0\\" + Name, length);
        if (value == nullptr || length == 0) return L"(missing)";
        return std::wstring(static_cast<const wchar_t*>(value), length - 1);
    }

    static std::wstring Wide(const std::string& Utf8)
    {
        std::wstring wide(Utf8.size(), L'\0');
        wide.resize(MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), wide.data(),
                                        static_cast<int>(wide.size())));
        return wide;
    }

    const std::wstring File = Wide(SETUP_EXE);
    std::vector<BYTE> Data;
};

TEST_F(SetupVersionInfo, StringsNameTheProductItsMakerAndVersion)
{
    const std::wstring version = Wide(SETUP_VERSION);
    const struct {
        const wchar_t* Name;
        std::wstring Expected;
    } cases[] = {
        {L"CompanyName", L"Tessmar"}, {L"ProductName", L"Velto"},   {L"FileDescription", L"VELTO 설치 프로그램"},
        {L"FileVersion", version},    {L"ProductVersion", version}, {L"OriginalFilename", L"setup.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.Name), c.Expected) << c.Name;
}

TEST_F(SetupVersionInfo, TranslationIsKoreanInUnicode)
{
    UINT length = 0;
    const auto* translation = static_cast<const WORD*>(Value(L"\\VarFileInfo\\Translation", length));
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(length, 2 * sizeof(WORD));
    EXPECT_EQ(translation[0], 0x0412);
    EXPECT_EQ(translation[1], 1200);
}

TEST_F(SetupVersionInfo, NumbersMatchTheVersionText)
{
    UINT length = 0;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Value(L"\\", length));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const auto text = [](DWORD High, DWORD Low) {
        return std::to_string(HIWORD(High)) + "." + std::to_string(LOWORD(High)) + "." + std::to_string(HIWORD(Low)) +
            "." + std::to_string(LOWORD(Low));
    };
    EXPECT_EQ(text(fixed->dwFileVersionMS, fixed->dwFileVersionLS), SETUP_VERSION);
    EXPECT_EQ(text(fixed->dwProductVersionMS, fixed->dwProductVersionLS), SETUP_VERSION);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

} // namespace
