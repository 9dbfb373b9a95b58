// Template, control, bitmap and string ids of the presence windows.
#pragma once

#define IDD_PRIVILEGES             17001
#define IDD_GROUP_DOUBLETS         17009
#define IDD_USER_SELECT            17101
#define IDD_NEW_GROUP              17102

#define IDC_PRIVS_LIST             17038
#define IDC_NEWGROUP_NAME          17100
#define IDC_USERSEL_LIST           17103
#define IDC_DOUBLETS_REMOVE        17141
#define IDC_DOUBLETS_TREE          17142

#define IDB_PRESENCE_USERS         17048
#define IDB_PRESENCE_USERS16       17135
#define IDB_PRIVILEGE_BOXES        17136
#define IDB_PRESENCE_STATES        17148
#define IDB_PRESENCE_STATES16      17150

#define IDS_DIRECTORY_LANGUAGE     11086
#define IDS_PRIVS_OF_USER          17020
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
