// Resource ids of the connection settings applet module ("TpxCfg.cpl"): the templates of the
// client library's dialogs and pages, and their controls. Shared by the applet's resource script
// and the dialogs that run with the applet as the current resource module.
#pragma once

// Templates.
#define IDD_TPX_PROFILES 106
#define IDD_TPX_SERVERS 107
#define IDD_TPX_PROFILE 1001
#define IDD_TPX_SERVER 1002
#define IDD_TPX_LOGIN 1011
#define IDD_TPX_ERRORBOX 1017
#define IDD_TPX_ADVANCED 1018
#define IDD_TPX_PASSWORD 1019

// Controls (an id may mean another control in another template).
#define IDC_TPX_LIST 1004
#define IDC_TPX_NEW 1001
#define IDC_TPX_EDIT 1002
#define IDC_TPX_DELETE 1003
#define IDC_TPX_HIDE 1003
#define IDC_TPX_PROFILE_NAME 1008
#define IDC_TPX_USER 1009
#define IDC_TPX_PASSWORD 1010
#define IDC_TPX_CONFIRM 1011
#define IDC_TPX_REMEMBER 1012
#define IDC_TPX_REPETITION 1012
#define IDC_TPX_SERVER_LIST 1013
#define IDC_TPX_SERVER_NAME 1013
#define IDC_TPX_PROTOCOL 1014
#define IDC_TPX_ADDRESS 1015
#define IDC_TPX_LOOKUP 1017
#define IDC_TPX_DEFAULT 1018
#define IDC_TPX_SHOW_ALL 1019
#define IDC_TPX_IMPORT 1023
#define IDC_TPX_PROFILES 1024
#define IDC_TPX_PROFILE_SHOWN 1024
#define IDC_TPX_TEST 1027
#define IDC_TPX_CHANGE_PASSWORD 1028
#define IDC_TPX_PROMPT 1028
#define IDC_TPX_RENAME 1029
#define IDC_TPX_DETAILS 1031
#define IDC_TPX_SHORT_TEXT 1032
#define IDC_TPX_DETAILS_TEXT 1033
#define IDC_TPX_DELETE_NOW 1035
#define IDC_TPX_WINDOWS_ACCOUNT 1036
#define IDC_TPX_USER_LABEL 1037
#define IDC_TPX_NEW_PASSWORD 1039
#define IDC_TPX_OLD_PASSWORD 1040
