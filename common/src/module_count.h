// module_count.h - the library's module object count.
//
// Raised by every session constructed and by DllAddRef, lowered (never below
// zero) by DllRelease and the destruction of a ready session. Plain integer,
// no lock: the host drives it from one thread. Each answers the count after
// the step.
#pragma once

#include <doz_ariv32.h>

DWORD ModuleObjectAddRef();
DWORD ModuleObjectRelease();
