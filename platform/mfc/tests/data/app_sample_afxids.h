// The class library's command and string ids, for the resource script (programs get them from
// afxwin.h).
#define ID_FILE_NEW           0xE100
#define ID_FILE_OPEN          0xE101
#define ID_FILE_CLOSE         0xE102
#define ID_FILE_SAVE          0xE103
#define ID_FILE_SAVE_AS       0xE104
#define ID_FILE_MRU_FILE1     0xE110
#define ID_APP_EXIT           0xE141
