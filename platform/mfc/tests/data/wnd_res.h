/* Numbers for commands, dialogs and controls in separate blocks: commands from 2001, then dialogs
   at 300, 320 and 340, each followed by the ids of its controls. */
#define IDR_MAINFRAME     200

#define ID_SEND_NOW       2001
#define ID_VIEW_ONLY      2002
#define ID_DOC_AND_FRAME  2003
#define ID_FRAME_ONLY     2004
#define ID_APP_ONLY       2005
#define ID_NOBODY         2006
#define ID_UNHANDLED_CHECK 2007

#define IDD_SETTINGS      300
#define IDC_COUNT         301
#define IDC_NAME          302
#define IDC_KEEP          303
#define IDC_FAX           304
#define IDC_MAIL          305
#define IDC_KIND          306

#define IDD_TOOLS         320
#define IDC_VALUE         321

#define IDD_PAGE_ONE      340
#define IDD_PAGE_TWO      341
#define IDC_PAGE_EDIT     342
