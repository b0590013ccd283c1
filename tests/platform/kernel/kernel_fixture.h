// A scratch folder for kernel tests, with its Win32 and POSIX names, removed afterwards.
#pragma once

#include "bsplatform/kernel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include "support/scratch.h"

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    posix_ = bstest::MakeScratchFolder("kernel");
    win_ = "C:" + posix_;
    for (char &c : win_)
      if (c == '/') c = '\\';
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(posix_, std::filesystem::perms::owner_all, ec);
    for (auto &e : std::filesystem::recursive_directory_iterator(posix_, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(posix_, ec);
  }
  // Win32 name of an entry in the scratch folder.
  std::string W(const std::string &rel) const { return win_ + "\\" + rel; }
  std::string P(const std::string &rel) const { return posix_ + "/" + rel; }
  void Touch(const std::string &rel, const std::string &content = "x") const {
    std::ofstream(P(rel), std::ios::binary) << content;
  }

  std::string posix_;
  std::string win_;
};
