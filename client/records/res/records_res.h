// Resource ids of the record editor: the system's own string and icon numbers.
#pragma once

#define IDS_DB_TAB_ADDRESSING 862
#define IDS_DB_TAB_SERVER_ACCESS 863
#define IDS_DB_TAB_PERSONAL 864
#define IDS_DB_TAB_ADVANCED 865
#define IDS_DB_TAB_AGENT 867
#define IDS_DB_CHANGE 1085
#define IDS_DB_PRIORITIES 9149
#define IDS_DB_NUMBER_HINT 9241
#define IDS_DB_DEFAULT 38504
#define IDS_DB_TRUE 38505
#define IDS_DB_FALSE 38506
#define IDI_DB_FAX 7160
#define IDI_DB_NETWORK 7163
#define IDI_DB_SERVER 7165
#define IDI_DB_PERSON 7166
#define IDI_DB_INTERNET 7200
#define IDI_DB_PHONE 7202
#define IDI_DB_VALUES 7370
