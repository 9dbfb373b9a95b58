// The location administration and the corporate-network lookups on a small network of sites.
#include <gtest/gtest.h>

#include <string>

#include "cn_network.h"
#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/location_admin.h"
#include "numberconversion/phone_number.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;
using Vo::RefHolder;

namespace {

class LocationLookupTest : public testing::Test {
 protected:
  void SetUp() override {
    LogCapture quiet;
    admin->Update(*nc_test::ReadXml(nc_test::kCnNetwork));
  }
  const Location& Site(const char16_t* name) const { return admin->GetLocation(name); }
  std::string Found(const char16_t* text) const {
    const Location* site = admin->FindCNSite(text);
    return site ? Narrow(site->GetKey()) : "-";
  }

  RefHolder<LocationAdmin> admin = RefHolder<LocationAdmin>::Adopt(new LocationAdmin());
};

}  // namespace

TEST_F(LocationLookupTest, MasterLocationAndMissingNames) {
  EXPECT_EQ(Narrow(admin->ResolveLocationName(u"MasterLocation")), "Munich");
  EXPECT_EQ(Narrow(admin->ResolveLocationName(u"masterlocation")), "masterlocation");
  EXPECT_EQ(Narrow(admin->GetLocation(u"MasterLocation").GetKey()), "Munich");
  EXPECT_FALSE(admin->HasLocation(u"Paris"));
  EXPECT_THROW(admin->GetLocation(u"Paris"), MissingPropertyException);
  EXPECT_THROW(admin->RemoveLocation(u"Paris"), MissingPropertyException);
  EXPECT_FALSE(admin->AddLocation(Site(u"Berlin")));
  RefHolder<LocationAdmin> copy = RefHolder<LocationAdmin>::Adopt(admin->Clone());
  EXPECT_EQ(copy->GetLocationSet().GetChildCount(), 5u);
}

// The first prefix entry in key order wins, even when a longer one fits too.
TEST_F(LocationLookupTest, PrefixedNumberTakesTheFirstEntryInKeyOrder) {
  const LocationSet& sites = admin->GetLocationSet();
  const Location& munich = Site(u"Munich");
  LogCapture capture;
  struct Case {
    const char16_t* number;
    const char* site;
  } cases[] = {
      {u"0123", "Berlin"},  // Hamburg's 01 fits too, Berlin sorts first
      {u"7123", ""},        // names no location: passed over
      {u"5123", ""},        // Vienna is no corporate-network site
      {u"9123", ""},
      {u"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Narrow(munich.GetMTLocationByPrefixedNumber(c.number, sites)), c.site) << Narrow(Vo::String(c.number));
  bool warned = false;
  for (const auto& line : capture.Take()) warned |= line.find("'Vienna' is member of") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(LocationLookupTest, LocationIdentifierByNameOrByNumber) {
  const LocationSet& sites = admin->GetLocationSet();
  const Location& munich = Site(u"Munich");
  LogCapture quiet;
  EXPECT_EQ(Narrow(munich.GetMTLocationByLocID(u"Hamburg", sites)), "Hamburg");
  EXPECT_EQ(Narrow(munich.GetMTLocationByLocID(u"+49897007" u"1234", sites)), "Munich");
  EXPECT_EQ(Narrow(munich.GetMTLocationByLocID(u"+4930555" u"12", sites)), "Berlin");
  EXPECT_EQ(Narrow(munich.GetMTLocationByLocID(u"4930555", sites)), "");  // external form
  EXPECT_EQ(Narrow(munich.GetMTLocationByLocID(u"Vienna", sites)), "");
}

TEST_F(LocationLookupTest, LocalNumbers) {
  const Location& munich = Site(u"Munich");
  const Location& berlin = Site(u"Berlin");
  struct Case {
    const Location* location;
    const char16_t* number;
    bool local;
  } cases[] = {
      {&munich, u"+4989700715" u"00", true},   // local prefix, then a range from the left
      {&munich, u"+49897007150099", true},     // extra digits allowed
      {&munich, u"+4989700730" u"00", false},  // no range
      {&munich, u"+4930555" u"1500", false},   // not behind the local prefix
      {&munich, u"p1500", true},               // private: a range from the right
      {&munich, u"p3000", false},
      {&munich, u"p9;CNLoc=Munich", true},     // CNLoc decides alone
      {&munich, u"+4989700715" u"00;CNLoc=Berlin", false},
      {&munich, u"4989700715" u"00", false},   // external form
      {&munich, u"+", false},                  // no digits
      {&berlin, u"+4930555" u"12", true},      // no ranges: the public prefix
      {&berlin, u"p12", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.location->IsLocalNumber(PhoneNumber(c.number)), c.local)
        << Narrow(c.location->GetKey()) << " " << Narrow(Vo::String(c.number));
  EXPECT_EQ(Found(u"Berlin"), "Berlin");
  EXPECT_EQ(Found(u"p1;CNLoc=Hamburg"), "Hamburg");
  // Hamburg has neither codes nor ranges: every international number counts as its own, and
  // it sorts before Munich.
  EXPECT_EQ(Found(u"+49897007" u"1234"), "Hamburg");
  EXPECT_TRUE(Site(u"Hamburg").IsLocalNumber(PhoneNumber(u"+1")));
  EXPECT_EQ(Found(u"Vienna"), "-");
  EXPECT_EQ(Found(u"49897007" u"1234"), "-");
}

TEST_F(LocationLookupTest, PublicIdentifiers) {
  const Location& munich = Site(u"Munich");
  const Location& berlin = Site(u"Berlin");
  EXPECT_EQ(Narrow(berlin.GetPublicID(PhoneNumber(u"p1"))), "4930555");
  EXPECT_EQ(Narrow(munich.GetPublicID(PhoneNumber(u"+49897007" u"1234"))), "49897007");
  EXPECT_EQ(Narrow(munich.GetPublicID(PhoneNumber(u"+49897007" u"3234"))), "");
  EXPECT_EQ(Narrow(munich.GetPublicID(PhoneNumber(u"+49897007"))), "");
  EXPECT_EQ(Narrow(munich.GetPublicID(PhoneNumber(u"491234"))), "");
  EXPECT_EQ(Narrow(munich.GetPublicID(PhoneNumber(u"p1234"))), "897007");
  EXPECT_EQ(Narrow(munich.GetPublicIDForPrivateNumber(u"")), "897007");
  EXPECT_EQ(Narrow(munich.GetPublicIDForPrivateNumber(u"3000")), "");
}
