// Template, control and string ids of the framework core's windows.
#define IDD_PROP_SERVERFILE        651
#define IDD_PROP_EDIT              652
#define IDC_PROP_VALUE             8058
#define IDC_PROP_KEY               8059
#define IDC_PROP_LIST              8060
#define IDC_PROP_ADD               8039
#define IDC_PROP_REMOVE            8040
#define IDC_PROP_EDIT              13188
#define IDS_PROP_BAD_CHARACTERS    9652
#define IDS_PROP_KEY_REQUIRED      9653
