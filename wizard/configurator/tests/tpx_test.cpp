/*
 * Logs in through TpxLogin over a fake library and a fake directory, then compares the calls both
 * fakes recorded with the expected order. Connections for the same profile share one login, so
 * logout and cleanup come only when the last connection is released. The same connection object
 * also answers for the login record, the correlation database and the ACD collections. TearDown
 * expects no live Tpx object and no login share, so a test must let go of its interfaces first.
 */
#include <gtest/gtest.h>

#include <string>

#include "configurator/tpx.h"
#include "configurator_fakes.h"

namespace configurator {
namespace {

class TpxTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override {
    EXPECT_EQ(Tpx::LiveObjects(), 0);
    EXPECT_EQ(LoginSession::Shares(), 0);
    CoUninitialize();
  }
  // Logs in through a new login object, as a host does.
  HRESULT LoginAs(const char* profile, IqelObjects** out) {
    CComPtr<ITpxLogin> login;
    HRESULT hr = TpxLogin::CreateInstance(&login);
    if (FAILED(hr)) return hr;
    hr = login->Login(Bstr(profile), out);
    // The login object is gone before the caller uses the connection, so the tests cover a
    // connection that stands on its own.
    login.Release();
    return hr;
  }
  static std::string ServerOf(IqelObjects* objects) {
    CComPtr<ITpx> tpx;
    EXPECT_EQ(objects->QueryInterface(IID_ITpx, reinterpret_cast<void**>(&tpx)), S_OK);
    BSTR server = nullptr, user = nullptr;
    tpx->GetServerName(&server);
    tpx->GetUserName(&user);
    tpx.Release();
    // Copies both names into one text such as "SRV1/ann" before the BSTRs, which belong to the
    // caller of the getters, are freed.
    const std::string text = NarrowText(server) + "/" + NarrowText(user);
    SysFreeString(server);
    SysFreeString(user);
    return text;
  }

  FakeLibrary library;
  FakeDirectory directory;
  // Declared after the two fakes it refers to, so it is destroyed before them.
  UseFakes fakes{library, directory};
};

TEST_F(TpxTest, TheLastReleaseLogsOutThenCleansUpAndTwoObjectsShareOneLogin) {
  CComPtr<IqelObjects> first;
  ASSERT_EQ(LoginAs("Office", &first), S_OK);
  EXPECT_EQ(Tpx::LiveObjects(), 1);
  EXPECT_EQ(ServerOf(first), "SRV1/ann");

  CComPtr<IqelObjects> second;
  ASSERT_EQ(LoginAs("Office", &second), S_OK);
  EXPECT_NE(first, second);
  EXPECT_EQ(ServerOf(second), "SRV1/ann");  // the shared record, not an empty one
  // One startup, one login and one sync for two connections: the second LoginAs adds no call to
  // either fake.
  EXPECT_EQ(library.calls, (std::vector<std::string>{"startup", "login Office"}));
  EXPECT_EQ(directory.calls, (std::vector<std::string>{"sync SRV1"}));

  first.Release();
  EXPECT_EQ(library.calls.size(), 2u);  // the second object still works on the login
  second.Release();
  EXPECT_EQ(Tpx::LiveObjects(), 0);
  EXPECT_EQ(library.calls, (std::vector<std::string>{"startup", "login Office", "logout", "cleanup"}));
}

TEST_F(TpxTest, RefusedLoginsLeaveNothingBehind) {
  library.loginResult = false;
  IqelObjects* objects = nullptr;
  EXPECT_EQ(LoginAs("Office", &objects), E_FAIL);
  EXPECT_EQ(objects, nullptr);
  // The list below holds a single startup, login and cleanup for both attempts, so a null out
  // pointer is refused without reaching the library. No logout appears because no login succeeded.
  EXPECT_EQ(LoginAs("Office", nullptr), E_POINTER);
  EXPECT_EQ(library.calls, (std::vector<std::string>{"startup", "login Office", "cleanup"}));
}

TEST_F(TpxTest, AlternativeLoginCutsTheServerNameAndValidates) {
  CComPtr<ITpxLogin> login;
  ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
  CComPtr<IqelObjects> objects;
  // The 26 characters are cut to the first 15, and the cut name reaches both the library and the
  // login record.
  ASSERT_EQ(login->AlternativeLogin(Bstr("SERVER-NAME-LONGER-THAN-15"), Bstr("bob"), 5, Bstr("x"), &objects), S_OK);
  login.Release();
  EXPECT_EQ(ServerOf(objects), "SERVER-NAME-LON/bob");
  EXPECT_EQ(library.calls, (std::vector<std::string>{"startup", "validate SERVER-NAME-LON bob"}));
  objects.Release();
}

TEST_F(TpxTest, CorrelationDatabaseWorksOnTheLoggedInServer) {
  CComPtr<IqelObjects> objects;
  ASSERT_EQ(LoginAs("Office", &objects), S_OK);
  CComPtr<ICorrelationDatabase> db;
  ASSERT_EQ(objects->QueryInterface(IID_ICorrelationDatabase, reinterpret_cast<void**>(&db)), S_OK);
  // Drops the sync recorded at login, leaving only the write and its own sync to compare.
  directory.calls.clear();
  EXPECT_EQ(db->WriteEntry(Bstr("CFG"), Bstr("USER"), Bstr("u1"), Bstr("NAME"), Bstr("Ann")), S_OK);
  EXPECT_EQ(directory.calls, (std::vector<std::string>{"write SRV1/CFG USER u1 NAME Ann", "sync SRV1/CFG"}));
  db.Release();
  objects.Release();
}

TEST_F(TpxTest, LoopPlaybackFilesAreListedRelativeWithoutFolders) {
  // The first path differs from the others in letter case and still loses its folder; the two
  // entries ending in a slash are left out; the bare name passes unchanged.
  library.listing = {"/userdata/voice/loop/A.wav", "/userdata/Voice/Loop/sub/", "/userdata/Voice/Loop/", "B.wav"};
  CComPtr<IqelObjects> objects;
  ASSERT_EQ(LoginAs("Office", &objects), S_OK);
  CComPtr<IDynamicCollection> files;
  ASSERT_EQ(objects->GetACDLoopPlaybackFiles(&files), S_OK);
  EXPECT_EQ(CollectionTexts(files), (std::vector<std::string>{"A.wav", "B.wav"}));
  CComPtr<IDynamicCollection> again;
  ASSERT_EQ(objects->GetACDLoopPlaybackFiles(&again), S_OK);
  EXPECT_NE(files, again);  // a new collection on every call
  again.Release();
  files.Release();

  // The ACD collections are kept: the same object on every call, empty until the ACD objects come.
  CComPtr<IDynamicCollection> groups, groupsAgain;
  ASSERT_EQ(objects->GetACDGroups(&groups), S_OK);
  ASSERT_EQ(objects->GetACDGroups(&groupsAgain), S_OK);
  EXPECT_EQ(groups, groupsAgain);
  // Starts at -1 so that a get_Count that wrote nothing could not pass for an empty collection.
  long count = -1;
  groups->get_Count(&count);
  EXPECT_EQ(count, 0);
  groups.Release();
  groupsAgain.Release();
  objects.Release();
}

}  // namespace
}  // namespace configurator
