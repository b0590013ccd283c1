// The picture desk as the program installs it: it owns the answers desk that answers after
// each picture is drawn, and makes the pictures' folder.
#include "host/drawn.h"

#include <stdio.h>

#include "bsplatform/desk.h"

namespace host {
namespace {

// Kept as a base, not a member, because bases are built in the order listed: the answers desk
// exists before PictureDesk is handed a reference to it, and outlives it on destruction.
struct AnswersHolder {
  explicit AnswersHolder(std::unique_ptr<bsplatform::Desk> d) : answers(std::move(d)) {}
  std::unique_ptr<bsplatform::Desk> answers;
};

class OwningPictureDesk : private AnswersHolder, public bsplatform::PictureDesk {
 public:
  // The qualified name reads the base's pointer; the parameter is already moved from and null
  // here. The desk passed in must not be null.
  OwningPictureDesk(const std::string &folder, std::unique_ptr<bsplatform::Desk> answers)
      : AnswersHolder(std::move(answers)), PictureDesk(folder, *AnswersHolder::answers) {}
  // Errors collected while drawing are printed only when the holder lets the desk go.
  ~OwningPictureDesk() override {
    for (const std::string &e : Errors()) fprintf(stderr, "bundlescope: picture desk: %s\n", e.c_str());
  }
  const bsplatform::Desk *Behind() const { return AnswersHolder::answers.get(); }
};

}  // namespace

bool MakePictureDesk(const std::string &folder, std::unique_ptr<bsplatform::Desk> answers,
                     std::unique_ptr<bsplatform::Desk> &holder) {
  if (folder.empty()) {
    fputs("bundlescope: --desk picture needs the folder for the pictures\n", stderr);
    return false;
  }
  const std::string given = ArgumentPath(folder);
  DWORD attributes = GetFileAttributesA(given.c_str());
  // CreateDirectoryA makes the last level only, so a missing parent ends here.
  if (attributes == INVALID_FILE_ATTRIBUTES && !CreateDirectoryA(given.c_str(), nullptr)) {
    fprintf(stderr, "bundlescope: %s: the folder for the pictures cannot be made (error %lu)\n", folder.c_str(),
            static_cast<unsigned long>(GetLastError()));
    return false;
  }
  // `attributes` predates the creation, so a folder just made skips this test.
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    fprintf(stderr, "bundlescope: %s: not a folder\n", folder.c_str());
    return false;
  }
  holder = std::make_unique<OwningPictureDesk>(folder, std::move(answers));
  return true;
}

// Any other desk, or null, comes back unchanged.
const bsplatform::Desk *PictureDeskAnswers(const bsplatform::Desk *desk) {
  if (const auto *p = dynamic_cast<const OwningPictureDesk *>(desk)) return p->Behind();
  return desk;
}

}  // namespace host
