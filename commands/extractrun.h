// "Extract with dialog settings": one library call that extracts, freshens, updates or
// tests the members of an archive that match the extract dialog's file specification.
#pragma once

#include <windows.h>

#include "commands/extractdialog.h"

// Runs the request as the dialog left it: "*.*" when All Files is set, else the criteria.
// S_OK after the result message ("tested and found to be VALID" for Test Only, "extracted
// successfully" otherwise), E_FAIL when the library failed (its own message has reached
// the user) or when the criteria name no file specification at all.
HRESULT ExtractWithDialogSettings(EXTRACTREQUEST *pRequest);

// The file specification the run hands to the library for a request.
LPCSTR ExtractFileSpec(const EXTRACTREQUEST *pRequest);
