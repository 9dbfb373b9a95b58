// Resource ids of the settings dialogs.
#pragma once

#define IDD_INBOX_RULES            660
#define IDD_DEPUTY                 674
#define IDB_RULE_ICONS             7264

#define IDC_RULES_LIST             8110
#define IDC_RULES_DELETE           8109
#define IDC_RULES_DOWN             1331
#define IDC_RULES_UP               1330
#define IDC_RULES_NEW_FOLDER       8250
#define IDC_RULES_WIZARD           8161
#define IDC_RULES_FRAME            8171
#define IDC_RULES_NEW_FOLDER_RULE  8108
#define IDC_RULES_NEW_FLAG_RULE    8185
#define IDC_RULES_CONTACT_OR_GROUP 4744
#define IDC_RULES_FOLDER           4742
#define IDC_RULES_GROUP            4743
#define IDC_RULES_FLAG             3099
#define IDC_RULES_ADDRESS          1323

#define IDC_DEPUTY_NAME            8114
#define IDC_DEPUTY_ENABLE          4021

#define IDS_DELETED_MESSAGES       981
#define IDS_RULE_FROM_GROUP        1418
#define IDS_RULE_FROM_CONTACT      1419
#define IDS_RULE_FOLDER_LINE       1420
#define IDS_RULE_FOLDER_WIZARD     1421
#define IDS_DEPUTY_INVALID         534
#define IDS_DEPUTY_WRITE_FAILED    9074
#define IDS_RULES_INVALID          9068
#define IDS_RULE_FLAG_LINE         9069
#define IDS_RULE_FLAG_WIZARD       9070
#define IDS_RULE_FLAGGED_WORD      9071
#define IDS_RULE_READ_WORD         9072
#define IDS_RULE_UNSAFE            9073
#define IDS_RULES_SAVE_FAILED      11000
#define IDS_RULES_LANGUAGE         11086
