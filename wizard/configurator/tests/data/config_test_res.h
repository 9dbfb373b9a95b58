/* Gives the tests numeric resource identifiers for a dialog and a control. */
#define IDD_CFG_DIALOG    3000
#define IDC_CFG_NAME      3001
