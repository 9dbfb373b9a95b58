// Ids of the sample application's resources.
#define IDR_SAMPLE            400
#define ID_SAMPLE_ADD         4001
#define ID_SAMPLE_CLEAR       4002
#define ID_SAMPLE_ROUTE       4003
#define ID_SAMPLE_SETTINGS    4004
#define ID_SAMPLE_WIZARD      4005
// Dialogs and their controls share one run of numbers, 410 to 415, so no dialog id equals a
// control id here.
#define IDD_SAMPLE_SETTINGS   410
#define IDC_SAMPLE_COUNT      411
#define IDD_SAMPLE_PAGE       412
#define IDC_SAMPLE_NAME       413
#define IDD_SAMPLE_FORM       414
#define IDC_SAMPLE_FORM_EDIT  415
