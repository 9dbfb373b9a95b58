// Resource ids of the docking framework.
#pragma once
#define IDS_DOCK_PREVIEW 877
#define IDS_DOCK_NO_PREVIEW_SERVER 1079
#define IDS_DOCK_NO_PREVIEW 1080
