// The folder's view as an explorer window holds it: made through CreateViewObject, shown
// with CreateViewWindow (which merges the folder's menu and fills the view), and the
// commands of the folder's own menu chosen from the window's menu bar.
#include "host/host.h"

#include <stdio.h>

#include "bsplatform/shell.h"

namespace host {

bool CreateFolderView(IShellFolder *folder, FolderView &out) {
  HRESULT hr = folder->CreateViewObject(nullptr, IID_IShellView, out.view.outVoid());
  if (FAILED(hr) || !out.view) {
    fprintf(stderr, "bundlescope: the folder gave no view (error %s)\n", HresultHex(hr).c_str());
    return false;
  }
  FOLDERSETTINGS settings = {FVM_DETAILS, 0};
  RECT rc = {0, 0, 800, 600};
  hr = out.view->CreateViewWindow(nullptr, &settings, nullptr, &rc, &out.hwnd);
  if (FAILED(hr)) {
    fprintf(stderr, "bundlescope: the folder view cannot be shown (error %s)\n", HresultHex(hr).c_str());
    return false;
  }
  return true;
}

int RunViewCommand(const std::string &archive, UINT idCommand) {
  Ref<IShellFolder> folder;
  if (!OpenArchiveFolder(archive, std::string(), folder)) return 1;
  FolderView fv;
  if (!CreateFolderView(folder.get(), fv)) return 1;
  if (!bsplatform::ShellViewChooseCommand(fv.view.get(), bsplatform::kShellViewFirstCommand + idCommand)) {
    fprintf(stderr, "bundlescope: the folder's menu has no command %u\n", idCommand);
    return 1;
  }
  return 0;
}

}  // namespace host
