// The member context menu: its items in a fixed table, the default item, help texts, and
// the commands, each handed to the data object of the selection, the destination dialog,
// the launching of members or the properties page.
#include "commands/itemcontextmenu.h"

#include <ole2.h>
#include <shellapi.h>
#include <stddef.h>
#include <string.h>

#include <new>

#include "archive/itemid.h"
#include "archive/shellext.h"
#include "commands/destinationdialog.h"
#include "commands/lastitem.h"
#include "commands/launch.h"
#include "commands/propertiespage.h"
#include "common/bsstring.h"
#include "common/comptr.h"
#include "common/globals.h"
#include "resources/resource.h"
#include "transfer/dataobject.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// One interface table, then m_cRef, then the documented fields.
template <>
struct CLayoutCheck<CArchiveItemContextMenu> {
  // The count must follow directly after a single interface table pointer, at offset 8 in a 64-bit
  // build or 4 in a 32-bit one. A second interface base would move it and stop the build here.
  static_assert(offsetof(CArchiveItemContextMenu, m_cRef) == sizeof(void *));
  static_assert(FieldsInOrder({offsetof(CArchiveItemContextMenu, m_cRef),
                               offsetof(CArchiveItemContextMenu, m_pShellExt),
                               offsetof(CArchiveItemContextMenu, m_pDataObject)}));
};
#pragma GCC diagnostic pop

namespace {

// One entry of the menu: its text, its command offset and help text (none for a separator).
struct MenuEntry {
  UINT idText;  // 0 for a separator
  UINT idOffset;
  UINT idHelp;
};

// The entries with text must stay in the order of their ITEMMENU_ offsets: QueryContextMenu
// numbers them by counting, and InvokeCommand reads the distance from the first id as the offset.
// Separators take no number, so Copy, the third entry with text, gets idCmdFirst + 2.
const MenuEntry kMenuEntries[] = {
    {IDS_MENU_OPEN, ITEMMENU_OPEN, IDS_HELP_OPEN},
    {IDS_MENU_EXPLORE, ITEMMENU_EXPLORE, IDS_HELP_EXPLORE},
    {0, 0, 0},
    {IDS_MENU_COPY, ITEMMENU_COPY, IDS_HELP_COPY},
    {0, 0, 0},
    {IDS_MENU_EXTRACTTOPATH, ITEMMENU_EXTRACTTOPATH, IDS_HELP_EXTRACT},
    {IDS_MENU_SCAN, ITEMMENU_SCAN, IDS_HELP_SCAN},
    {0, 0, 0},
    {IDS_MENU_DELETE, ITEMMENU_DELETE, IDS_HELP_DELETE},
    {0, 0, 0},
    {IDS_MENU_PROPERTIES, ITEMMENU_PROPERTIES, IDS_HELP_PROPERTIES},
};

// Help text ids by command offset.
const UINT kHelpTexts[ITEMMENU_COMMANDS] = {IDS_HELP_OPEN,    IDS_HELP_EXPLORE, IDS_HELP_COPY,      IDS_HELP_EXTRACT,
                                           IDS_HELP_SCAN,    IDS_HELP_DELETE,  IDS_HELP_PROPERTIES};

// Menu texts are loaded into buffers of this size.
const int kMenuTextSize = 64;

// Verbs the menu accepts by name, and the offsets they stand for.
struct MenuVerb {
  LPCSTR pszVerb;
  UINT idOffset;
};
// Compared without regard to case; a name not listed here is refused by InvokeCommand.
const MenuVerb kMenuVerbs[] = {
    {"delete", ITEMMENU_DELETE},
    {"copy", ITEMMENU_COPY},
    {"properties", ITEMMENU_PROPERTIES},
};

}  // namespace

CArchiveItemContextMenu::CArchiveItemContextMenu()
    : m_pShellExt(nullptr), m_pDataObject(nullptr), m_pidlFolder(nullptr), m_hwndOwner(nullptr) {}

CArchiveItemContextMenu::~CArchiveItemContextMenu() {
  // Gives back the references taken in Init. The folder's item list is not owned and is not freed.
  if (m_pShellExt) m_pShellExt->Release();
  if (m_pDataObject) static_cast<IDataObject *>(m_pDataObject)->Release();
}

STDMETHODIMP CArchiveItemContextMenu::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  // Other interfaces, IContextMenu2 and IContextMenu3 among them, are refused with the output
  // already set to null.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IContextMenu)) {
    *ppv = static_cast<IContextMenu *>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT CArchiveItemContextMenu::Init(LPCITEMIDLIST pidlFolder, HWND hwndOwner, UINT cidl, LPCITEMIDLIST *apidl,
                                      CShellExt *pShellExt) {
  if (!pShellExt) return E_INVALIDARG;
  // Kept as the caller's pointer, without a copy.
  m_pidlFolder = pidlFolder;
  m_hwndOwner = hwndOwner;
  if (m_pShellExt) m_pShellExt->Release();
  m_pShellExt = pShellExt;
  m_pShellExt->AddRef();

  CComPtr<IDataObject> pDataObject;
  // The selection is kept as a data object, not as item lists; the commands ask it for item 0 or
  // let it work on the whole selection.
  HRESULT hr = m_pShellExt->AsShellFolder()->GetUIObjectOf(hwndOwner, cidl, apidl, IID_IDataObject, nullptr,
                                                           pDataObject.OutVoid());
  // After a failed first Init m_pDataObject is still null, so InvokeCommand refuses to run and
  // QueryContextMenu treats the selection as no folder.
  if (FAILED(hr)) return hr;
  if (!pDataObject) return E_FAIL;
  // A repeated Init drops the former object first. The new one's reference passes from the smart
  // pointer to the member through Detach, and the destructor releases it.
  if (m_pDataObject) static_cast<IDataObject *>(m_pDataObject)->Release();
  // The folder's data objects are all of this one class.
  m_pDataObject = static_cast<CArchiveItemDataObject *>(pDataObject.Detach());
  return hr;
}

STDMETHODIMP CArchiveItemContextMenu::QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                                       UINT uFlags) {
  (void)idCmdLast;
  UINT uPosition = indexMenu;
  UINT idNext = idCmdFirst;
  UINT idExplore = 0;
  BOOL fExploreInserted = FALSE;
  for (const MenuEntry &entry : kMenuEntries) {
    if (entry.idText == 0) {
      InsertMenuA(hmenu, uPosition++, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
      continue;
    }
    CHAR szText[kMenuTextSize];
    if (LoadStringA(g_hInstance, entry.idText, szText, sizeof(szText)) == 0) continue;
    InsertMenuA(hmenu, uPosition++, MF_BYPOSITION | MF_STRING, idNext, szText);
    if (entry.idOffset == ITEMMENU_EXPLORE) {
      idExplore = idNext;
      fExploreInserted = TRUE;
    }
    idNext++;
  }

  // The first selected item decides about Explore and the default item.
  BOOL fFolder = FALSE;
  CIdList pidlFirst;
  // If the first item cannot be read, fFolder stays FALSE and the menu is the one for a file.
  if (m_pDataObject && SUCCEEDED(m_pDataObject->GetItemIDList(0, pidlFirst.Out())) && pidlFirst) {
    fFolder = IsFolderItem(LastItemOf(pidlFirst.Get()));
  }
  // Explore is inserted and then removed, not skipped in the loop, so that the entries after it
  // keep their numbers: with idCmdFirst 100, Copy is 102 for files and folders alike.
  if (!fFolder && fExploreInserted) DeleteMenu(hmenu, idExplore, MF_BYCOMMAND);
  // With idCmdFirst 100 this is 101 for a folder in an Explorer-style window, otherwise 100. Open
  // must be the fallback because Explore has been deleted for a file. The FALSE below makes
  // SetMenuDefaultItem take a command id, not a position.
  UINT idDefault = (uFlags & CMF_EXPLORE) && fFolder ? idCmdFirst + ITEMMENU_EXPLORE : idCmdFirst + ITEMMENU_OPEN;
  SetMenuDefaultItem(hmenu, idDefault, FALSE);
  // The shell expects the highest offset used plus one in the code part. With all texts loaded the
  // ids run from 100 to 106 and the result is 107 - 100 = 7; removing Explore does not lower it.
  return MAKE_HRESULT(SEVERITY_SUCCESS, 0, static_cast<USHORT>(idNext - idCmdFirst));
}

STDMETHODIMP CArchiveItemContextMenu::GetCommandString(UINT_PTR idCmd, UINT uType, UINT *pReserved, CHAR *pszName,
                                                       UINT cchMax) {
  (void)pReserved;
  switch (uType) {
    case GCS_VERBA:
      return E_FAIL;  // the menu names no verbs of its own
    case GCS_HELPTEXTA: {
      if (!pszName || cchMax == 0) return E_INVALIDARG;
      String strHelp;
      // An offset beyond the table loads no text, and the call still succeeds.
      if (idCmd < ITEMMENU_COMMANDS) strHelp.LoadString(g_hInstance, kHelpTexts[idCmd]);
      // Cuts the text to cchMax - 1 characters and ends it with a NUL, which is why a size of 0 is
      // refused above.
      lstrcpynA(pszName, strHelp, static_cast<int>(cchMax));
      return S_OK;
    }
    // The Unicode forms and the validation queries end here too.
    default:
      return E_INVALIDARG;
  }
}

STDMETHODIMP CArchiveItemContextMenu::InvokeCommand(CMINVOKECOMMANDINFO *pici) {
  if (!pici || !m_pDataObject || !m_pShellExt) return E_INVALIDARG;
  // lpVerb holds either a pointer to a verb name or, when its upper part is zero, the command
  // offset in the low word.
  if (!IS_INTRESOURCE(pici->lpVerb)) {
    for (const MenuVerb &verb : kMenuVerbs) {
      if (lstrcmpiA(pici->lpVerb, verb.pszVerb) == 0) return RunCommand(verb.idOffset, pici->hwnd);
    }
    return E_INVALIDARG;
  }
  UINT idOffset = LOWORD(reinterpret_cast<UINT_PTR>(pici->lpVerb));
  // Offsets count from 0, so ITEMMENU_COMMANDS itself is already out of range.
  if (idOffset >= ITEMMENU_COMMANDS) return E_FAIL;
  return RunCommand(idOffset, pici->hwnd);
}

// Both ways of naming a command meet here. The caller's window goes only to the scan and the
// deletion; opening a folder and the properties use the shell extension's owner window.
HRESULT CArchiveItemContextMenu::RunCommand(UINT idOffset, HWND hwndCommand) {
  switch (idOffset) {
    case ITEMMENU_OPEN:
    case ITEMMENU_EXPLORE:
      return OpenFirstItem(idOffset);
    case ITEMMENU_COPY:
      return CopyToClipboard();
    case ITEMMENU_EXTRACTTOPATH:
      return ExtractToPath();
    case ITEMMENU_SCAN:
      return m_pDataObject->ScanSelection(hwndCommand);
    case ITEMMENU_DELETE:
      return m_pDataObject->DeleteSelection(hwndCommand);
    case ITEMMENU_PROPERTIES:
      return ShowProperties();
  }
  return E_FAIL;
}

HRESULT CArchiveItemContextMenu::OpenFirstItem(UINT idOffset) {
  CIdList pidlFirst;
  // Without the item's list (no memory) nothing is opened.
  if (FAILED(m_pDataObject->GetItemIDList(0, pidlFirst.Out())) || !pidlFirst) return S_OK;
  LPCARCHIVEITEMID pItem = LastItemOf(pidlFirst.Get());
  // A file goes to OpenMember whichever offset was given; Open and Explore differ only for
  // folders.
  if (!IsFolderItem(pItem)) return OpenMember(m_pShellExt, pItem);

  // A folder level opens in a new shell window, browsed through this system.
  SHELLEXECUTEINFOA sei;
  memset(&sei, 0, sizeof(sei));
  sei.cbSize = sizeof(sei);
  // The item is named by its ID list, and the class name makes the shell take the verb from
  // "Folder" instead of looking up a file type.
  sei.fMask = SEE_MASK_IDLIST | SEE_MASK_CLASSNAME;
  sei.hwnd = m_pShellExt->OwnerWindow();
  sei.lpVerb = idOffset == ITEMMENU_EXPLORE ? "explore" : "open";
  sei.lpIDList = pidlFirst.Get();
  sei.lpClass = "Folder";
  sei.nShow = SW_SHOWNORMAL;
  return ShellExecuteExA(&sei) ? S_OK : E_FAIL;
}

HRESULT CArchiveItemContextMenu::CopyToClipboard() {
  // The clipboard takes its own reference, so the data object can outlive this menu, and its data
  // is asked for when something is pasted.
  return OleSetClipboard(static_cast<IDataObject *>(m_pDataObject));
}

HRESULT CArchiveItemContextMenu::ExtractToPath() {
  CHAR szDestination[MAX_PATH];
  BOOL fConfirm = FALSE, fRename = FALSE;
  HRESULT hr = ChooseDestination(szDestination, &fConfirm, &fRename);
  // Compared with S_OK, not tested with FAILED: a cancelled dialog gives S_FALSE, which counts as
  // success and would otherwise go on to the copy.
  if (hr != S_OK) return hr;

  // Every selected item lies in the same folder level: the first one's folder part.
  CIdList pidlFirst;
  hr = m_pDataObject->GetItemIDList(0, pidlFirst.Out());
  if (FAILED(hr)) return hr;
  CHAR szFolder[MAX_PATH];
  // Copied because the separators are changed in place, "docs/img/" becoming "docs\img\".
  // CopySelectionToFileSystem puts this text between the working directory and "*.*" and adds no
  // separator of its own.
  lstrcpynA(szFolder, ItemFolder(LastItemOf(pidlFirst.Get())), sizeof(szFolder));
  for (LPSTR p = szFolder; *p; p++)
    if (*p == '/') *p = '\\';
  return m_pDataObject->CopySelectionToFileSystem(szDestination, szFolder, fConfirm, fRename);
}

HRESULT CArchiveItemContextMenu::ShowProperties() {
  CIdList pidlFirst;
  HRESULT hr = m_pDataObject->GetItemIDList(0, pidlFirst.Out());
  if (FAILED(hr)) return hr;
  // Shows the first selected item only, however many are selected.
  return ShowMemberProperties(m_pShellExt->OwnerWindow(), m_pShellExt, LastItemOf(pidlFirst.Get()));
}
