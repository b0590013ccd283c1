// A module's compiled resource tables: finding them through the module handle, and the
// lookups by id or name that LoadStringA and the user-interface calls use.
#include "bsplatform/resources.h"

#include <cstdlib>
#include <cstring>

#include "bsplatform/kernel.h"

namespace {

// Win32 resource names: MAKEINTRESOURCE(id), "#123", or a text compared without case.
bool NameToId(LPCSTR name, WORD &id) {
  if (IS_INTRESOURCE(name)) {
    id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    return true;
  }
  if (name[0] != '#' || !name[1]) return false;
  unsigned long v = 0;
  for (const char *p = name + 1; *p; ++p) {
    if (*p < '0' || *p > '9' || v > 0xFFFF) return false;
    v = v * 10 + static_cast<unsigned long>(*p - '0');
  }
  if (v > 0xFFFF) return false;
  id = static_cast<WORD>(v);
  return true;
}

const void *Find(HMODULE module, LPCSTR name, const BsNamedResource *BsResourceTable::*entries,
                 DWORD BsResourceTable::*count) {
  const BsResourceTable *table = BsResourcesOf(module);
  if (!table) return nullptr;
  if (!name) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (table->*count == 0) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  const void *found = BsTableFind(table->*entries, table->*count, name);
  if (!found) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return found;
}

}  // namespace

const BsResourceTable *BsResourcesOf(HMODULE module) {
  void *symbol = bsplatform::FindModuleSymbol(module, BS_RESOURCE_ENTRY_POINT);
  if (!symbol) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const BsResourceTable *table = reinterpret_cast<BsModuleResourcesProc>(symbol)();
  if (!table || table->version != BS_RESOURCE_TABLE_VERSION) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return table;
}

const BsStringResource *BsTableString(const BsResourceTable *table, UINT id) {
  if (!table || id > 0xFFFF) return nullptr;
  DWORD lo = 0, hi = table->stringCount;
  while (lo < hi) {
    DWORD mid = lo + (hi - lo) / 2;
    WORD at = table->strings[mid].id;
    if (at == id) return &table->strings[mid];
    if (at < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

const void *BsTableFind(const BsNamedResource *entries, DWORD count, LPCSTR name) {
  if (!entries || !name) return nullptr;
  WORD id = 0;
  if (NameToId(name, id)) {
    for (DWORD i = 0; i < count; ++i)
      if (!entries[i].name && entries[i].id == id) return entries[i].data;
    return nullptr;
  }
  for (DWORD i = 0; i < count; ++i)
    if (entries[i].name && bsplatform::EqualNoCase(entries[i].name, name)) return entries[i].data;
  return nullptr;
}

const BsStringResource *BsFindString(HMODULE module, UINT id) {
  const BsResourceTable *table = BsResourcesOf(module);
  if (!table) return nullptr;
  const BsStringResource *s = BsTableString(table, id);
  if (!s) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return s;
}

const BsDialogTemplate *BsFindDialog(HMODULE module, LPCSTR name) {
  return static_cast<const BsDialogTemplate *>(
      Find(module, name, &BsResourceTable::dialogs, &BsResourceTable::dialogCount));
}

const BsMenuTemplate *BsFindMenu(HMODULE module, LPCSTR name) {
  return static_cast<const BsMenuTemplate *>(Find(module, name, &BsResourceTable::menus, &BsResourceTable::menuCount));
}

const BsIconGroup *BsFindIconGroup(HMODULE module, LPCSTR name) {
  return static_cast<const BsIconGroup *>(
      Find(module, name, &BsResourceTable::iconGroups, &BsResourceTable::iconGroupCount));
}

const BsBitmap *BsFindBitmap(HMODULE module, LPCSTR name) {
  return static_cast<const BsBitmap *>(Find(module, name, &BsResourceTable::bitmaps, &BsResourceTable::bitmapCount));
}

const BsIconGroup *BsIconGroupAt(HMODULE module, UINT index) {
  const BsResourceTable *table = BsResourcesOf(module);
  if (!table) return nullptr;
  if (index >= table->iconGroupCount) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return static_cast<const BsIconGroup *>(table->iconGroups[index].data);
}

// Win32 LoadStringA: copies at most cchBufferMax - 1 bytes and a NUL and returns the
// number copied. A text is cut at a whole UTF-8 character, as the ANSI conversion of a
// Win32 string never splits a character. 0 for a missing id (ERROR_RESOURCE_NAME_NOT_FOUND)
// and for an empty entry; the read-only-pointer form (cchBufferMax 0) belongs to the wide
// call only, so here it is ERROR_INVALID_PARAMETER.
int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const BsStringResource *s = BsFindString(hInstance, uID);
  if (!s) {
    *lpBuffer = 0;
    return 0;
  }
  size_t n = s->length;
  size_t room = static_cast<size_t>(cchBufferMax) - 1;
  if (n > room) {
    n = room;
    // Step back over UTF-8 continuation bytes so that no character is split.
    while (n > 0 && (static_cast<unsigned char>(s->text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(lpBuffer, s->text, n);
  lpBuffer[n] = 0;
  return static_cast<int>(n);
}
