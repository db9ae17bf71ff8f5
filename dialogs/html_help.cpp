// html_help.cpp - the help launcher export.
#include <doz_ariv32.h>
#include <win/afx.h>
#include <win/htmlhelp.h>

extern "C" {

DOZ_API BYTE DoHtmlHelp(HWND hWnd, const char* pszFile, UINT uCommand, DWORD_PTR dwData) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    const BYTE bAsked = pszFile != nullptr ? TRUE : FALSE;
    // The engine's answer (its window, or none) is not the host's concern.
    if (bAsked) HtmlHelpA(hWnd, pszFile, uCommand, dwData);
    return bAsked;
}

}  // extern "C"
