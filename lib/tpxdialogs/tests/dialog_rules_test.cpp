// Rules of the dialogs that need no server: the automatic profile name and the texts of a
// refused password change, with the applet module's texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "tpxdialogs/tpx_dialogs.h"
#include "win32/module.h"

namespace {

class DialogRules : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    applet_ = LoadLibraryA("TpxCfg.cpl");
    ASSERT_NE(applet_, nullptr);
    previous_ = AfxGetResourceHandle();
    AfxSetResourceHandle(applet_);
  }
  void TearDown() override {
    AfxSetResourceHandle(previous_);
    if (applet_) FreeLibrary(applet_);
    RootTest::TearDown();
  }
  HMODULE applet_ = nullptr;
  HINSTANCE previous_ = nullptr;
};

TEST_F(DialogRules, AutomaticProfileName) {
  struct Case {
    const char16_t* user;
    bool windows;
    const char16_t* name;
  } cases[] = {
      {u"JSmith", false, u"Jsmith on S1"},  // first letter as typed, the rest in lower case
      {u"jSMITH", false, u"jsmith on S1"},
      {u"", true, u"My Windows Account on S1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CDlgProfile::AutomaticName(c.user, c.windows, u"S1"), CString(c.name)) << CStringA(c.user).GetString();
}

TEST_F(DialogRules, RefusedPasswordChangeTexts) {
  struct Case {
    std::uint32_t bits;
    std::vector<UINT> texts;
  } cases[] = {
      {0x02 | 0x10, {2212, 2208}},           // too short, no digits: in the table's order
      {0x0200 | 0x0400, {2203}},             // both mismatch bits give the text once
      {0x0040 | 0x0100 | 0x1000, {2202, 2200, 2206}},
      {0x0001, {2205}},                      // no known reason
      {0, {2205}},
  };
  for (const Case& c : cases) EXPECT_EQ(CDlgPassword::RefusalTexts(c.bits), c.texts) << c.bits;
  EXPECT_EQ(tpxdlg::Text(2212), CString(u"The password is too short."));
}

}  // namespace
