// app.h - the library's application object and its module object count.
#pragma once

#include <win/afx.h>

// The library's one application object, constructed when the library loads.
class CKX32DLLApp : public CWinApp {
public:
    CKX32DLLApp();
};

// The main module of the process, recorded when the library loaded.
HMODULE MainModuleHandle();

// The module object count: raised by every session constructed and by
// DllAddRef, lowered (never below zero) by DllRelease and the destruction of
// a ready session. Plain integer, no lock: the host drives it from one thread.
// Each answers the count after the step.
DWORD ModuleObjectAddRef();
DWORD ModuleObjectRelease();
