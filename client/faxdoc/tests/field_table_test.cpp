// The field table of stationery from the directory's field class (through the directory library
// and the test server's directory service) followed by the built-in fields, and the field menu.
#include <gtest/gtest.h>

#include <string>

#include "directory_fixture.h"
#include "faxdoc/fax_document.h"
#include "win32/menu.h"

namespace {

// Fills a document's field table from entries put into a test directory, then checks the rows and
// the menu built from them. Put writes an entry under a class, GetFields turns the entries into
// doc.fields, and FillFieldsMenu hands out command ids by table index, so the table has to be
// filled before the menu.
class FieldTable : public dba_test::DirectoryTest {};

std::string Rows(const CFaxDoc& doc) {
  std::string out;
  for (INT_PTR i = 0; i < doc.fields.GetSize(); ++i) {
    const _tagFIELD& f = doc.fields[i];
    out += std::string(f.name) + "/" + std::to_string(f.group) + "/" + std::to_string(f.length) + "/" + f.caption + "\n";
  }
  return out;
}

// The name's prefix decides the group: DBO_ gives 1, DBR_ gives 2, other names give 3, and the
// built-in fields carry 0. The DBO_BMP_ entry gets no row, and the FAXCOVER entry is ignored
// because FC_ENGLISH has entries of its own.
TEST_F(FieldTable, DirectoryFieldsThenBuiltIns) {
  Put("SYS/$SYSTEM", "FC_ENGLISH", "DBR_NAME", "30", "Recipient name");
  Put("SYS/$SYSTEM", "FC_ENGLISH", "DBO_PHONE", "20", "Sender phone");
  Put("SYS/$SYSTEM", "FC_ENGLISH", "DBO_BMP_LOGO", "1", "a picture");
  Put("SYS/$SYSTEM", "FC_ENGLISH", "XYZ", "12", "Other");
  Put("SYS/$SYSTEM", "FAXCOVER", "DBR_UNUSED", "5", "not this class");
  CFaxDoc doc;
  doc.GetFields();
  EXPECT_EQ(Rows(doc),
            "DBO_PHONE/1/20/Sender phone\n"
            "DBR_NAME/2/30/Recipient name\n"
            "XYZ/3/12/Other\n"
            "DATE_SHORT/0/22/Date\n"
            "DATE/0/22/Date (long)\n"
            "TIME_SHORT/0/15/Send Time\n"
            "TIME/0/15/Send Time (long)\n"
            "PAGES/0/8/Number of pages\n"
            "PAGENUMBER/0/8/Current page\n"
            "FAXTEXT/0/256/Additional Fax Text\n");
  doc.GetFields();
  EXPECT_EQ(doc.fields.GetSize(), 10) << "filled once";

  // The menu: a placeholder and a separator in each sub-menu.
  const HMENU menu = CreatePopupMenu(), originator = CreatePopupMenu(), recipient = CreatePopupMenu();
  for (HMENU sub : {originator, recipient}) {
    AppendMenuW(sub, MF_STRING, 1, u"(none)");
    AppendMenuW(sub, MF_SEPARATOR, 0, nullptr);
  }
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(originator), u"Sender");
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(recipient), u"Recipient");
  doc.FillFieldsMenu(menu, FALSE);
  // Ids are 13300 plus the table index, so DBO_PHONE in row 0 gets 13300. The count stays at 2
  // because one of the two starting entries gives way to the field.
  ASSERT_EQ(GetMenuItemCount(originator), 2);
  EXPECT_EQ(GetMenuItemID(originator, 1), 13300u);
  ASSERT_EQ(GetMenuItemCount(recipient), 2);
  EXPECT_EQ(GetMenuItemID(recipient, 1), 13301u) << "a DBR entry of length 30 goes to the recipient menu";
  // Two sub-menus plus the eight rows of groups 3 and 0: position 2 is XYZ (row 2, 13302) and
  // position 9 is FAXTEXT (row 9, 13309).
  ASSERT_EQ(GetMenuItemCount(menu), 2 + 8);
  EXPECT_EQ(GetMenuItemID(menu, 2), 13302u);
  EXPECT_EQ(GetMenuItemID(menu, 9), 13309u);
  doc.FillFieldsMenu(menu, FALSE);
  EXPECT_EQ(GetMenuItemCount(menu), 10) << "filled once unless forced";
  // Destroying the parent also destroys the two attached sub-menus.
  DestroyMenu(menu);
}

TEST_F(FieldTable, FaxCoverClassWhenTheLanguageHasNone) {
  Put("SYS/$SYSTEM", "FAXCOVER", "DBR_FAX", "25", "Recipient fax");
  CFaxDoc doc;
  doc.GetFields();
  // One directory field plus the seven built-in ones.
  ASSERT_EQ(doc.fields.GetSize(), 8);
  EXPECT_STREQ(doc.fields[0].name, "DBR_FAX");
  EXPECT_EQ(doc.fields[0].group, 2);
}

}  // namespace
