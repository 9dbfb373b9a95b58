/* Gives seven resource identifiers their numbers, with no value used twice. */
#define IDD_PS_WIZ1      7301
#define IDD_PS_WIZ2      7302
#define IDD_PS_WIZ3      7303
#define IDD_PS_GENERAL   7311
#define IDD_PS_ADVANCED  7312
#define IDD_PS_EXTRA     7313
#define IDC_PS_EDIT      7320
