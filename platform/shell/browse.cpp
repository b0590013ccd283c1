// SHBrowseForFolderA: a modal "Browse for Folder" dialog handed to the desk, where the
// folder is chosen by typing its path into the dialog's edit box, with the Win32
// callback messages (BFFM_INITIALIZED, BFFM_SETSELECTION, BFFM_SETSTATUSTEXT,
// BFFM_ENABLEOK, BFFM_VALIDATEFAILED).
#include "platform/shell/shellint.h"

#include <cstring>

#include "bsplatform/kernel.h"
#include "platform/shell/dlgtemplate.h"

namespace bsshell {
namespace {

// Runs one modal dialog whose whole state is a Browse on the stack of SHBrowseForFolderA. Its
// address travels as the dialog's init parameter to BrowseProc, which keeps it in DWLP_USER for
// later messages. OK passes the typed text to Resolve, and only a text that yields an item list
// ends the dialog with IDOK. The list then moves through Browse::result to the caller, who owns
// it.
const WORD kIdTitle = 0x3742;
const WORD kIdStatus = 0x3743;
const WORD kIdEdit = 0x3744;

struct Browse {
  BROWSEINFOA *bi;
  std::string rootPath;  // "" for the desktop
  // Stays empty unless OK was accepted, and owns the list until SHBrowseForFolderA releases it.
  IdList result;
};

std::string ItemText(HWND hwnd, int id) {
  char buf[MAX_PATH * 2];
  GetDlgItemTextA(hwnd, id, buf, sizeof buf);
  return buf;
}

// The chosen list, or none with the reason for the person in `why`.
LPITEMIDLIST Resolve(Browse &b, const std::string &typed, std::string &why) {
  // A null root and a list holding only its terminator both mean the desktop, which contains
  // everything.
  bool emptyRoot = !b.bi->pidlRoot || !b.bi->pidlRoot->mkid.cb;
  if (typed.empty()) {
    if (b.bi->pidlRoot) return ILClone(b.bi->pidlRoot);
    // A lone zero-size terminator is the desktop's list. It is task memory, like the other lists
    // the caller receives.
    LPITEMIDLIST desktop = static_cast<LPITEMIDLIST>(CoTaskMemAlloc(sizeof(USHORT)));
    if (desktop) desktop->mkid.cb = 0;
    return desktop;
  }
  std::string path = typed;
  // A path without a drive is taken inside the root.
  bool absolute = typed.size() >= 2 && (typed[1] == ':' || (typed[0] == '\\' && typed[1] == '\\'));
  // With root "C:\Data", "sub" becomes "C:\Data\sub"; a root such as "C:\" already ends in a
  // backslash and gets no second one.
  if (!absolute && !b.rootPath.empty()) path = b.rootPath + (b.rootPath.back() == '\\' ? "" : "\\") + typed;
  std::string full;
  if (!bsplatform::FullWin32Path(path, full)) {
    why = "The folder '" + typed + "' does not exist.";
    return nullptr;
  }
  if (!b.rootPath.empty() && !emptyRoot) {
    std::string root = b.rootPath;
    // The closing backslash makes the prefix end at a whole name, so root "C:\Data" does not admit
    // "C:\Database". The second comparison below admits the root itself, which has no such
    // backslash.
    if (root.back() != '\\') root += '\\';
    if (!bsplatform::EqualNoCase(full.substr(0, root.size()), root) && !bsplatform::EqualNoCase(full + "\\", root)) {
      why = "The folder '" + typed + "' is not inside '" + b.rootPath + "'.";
      return nullptr;
    }
  }
  DWORD attrs = GetFileAttributesA(full.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    why = "The folder '" + typed + "' does not exist.";
    return nullptr;
  }
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) && !(b.bi->ulFlags & BIF_BROWSEINCLUDEFILES)) {
    why = "'" + typed + "' is a file. Please choose a folder.";
    return nullptr;
  }
  LPITEMIDLIST pidl = ILCreateFromPathA(full.c_str());
  if (!pidl) why = "The folder '" + typed + "' cannot be opened.";
  return pidl;
}

INT_PTR CALLBACK BrowseProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto *b = reinterpret_cast<Browse *>(GetWindowLongPtrA(hwnd, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      // Stored before the callback runs, since the callback may send messages back to this window
      // and WM_COMMAND is ignored without the pointer.
      SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
      b = reinterpret_cast<Browse *>(lParam);
      if (b->bi->lpfn) b->bi->lpfn(hwnd, BFFM_INITIALIZED, 0, b->bi->lParam);
      return TRUE;
    case BFFM_SETSELECTIONA: {
      std::string path;
      // A nonzero wParam means lParam is a path text, zero means it is an item list. A null text
      // or a list without a file-system path empties the edit box.
      if (wParam) {
        path = lParam ? reinterpret_cast<const char *>(lParam) : "";
      } else {
        char buf[MAX_PATH];
        if (SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), buf)) path = buf;
      }
      SetDlgItemTextA(hwnd, kIdEdit, path.c_str());
      return TRUE;
    }
    case BFFM_SETSTATUSTEXTA:
      SetDlgItemTextA(hwnd, kIdStatus, reinterpret_cast<const char *>(lParam));
      return TRUE;
    case BFFM_ENABLEOK:
      EnableWindow(GetDlgItem(hwnd, IDOK), lParam != 0);
      return TRUE;
    case WM_COMMAND:
      if (!b) return FALSE;
      if (LOWORD(wParam) == IDOK) {
        std::string typed = ItemText(hwnd, kIdEdit), why;
        IdList chosen(Resolve(*b, typed, why));
        if (!chosen) {
          if ((b->bi->ulFlags & BIF_VALIDATE) && b->bi->lpfn) {
            // The callback replaces the message box here. Zero closes the dialog as cancelled;
            // another value leaves it open for a new try.
            if (b->bi->lpfn(hwnd, BFFM_VALIDATEFAILEDA, (LPARAM)typed.c_str(), b->bi->lParam) == 0)
              EndDialog(hwnd, IDCANCEL);
          } else {
            MessageBoxA(hwnd, why.c_str(), "Browse for Folder", MB_OK | MB_ICONERROR);
          }
          return TRUE;
        }
        b->result = std::move(chosen);
        EndDialog(hwnd, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(hwnd, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace
}  // namespace bsshell

using namespace bsshell;

SHSTDAPI_(LPITEMIDLIST) SHBrowseForFolderA(LPBROWSEINFOA lpbi) {
  if (!lpbi) return nullptr;
  try {
    Browse b{lpbi, {}, {}};
    char root[MAX_PATH];
    // A root without a file-system path leaves rootPath empty, so Resolve neither prefixes typed
    // text nor checks that it lies inside.
    if (lpbi->pidlRoot && lpbi->pidlRoot->mkid.cb && SHGetPathFromIDListA(lpbi->pidlRoot, root)) b.rootPath = root;
    DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 227, 90, "Browse for Folder");
    t.Add(SS_LEFT, 7, 7, 213, 20, kIdTitle, 0x0082, lpbi->lpszTitle ? lpbi->lpszTitle : "");
    short y = 30;
    if (lpbi->ulFlags & BIF_STATUSTEXT) {
      t.Add(SS_LEFT, 7, y, 213, 10, kIdStatus, 0x0082, "");
      // Moves the folder row from 30 to 42 to clear the status line; at 13 units high it ends at
      // 55, above the buttons at 69.
      y += 12;
    }
    t.Add(SS_LEFT, 7, (short)(y + 2), 30, 10, (WORD)-1, 0x0082, "Folder:");
    t.Add(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, y, 180, 13, kIdEdit, 0x0081, "");
    t.Add(BS_DEFPUSHBUTTON | WS_TABSTOP, 116, 69, 50, 14, IDOK, 0x0080, "OK");
    t.Add(BS_PUSHBUTTON | WS_TABSTOP, 170, 69, 50, 14, IDCANCEL, 0x0080, "Cancel");
    INT_PTR rc = DialogBoxIndirectParamA(nullptr, t.get(), lpbi->hwndOwner, BrowseProc, reinterpret_cast<LPARAM>(&b));
    // Cancelling or failing to create the dialog leaves the caller's display name and image index
    // untouched.
    if (rc != IDOK || !b.result) return nullptr;
    if (lpbi->pszDisplayName) {
      char path[MAX_PATH];
      std::string name;
      if (SHGetPathFromIDListA(b.result.get(), path)) {
        std::string p = path;
        size_t slash = p.find_last_of('\\');
        // "C:\" gives "Local Disk (C:)", while "C:\Data\Docs" gives "Docs".
        name = p.size() <= 3 ? "Local Disk (" + p.substr(0, 2) + ")" : p.substr(slash + 1);
      } else {
        name = "Desktop";
      }
      // The caller's buffer must hold MAX_PATH bytes, the last kept for the NUL.
      size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
      std::memcpy(lpbi->pszDisplayName, name.data(), n);
      lpbi->pszDisplayName[n] = 0;
    }
    lpbi->iImage = 3;  // the closed folder of the system icon list
    return b.result.release();
  } catch (const std::bad_alloc &) {
    // To the caller, running out of memory looks the same as a cancelled dialog.
    return nullptr;
  }
}
