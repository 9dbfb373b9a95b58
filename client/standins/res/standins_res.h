// Template ids of the stand-ins' dialogs (the real dialogs' ids) and their controls.
#define IDD_USER_DELETE        659
#define IDC_STANDIN_TEXT       1001
