// app.cpp - the application object.
#include "app.h"

namespace {

HMODULE g_hMainModule = nullptr;

}  // namespace

CKX32DLLApp::CKX32DLLApp() : CWinApp(nullptr) { g_hMainModule = GetModuleHandleA(nullptr); }

HMODULE MainModuleHandle() { return g_hMainModule; }

// Constructed when the library is loaded.
CKX32DLLApp theApp;
