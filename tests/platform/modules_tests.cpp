// Loading modules by path, by a bare name beside the program and along the
// system's search, and their entry points by name and by ordinal.
#include "base/library_folder.h"

#include <win/winbase.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <memory>
#include <string>

namespace {

// Deleter for Module, so each module a test loads is released through FreeLibrary when its owner
// goes out of scope, including when an ASSERT leaves the test early.
struct ModuleFreer {
    void operator()(void* module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<void, ModuleFreer>;

// Full path of the test engine, given at build time; the second test checks that it is the library
// folder followed by "/recording_engine.ocx".
const std::string kEngine = DOZ_RECORDING_ENGINE;  // built beside the test programs

// Turns a POSIX path into the drive form by making every slash a backslash and putting "Z:" in
// front, so "/tmp/e.ocx" becomes "Z:\tmp\e.ocx".
std::string DriveForm(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return "Z:" + path;
}

TEST(LoadLibrary, FindsEntryPointsByOrdinalAndByName) {
    const Module module(LoadLibraryA(kEngine.c_str()));
    ASSERT_NE(module, nullptr);
    // MAKEINTRESOURCEA(3) passes the number 3 in place of a name, so the entry is looked up by
    // ordinal; the entry found is then called and must answer 3.
    const FARPROC three = GetProcAddress(module.get(), MAKEINTRESOURCEA(3));
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three(), 3) << "ordinal 3 is the module's DozOrdinal_3";
    const FARPROC fourteen = GetProcAddress(module.get(), MAKEINTRESOURCEA(14));
    EXPECT_NE(fourteen, nullptr);
    // Ordinal 14 must resolve to the same address that dlsym finds for the exported symbol
    // DozOrdinal_14.
    EXPECT_EQ(reinterpret_cast<void*>(fourteen), ::dlsym(module.get(), "DozOrdinal_14"));
    EXPECT_NE(GetProcAddress(module.get(), "RecordingEngineCalls"), nullptr);

    // Ordinal 15, ordinal 0, the top ordinal 65535 and an unknown name must each fail; clearing
    // the last error first shows the code comes from this lookup.
    for (const char* missing : {MAKEINTRESOURCEA(15), MAKEINTRESOURCEA(0), MAKEINTRESOURCEA(65535), "NoSuchEntry"}) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module.get(), missing), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
}

TEST(LoadLibrary, TakesPathsInDriveFormAndBareNamesBesideTheProgram) {
    ASSERT_EQ(base::LibraryFolder() + "/recording_engine.ocx", kEngine)
        << "the test engine is built beside the test programs";
    const Module byPath(LoadLibraryA(kEngine.c_str()));
    ASSERT_NE(byPath, nullptr);
    const Module byDrivePath(LoadLibraryA(DriveForm(kEngine).c_str()));
    // The drive form of the same path must give back the handle of the module already loaded, not
    // a second copy.
    EXPECT_EQ(byDrivePath.get(), byPath.get()) << DriveForm(kEngine);
    const Module byBareName(LoadLibraryA("recording_engine.ocx"));
    EXPECT_EQ(byBareName.get(), byPath.get()) << "no system search path holds the test programs' folder";
}

TEST(LoadLibrary, BareNamesNotBesideTheProgramFollowTheSystemSearch) {
    const Module libc(LoadLibraryA("libc.so.6"));
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(GetProcAddress(libc.get(), "getpid"), nullptr);
}

TEST(LoadLibrary, AnswersNoneForWhatDoesNotLoad) {
    const std::string notAModule = std::string(DOZ_TEST_FIXTURES) + "/fixture_common.py";
    for (const char* name :
         {static_cast<const char*>(nullptr), "", "no-such-module.ocx", "/nonexistent/engine.ocx", notAModule.c_str()}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(name), nullptr) << (name ? name : "(null)");
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
    // A null module is refused both when freeing and when looking up an entry.
    EXPECT_FALSE(FreeLibrary(nullptr));
    EXPECT_EQ(GetProcAddress(nullptr, "getpid"), nullptr);
}

TEST(GetProcAddress, MainProgramTokenReachesWhatTheProgramLoaded) {
    EXPECT_NE(GetProcAddress(GetModuleHandleA(nullptr), "getpid"), nullptr);
    // GetModuleHandleA(nullptr) stands for the program itself; its entries include what the
    // program loaded, such as getpid, and freeing it reports success.
    EXPECT_TRUE(FreeLibrary(GetModuleHandleA(nullptr))) << "the program itself is never unloaded";
}

}  // namespace
