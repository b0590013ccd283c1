// A readable picture of an entry list for assertions: "folder|name" of every identifier in
// list order, with "/" after folders and "*" after implied ones.
#pragma once

#include <string>
#include <vector>

#include "archive/enumarchive.h"
#include "archive/itemid.h"

namespace bstest {

inline std::vector<std::string> Describe(CEnumArchive *pList) {
  std::vector<std::string> out;
  for (LONG i = 0; i < pList->GetCount(); ++i) {
    LPCARCHIVEITEMID pItem = pList->GetItem(i);
    std::string s = std::string(ItemFolder(pItem)) + "|" + ItemName(pItem);
    if (IsFolderItem(pItem)) s += "/";
    if (pItem->wIndex == 0xFFFF) s += "*";
    out.push_back(s);
  }
  return out;
}

}  // namespace bstest
