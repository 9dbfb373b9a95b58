// The NCO administration: which NCO serves a client at a connect point, NCOs read from files.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/nco_admin.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;
using Vo::RefHolder;

namespace {

// Each client covers one branch of the lookup. "Fax" has a default connect point, one with its own
// location and one naming no NCO; "Default" carries the location Hamburg, which must not leak to
// other clients; "Broken" has no DefaultConnectPoint. The NCO "Munich" sets all its references,
// while "Standard" sets just one, so the rest must come from the object's own defaults.
const char kAdmin[] = R"(<?xml version="1.0"?>
<ConfigArchive version="1.2">
 <NCOAdmin name="NCOAdmin" value="">
  <NCOSet name="NCOSet" value="">
   <NumberConversionObject name="Munich" value="">
    <Variable name="LocationReference" value="Munich"/><Variable name="RuleInReference" value="German In"/>
    <Variable name="RuleOutReference" value="German Out"/><Variable name="CallTypeCheckRef" value="German"/>
    <Variable name="WriteLog" value="true"/>
   </NumberConversionObject>
   <NumberConversionObject name="Standard" value="">
    <Variable name="RuleInReference" value="Plain"/>
   </NumberConversionObject>
  </NCOSet>
  <ClientList name="ClientList" value="">
   <Client name="Fax" value="">
    <ConnectPointList name="ConnectPointList" value="">
     <ConnectPoint name="DefaultConnectPoint" value="Standard"><Variable name="Location" value=""/><VariableSet name="VarSet" value=""/></ConnectPoint>
     <ConnectPoint name="Office" value="Munich"><Variable name="Location" value="Berlin"/><VariableSet name="VarSet" value=""/></ConnectPoint>
     <ConnectPoint name="Empty" value=""><Variable name="Location" value=""/><VariableSet name="VarSet" value=""/></ConnectPoint>
    </ConnectPointList>
    <VariableSet name="VarSet" value=""/>
   </Client>
   <Client name="Default" value="">
    <ConnectPointList name="ConnectPointList" value="">
     <ConnectPoint name="DefaultConnectPoint" value="Munich"><Variable name="Location" value="Hamburg"/><VariableSet name="VarSet" value=""/></ConnectPoint>
    </ConnectPointList>
    <VariableSet name="VarSet" value=""/>
   </Client>
   <Client name="Broken" value="">
    <ConnectPointList name="ConnectPointList" value="">
     <ConnectPoint name="Only" value="Munich"><Variable name="Location" value=""/><VariableSet name="VarSet" value=""/></ConnectPoint>
    </ConnectPointList>
    <VariableSet name="VarSet" value=""/>
   </Client>
  </ClientList>
 </NCOAdmin>
</ConfigArchive>)";

// Every call builds a new administration, so a test may remove clients or NCOs without touching
// another test.
RefHolder<NCOAdmin> ReadAdmin() {
  auto admin = RefHolder<NCOAdmin>::Adopt(new NCOAdmin());
  admin->Update(*nc_test::ReadXml(kAdmin));
  return admin;
}

}  // namespace

// The lookup goes from the client's connect point to the client's DefaultConnectPoint. An unknown
// client is served by the client "Default", and without that one by the NCO "Standard".
TEST(NCOAdminTest, FallBackChain) {
  // Must exist before the lookups, as the warning searched for below is logged during one of them.
  LogCapture capture;
  RefHolder<NCOAdmin> admin = ReadAdmin();
  struct Case {
    const char16_t* client;
    const char16_t* connectPoint;
    const char* nco;
    const char* location;
  } cases[] = {
      {u"Fax", u"Office", "Munich", "Berlin"},
      {u"Fax", u"Lobby", "Standard", ""},        // unknown connect point: the client's default
      {u"Fax", u"Empty", "", ""},                // names no NCO
      {u"Voice", u"Office", "Munich", ""},       // unknown client: "Default"; no location fall-back
      {u"", u"", "Munich", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Narrow(admin->GetNCOFromClient(c.client, c.connectPoint)), c.nco) << Narrow(Vo::String(c.client));
    // The location comes only from an exact match. For Voice at Office the NCO falls back to
    // Munich through "Default", yet the location stays empty and is not Hamburg.
    EXPECT_EQ(Narrow(admin->GetConnectPointLocation(c.client, c.connectPoint)), c.location);
  }
  // A registered client without a DefaultConnectPoint throws for an unknown connect point; it does
  // not move on to the client "Default", which would have given Munich. A connect point the client
  // does have needs no default.
  EXPECT_THROW(admin->GetNCOFromClient(u"Broken", u"Lobby"), MissingPropertyException);
  EXPECT_EQ(Narrow(admin->GetNCOFromClient(u"Broken", u"Only")), "Munich");

  // Has to follow the table above, whose Voice row expects Munich and would now get Standard.
  admin->GetClientList().RemoveProperty(Vo::String(u"Default"));
  EXPECT_EQ(Narrow(admin->GetNCOFromClient(u"Voice", u"x")), "Standard");
  bool warned = false;
  for (const auto& line : capture.Take())
    warned |= line.find("GetNCOFromClient: client 'Voice' not registered, using standard NCO 'Standard'.") !=
              std::string::npos;
  EXPECT_TRUE(warned);
  // An empty name is an error here, although GetNCOFromClient returns one for Fax at Empty, so a
  // caller has to check that result before asking for the NCO.
  EXPECT_THROW(admin->GetNCO(u""), MissingPropertyException);
}

TEST(NCOAdminTest, NCOsFromFilesAndCopies) {
  LogCapture capture;
  RefHolder<NCOAdmin> admin = ReadAdmin();
  // A reference into the administration's own set. It is not used after the Update further down,
  // which drops this NCO.
  const NumberConversionObject& munich = admin->GetNCO(u"Munich");
  EXPECT_EQ(Narrow(munich.GetRuleInReference()), "German In");
  EXPECT_EQ(Narrow(munich.GetCallTypeCheckRef()), "German");
  EXPECT_TRUE(munich.GetWriteLog());
  // A sparse node keeps the standard references it lacks.
  const NumberConversionObject& standard = admin->GetNCO(u"Standard");
  EXPECT_EQ(Narrow(standard.GetLocationReference()), "MasterLocation");
  EXPECT_EQ(Narrow(standard.GetRuleInReference()), "Plain");
  bool warned = false;
  // The message says 'LocationRef', while the variable in the XML is called LocationReference.
  for (const auto& line : capture.Take())
    warned |= line.find("NumberConversionObject::Update: missing node 'LocationRef'.") != std::string::npos;
  EXPECT_TRUE(warned);

  // The copy is a separate object: changing its key and location below leaves the administration's
  // Munich as it was.
  RefHolder<NumberConversionObject> copy = admin->GetNCOCopy(u"Munich");
  EXPECT_FALSE(copy->GetWriteLog());  // a copy writes no history until told
  EXPECT_EQ(Narrow(copy->GetLocationReference()), "Munich");
  // Refused because the key "Munich" is taken; under the new key "Berlin" the same object is
  // accepted.
  EXPECT_FALSE(admin->AddNCO(*copy));
  copy->SetKey(u"Berlin");
  copy->SetLocationReference(u"Berlin");
  EXPECT_TRUE(admin->AddNCO(*copy));
  EXPECT_EQ(Narrow(admin->GetNCO(u"Berlin").GetLocationReference()), "Berlin");
  admin->RemoveNCO(u"Berlin");
  EXPECT_FALSE(admin->HasNCO(u"Berlin"));

  // Clone returns a raw pointer that the holder takes over. The clone carries both the NCOs and
  // the client list.
  RefHolder<NCOAdmin> adminCopy = RefHolder<NCOAdmin>::Adopt(admin->Clone());
  EXPECT_TRUE(adminCopy->HasNCO(u"Munich"));
  EXPECT_TRUE(adminCopy->IsClientRegistered(u"Fax"));

  // A source child of the set that is no NCO node is left out; the NCOs beside it are read.
  auto mixed = nc_test::ReadXml(R"(<?xml version="1.0"?><ConfigArchive version="1.2">
    <NCOAdmin name="NCOAdmin" value=""><NCOSet name="NCOSet" value=""><Variable name="X" value=""/>
     <NumberConversionObject name="Y" value=""/></NCOSet></NCOAdmin></ConfigArchive>)");
  // The NCO set is replaced, not merged: Munich was there before and is gone afterwards, since the
  // source does not name it.
  admin->Update(*mixed);
  EXPECT_FALSE(admin->HasNCO(u"X"));
  EXPECT_TRUE(admin->HasNCO(u"Y"));
  EXPECT_FALSE(admin->HasNCO(u"Munich"));
  EXPECT_TRUE(admin->IsClientRegistered(u"Fax"));  // no client list in the source: kept
}
