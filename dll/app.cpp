// app.cpp - the application object and the module object count.
#include "app.h"

namespace {

DWORD g_nModuleObjects = 0;
HMODULE g_hMainModule = nullptr;

}  // namespace

CKX32DLLApp::CKX32DLLApp() : CWinApp(nullptr) {
    g_hMainModule = GetModuleHandleA(nullptr);
}

HMODULE MainModuleHandle() {
    return g_hMainModule;
}

DWORD ModuleObjectAddRef() {
    return ++g_nModuleObjects;
}

DWORD ModuleObjectRelease() {
    if (g_nModuleObjects > 0) {
        --g_nModuleObjects;
    }
    return g_nModuleObjects;
}

// Constructed when the library is loaded.
CKX32DLLApp theApp;
