// Resource ids of the docking tests.
#pragma once
#define IDR_DOCK_FOLDERS 2001
#define IDR_DOCK_CONTACTS 2002
#define IDR_DOCK_JOURNAL 2003
#define IDR_DOCK_PLAIN 2004
#define ID_DOCK_REFRESH 2101
#define IDR_DOCK_CAPBAR 2005
#define ID_DOCK_CAP_NEW 2111
#define ID_DOCK_CAP_REPLY 2112
#define ID_DOCK_CAP_DELETE 2113
