// Resource ids of the docking tests.
#pragma once
#define IDR_DOCK_FOLDERS 2001
#define IDR_DOCK_CONTACTS 2002
#define IDR_DOCK_JOURNAL 2003
#define IDR_DOCK_PLAIN 2004
#define ID_DOCK_REFRESH 2101
