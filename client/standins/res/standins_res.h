// Template ids of the stand-ins' dialogs (the real dialogs' ids) and their controls.
#define IDD_USER_DELETE        659
#define IDD_OBJECT_PHONE_ACCESS 657
#define IDC_STANDIN_TEXT       1001
#define IDC_STANDIN_CHANGED    1002
