// Reads the version resources of the Windows binaries through Windows' own version
// API under Wine: what Explorer shows in a file's properties and what hosts and
// installers read. The installer test names its setup and uninstall programs in
// KORVANTA_INSTALLER_FILES (Linux paths, separated by ':').

#include "tests/wine/WineTest.h"

#include <array>
#include <sstream>

namespace
{
using namespace korvanta::wine;

// Holds what one binary's version resource yields; `found` turns true only after the fixed info,
// the translation table and all five strings have been read, so a resource without a translation
// table reports not found even though its version numbers were already filled in.
struct VersionResource
{
    bool found = false;
    std::array<unsigned, 4> fileVersion {}, productVersion {};
    std::string companyName, fileDescription, fileVersionText, productName, productVersionText;
};

// Looks the string up at \StringFileInfo\<translation>\<name>; a failed query, a null value or a
// zero length all give "(missing)", which no expected text equals, so the comparison fails with a
// readable value.
std::string queryString (const std::vector<char>& block, const std::string& translation, const char* name)
{
    void* value = nullptr;
    UINT length = 0;
    const auto path = "\\StringFileInfo\\" + translation + "\\" + name;

    if (! VerQueryValueA (block.data(), path.c_str(), &value, &length) || value == nullptr || length == 0)
        return "(missing)";

    // The text is taken up to its first zero byte; `length` is not used to cut it.
    return std::string (static_cast<const char*> (value));
}

// Each step depends on the one before: size, block, fixed info, translation, strings; any failing
// step returns the resource with `found` still false.
VersionResource readVersionResource (const std::string& file)
{
    VersionResource resource;
    DWORD handle = 0;
    const auto size = GetFileVersionInfoSizeA (file.c_str(), &handle);

    if (size == 0)
        return resource;

    std::vector<char> block (size);
    if (! GetFileVersionInfoA (file.c_str(), 0, size, block.data()))
        return resource;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    if (! VerQueryValueA (block.data(), "\\", reinterpret_cast<void**> (&fixed), &fixedLength) || fixed == nullptr)
        return resource;

    resource.fileVersion = { HIWORD (fixed->dwFileVersionMS), LOWORD (fixed->dwFileVersionMS), HIWORD (fixed->dwFileVersionLS), LOWORD (fixed->dwFileVersionLS) };
    resource.productVersion = { HIWORD (fixed->dwProductVersionMS), LOWORD (fixed->dwProductVersionMS), HIWORD (fixed->dwProductVersionLS), LOWORD (fixed->dwProductVersionLS) };

    // The strings live under the language and code page that the translation table names.
    WORD* translation = nullptr;
    UINT translationLength = 0;
    // Fewer than 4 bytes means not even one language and code-page pair of two WORDs, so there is
    // no key to look the strings up under.
    if (! VerQueryValueA (block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**> (&translation), &translationLength) || translationLength < 4)
        return resource;

    char key[16];
    // Eight lowercase hex digits, language first: language 0x0409 with code page 0x04b0 gives
    // "040904b0"; only the first pair in the table is used.
    std::snprintf (key, sizeof (key), "%04x%04x", translation[0], translation[1]);
    resource.companyName = queryString (block, key, "CompanyName");
    resource.fileDescription = queryString (block, key, "FileDescription");
    resource.fileVersionText = queryString (block, key, "FileVersion");
    resource.productName = queryString (block, key, "ProductName");
    resource.productVersionText = queryString (block, key, "ProductVersion");
    resource.found = true;
    return resource;
}

/** What every version resource of ours carries; the description differs per file. */
void expectIdentity (const std::string& file, const std::string& description)
{
    // Every failure below carries the file's name, since several binaries go through the same
    // expectations.
    SCOPED_TRACE (file);
    const auto resource = readVersionResource (file);
    // ASSERT_TRUE returns from this helper only, so the calling test still goes on to its next
    // file.
    ASSERT_TRUE (resource.found) << "no version resource";

    const std::array<unsigned, 4> version { 1, 3, 0, 0 };
    EXPECT_EQ (resource.fileVersion, version);
    EXPECT_EQ (resource.productVersion, version);
    EXPECT_EQ (resource.companyName, "VKT audio");
    EXPECT_EQ (resource.fileDescription, description);
    EXPECT_EQ (resource.fileVersionText, "1.3.0");
    EXPECT_EQ (resource.productName, "Korvanta");
    EXPECT_EQ (resource.productVersionText, "1.3.0");
}
} // namespace

TEST (VersionResourceWineTest, PluginBinariesCarryTheIdentityTablesStrings)
{
    expectIdentity (windowsPath (KORVANTA_WINDOWS_VST2), "Korvanta");
    expectIdentity (windowsPath (KORVANTA_WINDOWS_VST3), "Korvanta");
}

TEST (VersionResourceWineTest, RendererCarriesTheSameIdentity)
{
    expectIdentity (windowsPath (KORVANTA_WINDOWS_RENDER), "Korvanta offline renderer");
}

TEST (VersionResourceWineTest, InstallerAndUninstallerCarryTheSameIdentity)
{
    const char* files = std::getenv ("KORVANTA_INSTALLER_FILES");
    // Without the variable the case is skipped instead of failing, since only the installer test
    // sets it.
    if (files == nullptr)
        GTEST_SKIP() << "the installer test runs this case with KORVANTA_INSTALLER_FILES set";

    // The list is split on ':'; empty entries, as a leading, trailing or doubled separator leaves,
    // are passed over.
    std::istringstream list (files);
    std::string file;
    int numChecked = 0;

    while (std::getline (list, file, ':'))
    {
        if (file.empty())
            continue;

        expectIdentity (windowsPath (file), "Korvanta setup");
        ++numChecked;
    }

    // A variable that is set but holds only separators would otherwise pass with nothing checked.
    EXPECT_GT (numChecked, 0);
}
