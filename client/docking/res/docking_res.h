// Resource ids of the docking framework.
#pragma once
#define IDS_DOCK_PREVIEW 877
#define IDS_DOCK_NO_PREVIEW_SERVER 1079
#define IDS_DOCK_NO_PREVIEW 1080
#define IDB_TOOLBAR_STRIP 7258
#define IDB_TOOLBAR_STRIP_HIGH 7270
