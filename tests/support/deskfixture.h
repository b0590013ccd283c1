// A test fixture that installs a scripted desk for each test, reports the desk's errors
// as test failures and checks at the end that every expected window came.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bsplatform/desk.h"

class ScriptedDeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desk_.OnError([](const std::string &e) { ADD_FAILURE() << "desk: " << e; });
    previous_ = bsplatform::InstallDesk(&desk_);
  }
  void TearDown() override {
    EXPECT_TRUE(desk_.Finish());
    bsplatform::InstallDesk(previous_);
  }
  bsplatform::ScriptedDesk desk_;
  bsplatform::Desk *previous_ = nullptr;
};
