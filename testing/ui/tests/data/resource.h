/* Numbers shared by the resource scripts and the test code, so both name the same menus, commands,
   dialogs and controls. */
#define IDR_FRAME        100
#define IDR_CONTEXT      101
#define IDR_FRAME_EX     102
#define IDR_ACCEL        110

#define ID_FILE_NEW      1001
#define ID_FILE_SAVE     1002
#define ID_FILE_SAVE_AS  1003
#define ID_FILE_EXIT     1004
#define ID_SEND_MAIL     1010
#define ID_SEND_FAX      1011
#define ID_EDIT_UNDO     1020
#define ID_EDIT_PURGE    1021
#define ID_VIEW_LIST     1030
#define ID_VIEW_ICONS    1031
#define ID_HELP_ABOUT    1040
#define ID_CTX_OPEN      1050
#define ID_CTX_DELETE    1051

#define IDD_SEND_FORM    7100
#define IDD_SEND_CONFIRM 7101
#define IDC_FORM_NAME    7110
#define IDC_FORM_COUNT   7111
#define IDC_FORM_KEEP    7112
/* Fax, Mail and Voice must stay consecutive, because CheckRadioButton treats 7113 to 7115 as one
   group. */
#define IDC_FORM_FAX     7113
#define IDC_FORM_MAIL    7114
#define IDC_FORM_VOICE   7115
#define IDC_FORM_MORE    7116
