// A fresh system root per test with the viewer's application key root
// ("Software\Vantorel AG\COM\"), and the control classes the viewer's dialogs use registered
// as the program does at start.
#pragma once

#include "afxcmn.h"
#include "testing/root_fixture.h"
#include "uicommon/registry_keys.h"
#include "win32/commctrl.h"

class FaxviewRootTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    SetAppRoot(kAppRootControls);
    InitCommonControls();
    AfxInitRichEdit2();
  }
  void TearDown() override {
    SetAppRoot(u"");
    RootTest::TearDown();
  }
};
