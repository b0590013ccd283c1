// dzip: the writing entry point.
//
// Checks the command record and runs the operation it names.
// Fields read: function, lpszZIPFile, lpszItemList, dwDeleteExact, recurseFlag, compFactor (0..9, anything
// else is refused), encryptFlag with lpszEncryptCode (not empty), the two progress
// callbacks with their contexts, lpMessageDisplay. Paths are always stored relative to the
// file specification's directory, the one form wPathStorage names (3); dwOption7C has no effect.
#include "engine/dynazip.h"

#include "engine/messages.h"
#include "engine/update.h"

extern "C" DZ_API int WINAPI dzip(LPZIPREQUEST req) {
  if (!req || req->structSize != DZ_ZIPREQUEST_SIZE || !req->lpszZIPFile || !req->lpszZIPFile[0])
    return DZ_ERR_PARAM;
  dz::WriteJob job;
  job.function = req->function;
  if (job.function != DZIP_ADD && job.function != DZIP_UPDATE && job.function != DZIP_FRESHEN &&
      job.function != DZIP_DELETE)
    return DZ_ERR_PARAM;
  if (!req->lpszItemList || !req->lpszItemList[0] || req->compFactor > 9) return DZ_ERR_PARAM;
  if (req->encryptFlag && (!req->lpszEncryptCode || !req->lpszEncryptCode[0])) return DZ_ERR_PARAM;
  job.archive = req->lpszZIPFile;
  job.itemList = req->lpszItemList;
  job.exactNames = job.function == DZIP_DELETE && req->dwDeleteExact == 1;
  job.recurse = req->recurseFlag != 0;
  job.level = static_cast<int>(req->compFactor);
  job.encrypt = req->encryptFlag != 0;
  if (job.encrypt) job.password = req->lpszEncryptCode;
  job.overall = req->lpOverallProgress;
  job.overallContext = req->pOverallContext;
  job.perFile = req->lpPerFileProgress;
  job.perFileContext = req->pPerFileContext;
  job.message = req->lpMessageDisplay;
  return dz::RunWriteJob(job);
}
