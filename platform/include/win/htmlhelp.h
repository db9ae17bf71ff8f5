// htmlhelp.h - compiled help through the registered help engine.
#pragma once

#include <win/winbase.h>

// Commands the engine knows; every other command shows the help file itself.
constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
constexpr UINT HH_DISPLAY_TOC = 0x0001;
constexpr UINT HH_DISPLAY_INDEX = 0x0002;
constexpr UINT HH_HELP_CONTEXT = 0x000F;  // dwData: the topic's context number

// Hands the request to the help engine and answers the engine's handle, or
// null. The engine is found the first time it is needed and kept for the
// life of the process: the module named by the default value of
// HKEY_CLASSES_ROOT\CLSID\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\InprocServer32
// (winreg.h), else "hhctrl.ocx", and in it the entry point of ordinal 14.
// When neither gives one, this call and every later one answer null without
// looking again.
HWND HtmlHelpA(HWND hwndCaller, const char* pszFile, UINT uCommand, DWORD_PTR dwData);

namespace win {
// How often this process has looked for the help engine (at most once).
unsigned HtmlHelpEngineLookups();
}  // namespace win
