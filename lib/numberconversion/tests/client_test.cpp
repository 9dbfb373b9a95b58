// Clients, their connect points and the history flags they mirror in "WriteLog".
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/client.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;
using Vo::RefHolder;

namespace {

// True when one of the lines that Take returns contains the text as a substring, so a check does
// not depend on what else the logger puts around the message.
bool LoggedLine(LogCapture& capture, const std::string& text) {
  for (const auto& line : capture.Take())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Builds a fresh client, which starts with its default connect point, then lets Update read an
// archive whose Client element has body as its children. What a test sees afterwards is therefore
// the starting state as changed by the file, not the file alone.
RefHolder<Client> ReadClient(const std::string& body) {
  auto client = RefHolder<Client>::Adopt(Client::CreateInstance(u"Fax"));
  client->Update(*nc_test::ReadXml("<?xml version=\"1.0\"?><ConfigArchive version=\"1.2\"><Client name=\"Fax\" value=\"\">" +
                                   body + "</Client></ConfigArchive>"));
  return client;
}

}  // namespace

TEST(ClientTest, DefaultConnectPointAndFallBack) {
  RefHolder<Client> client = RefHolder<Client>::Adopt(Client::CreateInstance(u"Fax"));
  ASSERT_EQ(client->GetConnectPointList().GetChildCount(), 1u);
  EXPECT_EQ(Narrow(client->GetDefaultNCOName()), "Standard");
  // Office does not exist yet, so the lookup falls back to the default connect point; after the
  // add below, the same call returns Office itself.
  EXPECT_EQ(Narrow(client->GetConnectPointToUse(u"Office").GetKey()), "DefaultConnectPoint");

  EXPECT_TRUE(client->AddConnectPoint(u"Office", u"Munich NCO", u"Munich", u"front desk"));
  // A second add under a used key is refused and leaves the first entry as it was, hence Munich
  // NCO on the next line.
  EXPECT_FALSE(client->AddConnectPoint(u"Office", u"Other", u"", u""));
  EXPECT_EQ(Narrow(client->GetConnectPointToUse(u"Office").GetNCOName()), "Munich NCO");
  EXPECT_EQ(Narrow(client->GetLocationName(u"Office")), "Munich");
  // Unlike GetConnectPointToUse, this lookup has no fallback: an unknown key throws.
  EXPECT_THROW(client->GetNCOName(u"Lobby"), MissingPropertyException);

  LogCapture capture;
  // Removing the default is refused with a log line and no exception, so the capture has to be
  // open before the call. An unknown name, as in the last removal below, throws instead.
  client->RemoveConnectPoint(u"DefaultConnectPoint");
  EXPECT_TRUE(LoggedLine(capture, "Unable to remove the default connect point"));
  EXPECT_TRUE(client->HasConnectPoint(u"DefaultConnectPoint"));
  client->RemoveConnectPoint(u"Office");
  EXPECT_FALSE(client->HasConnectPoint(u"Office"));
  EXPECT_THROW(client->RemoveConnectPoint(u"Office"), MissingPropertyException);

  ClientList clients;
  // Voice is not in the list yet; registering a connect point creates the client along with its
  // default connect point, which is why both keys resolve below and adding Voice again fails.
  EXPECT_TRUE(clients.RegisterConnectPoint(u"Voice", u"Line1", u"Berlin NCO"));
  EXPECT_FALSE(clients.RegisterConnectPoint(u"Voice", u"Line1", u"Other"));
  EXPECT_EQ(Narrow(clients.GetNCOName(u"Voice", u"DefaultConnectPoint")), "Standard");
  EXPECT_EQ(Narrow(clients.GetNCOName(u"Voice", u"Line1")), "Berlin NCO");
  EXPECT_FALSE(clients.AddClient(u"Voice", u"x"));
}

TEST(ClientTest, WriteLogFollowsTheFile) {
  struct Case {
    const char* writeLog;  // the file's "WriteLog" child, or null for none
    bool flag;
  } cases[] = {{"true", true}, {"TRUE", true}, {"false", false}, {"yes", false}, {nullptr, false}};
  for (const auto& c : cases) {
    const std::string child = c.writeLog ? std::string("<Variable name=\"WriteLog\" value=\"") + c.writeLog + "\"/>" : "";
    // None of these bodies has a connect point list, which Update reports in the log, so a capture
    // is open during the read although its lines are not checked.
    LogCapture quiet;
    RefHolder<Client> client = ReadClient(child);
    EXPECT_EQ(client->GetWriteLog(), c.flag) << (c.writeLog ? c.writeLog : "none");
    // The child exists just when the flag is true: a file that says false or yes leaves no
    // WriteLog child behind, although the element was there to read.
    EXPECT_EQ(client->HasChild(Vo::String(u"WriteLog")), c.flag);
  }
  LogCapture quiet;
  RefHolder<Client> logging = ReadClient("<Variable name=\"WriteLog\" value=\"true\"/>");
  RefHolder<Client> copy = RefHolder<Client>::Adopt(logging->Clone());
  EXPECT_TRUE(copy->HasChild(Vo::String(u"WriteLog")));  // the copy keeps the child, not the flag
  EXPECT_FALSE(copy->GetWriteLog());
  // A Client element without children clears both the flag and its child, so a missing WriteLog
  // counts as false and not as "leave unchanged".
  logging->Update(*nc_test::ReadXml("<?xml version=\"1.0\"?><ConfigArchive version=\"1.2\"><Client name=\"Fax\" value=\"\"/></ConfigArchive>"));
  EXPECT_FALSE(logging->GetWriteLog());
  EXPECT_FALSE(logging->HasChild(Vo::String(u"WriteLog")));

  ConnectPoint point(u"Desk", u"NCO", u"Munich", u"");
  point.SetWriteLog(true);
  EXPECT_EQ(Narrow(point.GetProperty(u"WriteLog").GetValueString()), "true");
  RefHolder<ConnectPoint> pointCopy = RefHolder<ConnectPoint>::Adopt(point.Clone());
  EXPECT_FALSE(pointCopy->GetWriteLog());
  // Switching off removes the child; it does not store the text false.
  point.SetWriteLog(false);
  EXPECT_FALSE(point.HasChild(Vo::String(u"WriteLog")));
}

TEST(ClientTest, ConnectPointListsFromFiles) {
  LogCapture capture;
  // The file's list replaces the default connect point.
  RefHolder<Client> withList = ReadClient(R"(<ConnectPointList name="ConnectPointList" value="">
     <ConnectPoint name="Office" value="Munich NCO" description="front desk">
      <Variable name="Location" value="Munich"/><VariableSet name="VarSet" value=""><Variable name="Ext" value="12"/></VariableSet>
     </ConnectPoint></ConnectPointList><VariableSet name="VarSet" value=""/>)");
  EXPECT_FALSE(withList->HasConnectPoint(u"DefaultConnectPoint"));
  // With the default connect point gone there is nothing to fall back to, so an unknown name
  // throws here, where a fresh client would answer.
  EXPECT_THROW(withList->GetConnectPointToUse(u"Lobby"), MissingPropertyException);
  const ConnectPoint& office = withList->GetConnectPointToUse(u"Office");
  EXPECT_EQ(Narrow(office.GetLocation()), "Munich");
  EXPECT_EQ(Narrow(office.GetVarSet().GetText()), "Ext=12");
  EXPECT_EQ(Narrow(office.GetDescription()), "front desk");

  RefHolder<Client> noList = ReadClient("<VariableSet name=\"VarSet\" value=\"\"/>");
  EXPECT_TRUE(LoggedLine(capture, "Client::Update: missing node 'ConnectPointListName'."));
  // Without a list in the file the default connect point stays usable, and the log line is what
  // tells that the list was missing.
  EXPECT_EQ(Narrow(noList->GetDefaultNCOName()), "Standard");

  ConnectPoint point(u"Desk", u"NCO", u"Munich", u"");
  point.Update(*nc_test::ReadXml(R"(<?xml version="1.0"?><ConfigArchive version="1.2">
    <ConnectPoint name="Desk" value="Other NCO"><VariableSet name="VarSet" value=""/></ConnectPoint></ConfigArchive>)"));
  EXPECT_TRUE(LoggedLine(capture, "ConnectPoint: missing node 'Location'."));
  // A missing Location child keeps the old value, while the element's value attribute still
  // replaces the NCO name: the update goes field by field.
  EXPECT_EQ(Narrow(point.GetLocation()), "Munich");
  EXPECT_EQ(Narrow(point.GetNCOName()), "Other NCO");
}
