// The registry over the library's own file: keys, default and named values,
// both string types, sizes, read-only access, and where the file is found.
#include "environment_override.h"
#include "server_process.h"

#include "base/library_folder.h"

#include <win/winreg.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

using testsupport::EnvironmentOverride;
using testsupport::TempDir;

// The registry's answers are LONG.
constexpr LONG kSuccess = ERROR_SUCCESS;
constexpr LONG kNotFound = ERROR_FILE_NOT_FOUND;
constexpr LONG kMoreData = ERROR_MORE_DATA;
constexpr LONG kDenied = ERROR_ACCESS_DENIED;
constexpr LONG kInvalid = ERROR_INVALID_PARAMETER;

// Key below HKEY_CLASSES_ROOT that most tests write into the file and open again; its default
// value is the text after the equals sign.
constexpr char kHelpKey[] = "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";

// Deleter so each opened key is closed through RegCloseKey when its Key owner ends.
struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<DozRegistryKey, KeyCloser>;

// Truncates and rewrites the whole file; AnOpenKeyKeepsWhatItRead relies on the second write
// replacing the first contents.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A registry file of the test's own, named by the variable for the test's length.
class RegistryFile : public ::testing::Test {
protected:
    // Writes the registry text to this fixture's own file, which m_variable has already named for
    // the registry.
    void Use(const std::string& text) { WriteFile(m_path, text); }

    // Opens subKey below parent and stores RegOpenKeyExA's answer in *result when one is given;
    // the Key owns whatever handle came back, null on failure, so tests can compare it with
    // nullptr.
    Key Open(HKEY parent, const char* subKey, LONG* result = nullptr, REGSAM access = KEY_READ) {
        HKEY key = nullptr;
        const LONG answer = RegOpenKeyExA(parent, subKey, 0, access, &key);
        if (result) *result = answer;
        return Key(key);
    }

    // The value's type and text, or the error.
    LONG Query(HKEY key, const char* name, DWORD& type, std::string& text) {
        // Zeroed, with size starting at the whole buffer, so any value up to MAX_PATH bytes fits
        // and ends at a NUL.
        char data[MAX_PATH] = {};
        DWORD size = sizeof(data);
        const LONG answer = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        if (answer == kSuccess) {
            // On success the size written back must count the text plus one, e.g. 21 for the 20
            // characters of "/opt/help/hhctrl.ocx".
            EXPECT_EQ(size, std::strlen(data) + 1) << "the size counts the text and its NUL";
            text = data;
        }
        return answer;
    }

    // Members are initialised in declaration order: m_path needs m_dir, and m_variable needs
    // m_path, so this order must stay.
    TempDir m_dir{"doz-registry"};
    std::string m_path = m_dir / "registry.conf";
    EnvironmentOverride m_variable{"DOZ_ARIV32_REGISTRY", m_path};
};

// A value prefixed "REG_EXPAND_SZ:" gets that type with the prefix removed; otherwise it is
// REG_SZ, and at most one prefix is taken, so "REG_SZ:REG_EXPAND_SZ:..." is REG_SZ with the rest
// as its text.
TEST_F(RegistryFile, DefaultValueOfAKeyInBothStringTypes) {
    Use(std::string("HKEY_CLASSES_ROOT\\") + kHelpKey + " = /opt/help/hhctrl.ocx\n" +
        "HKEY_CLASSES_ROOT\\CLSID\\Expandable = REG_EXPAND_SZ:%HOME%/lib/hhctrl.ocx\n" +
        "HKEY_CLASSES_ROOT\\CLSID\\Typed = REG_SZ:REG_EXPAND_SZ:not a type twice\n");
    const struct {
        const char* key;
        DWORD type;
        const char* text;
    } cases[] = {
        {kHelpKey, REG_SZ, "/opt/help/hhctrl.ocx"},
        {"CLSID\\Expandable", REG_EXPAND_SZ, "%HOME%/lib/hhctrl.ocx"},  // expanding is the reader's part
        {"CLSID\\Typed", REG_SZ, "REG_EXPAND_SZ:not a type twice"},
    };
    for (const auto& c : cases) {
        LONG opened = 0;
        const Key key = Open(HKEY_CLASSES_ROOT, c.key, &opened);
        ASSERT_EQ(opened, kSuccess) << c.key;
        DWORD type = REG_NONE;
        std::string text;
        // Both a null name and an empty name select the default value, and both must give the same
        // type and text.
        for (const char* defaultName : {static_cast<const char*>(nullptr), ""}) {
            ASSERT_EQ(Query(key.get(), defaultName, type, text), kSuccess) << c.key;
            EXPECT_EQ(type, c.type) << c.key;
            EXPECT_EQ(text, c.text) << c.key;
        }
    }
}

TEST_F(RegistryFile, NamedValuesKeysBelowKeysAndCaseOfNames) {
    // Lines starting with "#", blank lines and lines with no equals sign are skipped; "key|name =
    // value" sets a named value, and key and name are matched without regard to case.
    Use("# the library's settings\n"
        "\n"
        "HKEY_CLASSES_ROOT\\Doz\\Settings|Viewer = first\n"
        "this line has no equals sign\n"
        "  hkey_classes_root\\DOZ\\settings  |  Viewer   =   second  \n"
        "HKEY_CLASSES_ROOT\\Doz\\Settings\\Deeper|Other = x\n");
    LONG opened = 0;
    // "Doz" is never written on its own; it opens only because a key below it is named.
    const Key parent = Open(HKEY_CLASSES_ROOT, "Doz", &opened);
    ASSERT_EQ(opened, kSuccess) << "a key exists when a key below it is named";
    // Opened relative to the parent key, and in other letter case than the file uses.
    const Key settings = Open(parent.get(), "SETTINGS", &opened);
    ASSERT_EQ(opened, kSuccess);
    DWORD type = REG_NONE;
    std::string text;
    ASSERT_EQ(Query(settings.get(), "viewer", type, text), kSuccess);
    EXPECT_EQ(text, "second") << "a later line wins; blanks around the parts are dropped";
    EXPECT_EQ(Query(settings.get(), nullptr, type, text), kNotFound) << "no default value was set";
    EXPECT_EQ(Query(settings.get(), "Other", type, text), kNotFound) << "that one is in the key below";
    // A null sub key gives a fresh handle to the same key, which reads the same values.
    const Key same = Open(settings.get(), nullptr, &opened);
    EXPECT_EQ(opened, kSuccess) << "no sub key opens the key again";
    EXPECT_EQ(Query(same.get(), "Viewer", type, text), kSuccess);
}

TEST_F(RegistryFile, MissingKeysAndOtherRoots) {
    Use(std::string("HKEY_CLASSES_ROOT\\") + kHelpKey + " = hhctrl.ocx\n");
    const struct {
        HKEY root;
        const char* key;
    } missing[] = {
        {HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-000000000000}"},
        {HKEY_CLASSES_ROOT, "CLSI"},  // a prefix of a part is no key
        {HKEY_LOCAL_MACHINE, kHelpKey},
        {HKEY_CURRENT_USER, kHelpKey},
    };
    // Each case must answer not found and leave the key null; the other two roots fail because the
    // file names only HKEY_CLASSES_ROOT.
    for (const auto& m : missing) {
        LONG opened = 0;
        const Key key = Open(m.root, m.key, &opened);
        EXPECT_EQ(opened, kNotFound) << m.key;
        EXPECT_EQ(key, nullptr) << m.key;
    }
}

TEST_F(RegistryFile, SizeQueryAndTooSmallBuffer) {
    Use(std::string("HKEY_CLASSES_ROOT\\") + kHelpKey + " = /usr/lib/hhctrl.ocx\n");
    const Key key = Open(HKEY_CLASSES_ROOT, kHelpKey);
    ASSERT_NE(key, nullptr);
    // sizeof a string literal counts its NUL: 19 characters plus one gives 20.
    const DWORD needed = sizeof("/usr/lib/hhctrl.ocx");
    DWORD type = REG_NONE;
    DWORD size = 0;
    // A null data pointer with a size pointer asks only for the size and the type.
    EXPECT_EQ(RegQueryValueExA(key.get(), nullptr, nullptr, &type, nullptr, &size), kSuccess);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(type, REG_SZ);

    char small[8];
    // Filled with '#' so that any byte written to it would be seen.
    std::memset(small, '#', sizeof(small));
    size = sizeof(small);
    // 8 bytes is less than the 20 needed: the answer is ERROR_MORE_DATA, and size is set to the
    // full 20 so the caller can retry.
    EXPECT_EQ(RegQueryValueExA(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(small), &size), kMoreData);
    EXPECT_EQ(size, needed);
    for (char c : small) EXPECT_EQ(c, '#') << "nothing is written when it does not fit";

    // A buffer of exactly 20 bytes holds the text and its NUL; c_str then stops at the NUL written
    // into it.
    std::string exact(needed, '#');
    size = needed;
    EXPECT_EQ(RegQueryValueExA(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(exact.data()), &size),
              kSuccess);
    EXPECT_STREQ(exact.c_str(), "/usr/lib/hhctrl.ocx");

    DWORD reserved = 0;
    // A non-null reserved pointer, or a data buffer with no size pointer, is refused as an invalid
    // parameter.
    EXPECT_EQ(RegQueryValueExA(key.get(), nullptr, &reserved, &type, nullptr, &size), kInvalid);
    EXPECT_EQ(RegQueryValueExA(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(small), nullptr), kInvalid);
}

TEST_F(RegistryFile, OnlyReadingIsGranted) {
    Use(std::string("HKEY_CLASSES_ROOT\\") + kHelpKey + " = hhctrl.ocx\n");
    // Any write right, alone or combined with read, is denied and leaves the key null.
    for (const REGSAM access : {KEY_WRITE, KEY_SET_VALUE, KEY_CREATE_SUB_KEY, KEY_READ | KEY_SET_VALUE}) {
        LONG opened = 0;
        const Key key = Open(HKEY_CLASSES_ROOT, kHelpKey, &opened, access);
        EXPECT_EQ(opened, kDenied) << std::hex << access;
        EXPECT_EQ(key, nullptr);
    }
    LONG opened = 0;
    const Key key = Open(HKEY_CLASSES_ROOT, kHelpKey, &opened, 0x20019);
    EXPECT_EQ(opened, kSuccess);
}

// A key keeps the values it read when it was opened; the rewritten file is seen only by the key
// opened afterwards.
TEST_F(RegistryFile, AnOpenKeyKeepsWhatItRead) {
    Use(std::string("HKEY_CLASSES_ROOT\\") + kHelpKey + " = before\n");
    const Key key = Open(HKEY_CLASSES_ROOT, kHelpKey);
    ASSERT_NE(key, nullptr);
    Use(std::string("HKEY_CLASSES_ROOT\\") + kHelpKey + " = after\n");
    DWORD type = REG_NONE;
    std::string text;
    ASSERT_EQ(Query(key.get(), nullptr, type, text), kSuccess);
    EXPECT_EQ(text, "before");
    const Key reopened = Open(HKEY_CLASSES_ROOT, kHelpKey);
    ASSERT_EQ(Query(reopened.get(), nullptr, type, text), kSuccess);
    EXPECT_EQ(text, "after");
}

TEST_F(RegistryFile, NoFileMeansNoKeys) {
    // An empty variable, or one naming a file that does not exist, leaves every key missing; each
    // pass's inner override replaces the fixture's for that pass.
    for (const char* named : {"", "/nonexistent/doz-registry.conf"}) {
        EnvironmentOverride variable("DOZ_ARIV32_REGISTRY", named);
        LONG opened = 0;
        const Key key = Open(HKEY_CLASSES_ROOT, kHelpKey, &opened);
        EXPECT_EQ(opened, kNotFound) << "'" << named << "'";
    }
}

// Refuses to run if the file beside the library is already there, so the test never overwrites or
// deletes a file it did not create; Remover deletes the file on every way out of the test.
TEST(RegistryFileBesideTheLibrary, IsReadWhenNoFileIsNamed) {
    // The object holding the layer here is this test program.
    const std::string beside = base::LibraryFolder() + "/doz_ariv32-registry.conf";
    ASSERT_FALSE(std::ifstream(beside).good()) << beside << " is there already";
    WriteFile(beside, "HKEY_CLASSES_ROOT\\DozTest\\Beside = found beside\n");
    struct Remover {
        std::string path;
        ~Remover() { std::remove(path.c_str()); }
    } remover{beside};
    // nullptr removes the variable for this scope, so the registry falls back to the file beside
    // the library.
    EnvironmentOverride variable("DOZ_ARIV32_REGISTRY", nullptr);
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "DozTest\\Beside", 0, KEY_READ, &opened), kSuccess);
    const Key key(opened);
    char data[MAX_PATH] = {};
    DWORD size = sizeof(data);
    // The type pointer may be null when only the data is wanted.
    ASSERT_EQ(RegQueryValueExA(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), kSuccess);
    EXPECT_STREQ(data, "found beside");
}

}  // namespace
