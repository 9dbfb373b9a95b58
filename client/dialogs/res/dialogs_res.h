// Template, control and string ids of the small dialogs of the main client.
#pragma once

// These numbers tie the dialog templates, their controls and the string table to the code that
// loads them. A control number has to be unique within its own dialog alone, so several are
// shared: 3088 names one control in the export, one in the import and one in the group dialog. A
// number changed here must change in the matching resource as well, or the lookup at run time
// finds nothing.
#define IDD_PRINT_LAYOUT           617
#define IDD_GROUP_ATTRIBS          664
#define IDD_DISTRIBUTION_ADD       680
#define IDD_FAX_POLL               679
#define IDD_ADDRESSBOOK_EXPORT     682
#define IDD_ADDRESSBOOK_IMPORT     683
#define IDD_CHECK_NAMES            7373

#define IDC_FIT_PAGE               3096
#define IDC_FIT_OPTIMAL            8007
#define IDC_INFO_OVERLAP           3049
#define IDC_INFO_POSITION          3051
#define IDC_FAX_LINE1              3046
#define IDC_FAX_LINE2              3047
#define IDC_FAX_LINE3              3048
#define IDC_LEFT_MARGIN            8008
#define IDC_FAXPOLL_NUMBER         8221
#define IDC_BOOK_USERS             3088
#define IDC_BOOK_GLOBAL            8251
#define IDC_BOOK_PRIVATE           8169
#define IDC_BOOK_DNO               8170
#define IDC_IMPORT_UNENCRYPTED     3088
#define IDC_IMPORT_REMOVE_EMPTY    8251
#define IDC_GROUP_SKILL            3088
#define IDC_GROUP_MANDATORY        8169
#define IDC_GROUP_ADDRESS          3046
#define IDC_DISTRIBUTION_RECIPIENT 8114
#define IDC_DISTRIBUTION_ADDRESS   3046
#define IDC_CHECKNAMES_LIST        8296
#define IDC_CHECKNAMES_TEXT        8298
#define IDC_CHECKNAMES_PROPERTIES  8295

#define IDS_FAX_LINE1_DEFAULT      2609
#define IDS_FAX_LINE2_DEFAULT      2610
#define IDS_FAX_LINE3_DEFAULT      2611
#define IDS_SAVE_FAILED            11000
#define IDS_FAXPOLL_NO_DIGITS      11001
#define IDS_INFO_AT_TOP            11002
#define IDS_INFO_AT_BOTTOM         11003
#define IDS_CHECKNAMES_NAME_ID     38500
#define IDS_CHECKNAMES_PHONE       38501
#define IDS_CHECKNAMES_NAME        38502
// Loaded as a format pattern with the searched name as its one string argument, so every wording
// must keep exactly one string placeholder.
#define IDS_CHECKNAMES_FOUND       38503
