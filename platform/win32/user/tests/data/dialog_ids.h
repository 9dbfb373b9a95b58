// Ids of the dialogs and controls of the dialog tests' resource script.
#pragma once

#define IDD_FORM 100
#define IDD_CONFIRM 101
#define IDD_OLDSTYLE 102
#define IDC_NAME_LABEL 1000
#define IDC_NAME 1001
#define IDC_COUNT_LABEL 1002
#define IDC_COUNT 1003
#define IDC_REMEMBER 1004
#define IDC_SENDBY 1005
#define IDC_FAX 1006
#define IDC_MAIL 1007
#define IDC_VOICE 1008
#define IDC_DETAILS 1009
#define IDC_NOTE 1010
#define IDC_STATIC -1
