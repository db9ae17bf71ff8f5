// module_count.h - the library's module object count.
//
// Raised by every session constructed and by DllAddRef, lowered (never below
// zero) by DllRelease and the destruction of a ready session. Sessions may
// be made and destroyed on several threads at once, so each step is atomic
// and answers the count right after it.
#pragma once

#include <doz_ariv32.h>

DWORD ModuleObjectAddRef();
DWORD ModuleObjectRelease();
