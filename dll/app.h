// app.h - the library's application object.
#pragma once

#include <win/afx.h>

// The library's one application object, constructed when the library loads.
class CKX32DLLApp : public CWinApp {
public:
    CKX32DLLApp();
};

// The main module of the process, recorded when the library loaded.
HMODULE MainModuleHandle();
