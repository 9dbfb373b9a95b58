// Template, control, bitmap and string ids of the presence windows.
#pragma once

// These numbers tie the code to the resource script, so both must change together; a mismatch
// shows only at run time. The blocks are sorted by kind and not by value, so search the whole list
// before taking a number for a new entry.
#define IDD_PRIVILEGES             17001
#define IDD_GROUP_DOUBLETS         17009
#define IDD_USER_SELECT            17101
#define IDD_NEW_GROUP              17102
#define IDD_PRESENCE_NEXTSTATE     17005
#define IDD_PRESENCE_TEST          17129
#define IDD_PRESENCE_ADVANCED      17167

// DDX_Control and GetDlgItem look controls up by these ids, so the template in use must contain
// them.
#define IDC_PRIVS_LIST             17038
#define IDC_PRESENCE_STATE         17023
#define IDC_NEXT_FROM_TIME         17034
#define IDC_NEXT_UNTIL_TIME        17035
#define IDC_NEXT_UNTIL_DATE        17036
#define IDC_NEXT_FROM_DATE         17037
#define IDC_TEST_INTERVAL          17126
#define IDC_TEST_START             17127
#define IDC_TEST_STOP              17128
#define IDC_AUTO_OFFICE            17159
#define IDC_AUTO_PAUSE             17161
#define IDC_AUTO_PAUSE_START       17162
#define IDC_AUTO_PAUSE_END         17163
#define IDC_AUTO_HOME_START        17165
#define IDC_NEWGROUP_NAME          17100
#define IDC_USERSEL_LIST           17103
#define IDC_DOUBLETS_REMOVE        17141
#define IDC_DOUBLETS_TREE          17142

// A strip and its 16 variant must keep the same image order, because the code uses the same
// indexes whichever of the two was loaded.
#define IDB_PRESENCE_USERS         17048
#define IDB_PRESENCE_USERS16       17135
#define IDB_PRIVILEGE_BOXES        17136
#define IDB_PRESENCE_STATES        17148
#define IDB_PRESENCE_STATES16      17150

// DirectoryLanguage falls back to ENGLISH if this string is missing or empty.
#define IDS_DIRECTORY_LANGUAGE     11086
#define IDS_PRIVS_OF_USER          17020
#define IDS_NEXT_END_BEFORE_START  17107
#define IDS_NEXT_INVALID_DATE      17108
#define IDS_PRIVS_OF_GROUP         17021
#define IDS_PRIVS_ON_FOLDER        17032
#define IDS_USERSEL_GROUP          17112
#define IDS_USERSEL_USERNAME       17113
#define IDS_USERSEL_TITLE_LINK     17119
#define IDS_USERSEL_TITLE_CONTACTS 17121
#define IDS_USERSEL_TITLE_USERS    17122
#define IDS_USERSEL_SUB_LINK       17123
#define IDS_USERSEL_SUB_CONTACTS   17124
#define IDS_USERSEL_SUB_USERS      17125
#define IDS_PRIVS_PRIVILEGE        17177
#define IDS_PRIVS_ALLOW            17178
#define IDS_PRIVS_DENY             17179
#define IDS_PRIVS_EFFECTIVE        17180
#define IDS_PRIVS_WRITE_FAILED     17196
#define IDS_PRIVS_TOO_LONG         17197
#define IDS_AUTOCHANGE_WRITE_FAILED 17198
