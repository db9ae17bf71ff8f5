// Session life: creation, defaults, reference counts, the module object
// count and the fatal release.
#include "session_probe.h"

#include "app.h"
#include "internet_session.h"
#include "vizi.h"

#include <doz_ariv32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

bool AllZero(const void* p, size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(SessionLifecycle, FreshSessionHasItsDefaults) {
    TErrorInfo record{};
    TQVIPIFInt* session = CreateQVIPIFInstance(&record);
    ASSERT_NE(session, nullptr);

    EXPECT_EQ(session->m_nRefCount, 1u);
    EXPECT_EQ(session->m_bFindAsGiven, 0);
    EXPECT_TRUE(AllZero(&session->m_WorkArea, sizeof(session->m_WorkArea)));
    EXPECT_EQ(session->m_pDirList, nullptr);
    EXPECT_STREQ(session->m_RemoteSystem, "");
    EXPECT_STREQ(session->m_UserName, "");
    EXPECT_STREQ(session->m_Password, "");
    EXPECT_EQ(session->m_nPort, 21u);
    EXPECT_EQ(session->m_bPassive, 0);
    EXPECT_STREQ(session->m_szLastMessage, "");
    EXPECT_NE(session->m_bReady, 0);
    EXPECT_EQ(session->m_bConnected, 0);
    EXPECT_EQ(session->m_pFTPFileFind, nullptr);
    EXPECT_EQ(session->m_pFTPDirFind, nullptr);
    EXPECT_EQ(session->m_pFTPGetDir, nullptr);
    EXPECT_EQ(session->m_pFTPFileSize, nullptr);
    EXPECT_EQ(session->m_pConnection, nullptr);
    EXPECT_NE(session->m_pInternetSession, nullptr);
    EXPECT_NE(session->m_pPattern, nullptr);
    EXPECT_EQ(session->m_pErrorInfo, &record);
    EXPECT_TRUE(AllZero(&record, sizeof(record)));

    EXPECT_TRUE(FreeQVIPIFInstance(session));
}

TEST(SessionLifecycle, InternetSessionCarriesOwnerAndRecord) {
    TErrorInfo record{};
    TQVIPIFInt* session = CreateQVIPIFInstance(&record);
    ASSERT_NE(session, nullptr);
    const StatusCallbackBlock& block = session->m_pInternetSession->m_Block;
    EXPECT_EQ(static_cast<TQVIPIFInt*>(block.pOwner), session);
    EXPECT_EQ(block.pErrorInfo, &record);
    EXPECT_EQ(block.pErrorInfoCopy, &record);
    EXPECT_EQ(block.pfnCallback, &SessionStatusCallback);
    EXPECT_EQ(session->m_pInternetSession->GetContext(), 1u);
    session->Release();
}

TEST(SessionLifecycle, NullRecordGivesAWorkingSession) {
    TQVIPIFInt* session = CreateQVIPIFInstance(nullptr);
    ASSERT_NE(session, nullptr);
    EXPECT_NE(session->m_bReady, 0);
    EXPECT_EQ(session->m_pErrorInfo, nullptr);
    EXPECT_EQ(session->m_pInternetSession->m_Block.pErrorInfo, nullptr);
    EXPECT_TRUE(session->FTPDisconnect());
    EXPECT_EQ(session->Release(), 0u);
}

TEST(SessionLifecycle, CreatingAndDestroyingMovesTheModuleCount) {
    const DWORD before = ModuleCount();
    TQVIPIFInt* first = CreateQVIPIFInstance(nullptr);
    TQVIPIFInt* second = CreateQVIPIFInstance(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ModuleCount(), before + 2);
    first->Release();
    EXPECT_EQ(ModuleCount(), before + 1);
    second->Release();
    EXPECT_EQ(ModuleCount(), before);
}

// A host may make and free sessions on several threads at once: no step of
// the count is lost.
TEST(SessionLifecycle, ModuleCountHoldsWhenThreadsMakeAndFreeSessionsAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kSessionsEach = 50;
    constexpr int kStepsEach = 2000;
    const DWORD before = ModuleCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kSessionsEach; ++i) {
                TQVIPIFInt* session = CreateQVIPIFInstance(nullptr);
                if (session != nullptr) session->Release();
            }
            for (int i = 0; i < kStepsEach; ++i) {
                DllAddRef();
                DllRelease();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(ModuleCount(), before);
}

TEST(SessionLifecycle, AddRefThenTwoReleasesDestroysOnTheSecond) {
    const DWORD before = ModuleCount();
    TQVIPIFInt* session = CreateQVIPIFInstance(nullptr);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->AddRef(), 2u);
    EXPECT_EQ(session->Release(), 1u);
    EXPECT_EQ(ModuleCount(), before + 1);  // still alive
    EXPECT_EQ(session->Release(), 0u);
    EXPECT_EQ(ModuleCount(), before);  // destroyed
}

TEST(SessionLifecycle, FreeOnASharedSessionLeavesItAlive) {
    TQVIPIFInt* session = CreateQVIPIFInstance(nullptr);
    ASSERT_NE(session, nullptr);
    session->AddRef();
    EXPECT_TRUE(FreeQVIPIFInstance(session));
    EXPECT_EQ(session->m_nRefCount, 1u);
    EXPECT_NE(session->m_bReady, 0);
    EXPECT_TRUE(FreeQVIPIFInstance(session));
}

TEST(SessionLifecycle, SessionThatIsNotReadyKeepsTheModuleCountOnDestruction) {
    // Only a ready session gives its count back; one whose socket start-up
    // failed keeps it, but still frees what it owns (the sanitizer build
    // reports a leak otherwise).
    const DWORD before = ModuleCount();
    TQVIPIFInt* session = CreateQVIPIFInstance(nullptr);
    ASSERT_NE(session, nullptr);
    session->m_bReady = FALSE;
    EXPECT_EQ(session->Release(), 0u);
    EXPECT_EQ(ModuleCount(), before + 1);
    DllRelease();
}

TEST(SessionLifecycleDeathTest, ReleaseBelowZeroShowsTheFatalBoxAndEndsTheProcess) {
    TQVIPIFInt* session = CreateQVIPIFInstance(nullptr);
    ASSERT_NE(session, nullptr);
    auto releaseAtZero = [session] {
        DozSetMessageBoxSink(
            [](HWND owner, const char* text, const char* caption, UINT style, void*) {
                std::fprintf(stderr, "box owner=%p caption=<%s> style=0x%x text=<%s>\n", static_cast<void*>(owner),
                             caption, style, text);
                return IDOK;
            },
            nullptr);
        session->m_nRefCount = 0;
        session->Release();
        std::fprintf(stderr, "Release returned\n");
        std::abort();
    };
    EXPECT_EXIT(releaseAtZero(), testing::ExitedWithCode(0),
                "box owner=\\(nil\\) caption=<ERROR> style=0x40010 "
                "text=<FATAL DECREMENT-ERROR IN TQVIP::Release\\( \\)>");
    session->Release();
}

TEST(SessionLifecycleDeathTest, FatalBoxGoesToStandardErrorWithoutASink) {
    TQVIPIFInt* session = CreateQVIPIFInstance(nullptr);
    ASSERT_NE(session, nullptr);
    auto releaseAtZero = [session] {
        DozSetMessageBoxSink(nullptr, nullptr);
        session->m_nRefCount = 0;
        session->Release();
        std::abort();
    };
    EXPECT_EXIT(releaseAtZero(), testing::ExitedWithCode(0), "FATAL DECREMENT-ERROR IN TQVIP::Release\\( \\)");
    session->Release();
}

TEST(ModuleCountDeathTest, FreshLoadCountsFromZeroAndNeverBelow) {
    // "threadsafe" runs the check in a newly started copy of this program,
    // which is a fresh load of the library code.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto freshLoad = [] {
        const DWORD afterAdd = DllAddRef();
        const DWORD afterFirstRelease = DllRelease();
        const DWORD afterSecondRelease = DllRelease();
        std::fprintf(stderr, "counts %u %u %u\n", afterAdd, afterFirstRelease, afterSecondRelease);
        std::exit(0);
    };
    EXPECT_EXIT(freshLoad(), testing::ExitedWithCode(0), "counts 1 0 0");
}

TEST(ApplicationObject, ExistsFromLoadAndKnowsTheMainModule) {
    CWinApp* app = AfxGetApp();
    ASSERT_NE(app, nullptr);
    EXPECT_NE(dynamic_cast<CKX32DLLApp*>(app), nullptr);
    EXPECT_EQ(MainModuleHandle(), GetModuleHandleA(nullptr));
}

TEST(ModuleCount, ReleaseAtZeroStaysZero) {
    // Take every holder's count down, then step across zero.
    const DWORD held = ModuleCount();
    while (DllRelease() > 0) {}
    EXPECT_EQ(DllRelease(), 0u);
    EXPECT_EQ(DllAddRef(), 1u);
    EXPECT_EQ(DllRelease(), 0u);
    for (DWORD i = 0; i < held; ++i) {
        DllAddRef();
    }
    EXPECT_EQ(ModuleCount(), held);
}

}  // namespace
