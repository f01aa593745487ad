// The resource section of the built programs, read back as Explorer and the
// loader read it: the icon in every size the shell asks for, the version
// information and the manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Program {
    const char* name;
    std::wstring path;
    std::wstring description;
};

// The desktop entry exists only where VENDRILL_DESKTOP_PATH is defined, so a build without that
// program still checks the terminal one.
std::vector<Program> Programs() {
    std::vector<Program> programs{
        {"vendrill-cli", VENDRILL_CLI_PATH, L"Vendrill backup and restore for the terminal"}};
#ifdef VENDRILL_DESKTOP_PATH
    programs.push_back(
        {"vendrill", VENDRILL_DESKTOP_PATH, L"Vendrill: backs up and restores Firebird databases"});
#endif
    return programs;
}

std::wstring VersionText(const std::vector<char>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    // The block name 040904B0 is language 0409, US English, with code page 04B0, which is 1200 for
    // Unicode. Strings stored only under another block come back empty here.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
    // The length counts the terminating null, so a stored "Vendrill" reports 9 and 8 characters
    // are kept.
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

// The sizes of the images of the program's first icon group.
std::vector<int> IconSizes(HMODULE module) {
    HRSRC found =
        FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    if (!found) return {};
    const auto* group = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    // The group starts with three WORDs, the last being the image count at offset 4. The 14-byte
    // entries follow at offset 6, so entry 2 starts at 6 + 28 = 34.
    const WORD count = *reinterpret_cast<const WORD*>(group + 4);
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const BYTE width = group[6 + 14 * i];
        // An entry holds its width in one byte, which cannot express 256; that size is stored as
        // 0.
        sizes.push_back(width == 0 ? 256 : width);
    }
    return sizes;
}

std::string Manifest(HMODULE module) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    if (!found) return {};
    const auto* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
    // The resource is not null-terminated text, so its end comes from SizeofResource. The string
    // is a copy and outlives the module.
    return std::string(text, SizeofResource(module, found));
}

TEST(ProgramResourcesTest, IconVersionInformationAndManifest) {
    for (const Program& program : Programs()) {
        SCOPED_TRACE(program.name);
        // Mapped as data, the program's resources can be read without running its code or
        // resolving its imports.
        HMODULE module = LoadLibraryExW(program.path.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << GetLastError();
        // The vectors are compared in order, so the images must also stand in the group from
        // smallest to largest.
        EXPECT_EQ(IconSizes(module), (std::vector<int>{16, 32, 48, 64, 128, 256}));
        const std::string manifest = Manifest(module);
        EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
                  std::string::npos)
            << manifest;
        EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos) << manifest;
        EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos) << manifest;
        FreeLibrary(module);

        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(program.path.c_str(), &ignored);
        ASSERT_GT(size, 0u);
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoW(program.path.c_str(), 0, size, info.data()));
        EXPECT_EQ(VersionText(info, L"ProductName"), L"Vendrill");
        EXPECT_EQ(VersionText(info, L"ProductVersion"), VENDRILL_VERSION);
        EXPECT_EQ(VersionText(info, L"FileDescription"), program.description);
        EXPECT_TRUE(VersionText(info, L"LegalCopyright").starts_with(L"Copyright (C) "));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The root block "\\" yields a pointer into info, not a copy, so info must stay alive and
        // unchanged while fixed is read.
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    }
}

}  // namespace
