// Starting other programs on members: opening a member with the program of its type (or
// the default viewer), and running the virus scanner over an extracted selection.
#pragma once

#include <windows.h>

#include "archive/itemid.h"
#include "common/bsstring.h"

class CShellExt;

// Extracts the member into the folder's own working directory and opens it with the
// program associated with its type; without one, with the default viewer (or message
// 50/49 when it is switched off, 50/51 when it cannot be started). E_FAIL when the working
// directory cannot be made; S_OK otherwise, also when extraction or starting failed (the
// user has been told by whoever failed).
HRESULT OpenMember(CShellExt *pShellExt, LPCARCHIVEITEMID pItem);

// The path an opened member gets: the directory (ending with "\"), then the member's
// folder part and name, every "/" turned into "\". FALSE when it does not fit MAX_PATH.
BOOL BuildOpenTargetPath(LPCSTR pszDirectory, LPCARCHIVEITEMID pItem, LPSTR pszTarget);

// One argument for a command line under the Win32 splitting rules: the text as it is when
// it holds no blank, tab or quote; otherwise in quotation marks, with quotes and the
// backslashes before them escaped so the program receives exactly the text.
String QuoteArgument(LPCSTR pszText);

// The scanner's command line: scanner, a blank, options, a blank, directory. The options
// are the user's own text and go in as they are; the scanner and the directory are quoted
// when they hold a blank or a quote (the directory as QuoteArgument does it).
String BuildScannerCommandLine(LPCSTR pszScanner, LPCSTR pszOptions, LPCSTR pszDirectory);

// Starts the configured scanner (GlobalOptions) on pszDirectory, with that directory as
// its working directory and a console of its own, and waits until it has ended. S_OK after
// it ended, whatever its exit status; E_FAIL with message 55/82 when it cannot be started.
HRESULT RunVirusScanner(LPCSTR pszDirectory);
