// The print spooler: printers, document properties, jobs, ports and port monitors.
//
// Printers come from two back ends. The root's own spool keeps its printers in the registry
// (HKLM "SYSTEM\CurrentControlSet\Control\Print\Printers\<name>", see gdi_print.h; a "PDF"
// printer that writes files is installed on a fresh machine) and its jobs under
// $VELDRA_ROOT/spool (mode 0700, job files 0600). A printer whose port belongs to a port monitor
// sends its jobs through the monitor. CUPS queues are printers too when a CUPS server answers
// (see spooler_model.h for which server). Printer DCs of gdi_print.h print into the spool.
#pragma once

#include "win32/gdi_print.h"
#include "win32/registry.h"
#include "win32/windef.h"

struct HWND__;
using HWND = HWND__*;
using ACCESS_MASK = DWORD;
using PBYTE = BYTE*;
using PDWORD = DWORD*;

inline constexpr DWORD ERROR_UNKNOWN_PORT = 1796, ERROR_UNKNOWN_PRINTER_DRIVER = 1797,
                       ERROR_INVALID_PRINTER_COMMAND = 1803, ERROR_INVALID_DATATYPE = 1804,
                       ERROR_PRINTER_ALREADY_EXISTS = 1802, ERROR_INVALID_PRINTER_STATE = 1906,
                       ERROR_PRINT_MONITOR_ALREADY_INSTALLED = 3006, ERROR_INVALID_PRINT_MONITOR = 3007,
                       ERROR_PRINT_MONITOR_IN_USE = 3008, ERROR_SPL_NO_STARTDOC = 3003,
                       ERROR_SPL_NO_ADDJOB = 3004, ERROR_PRINTER_NOT_FOUND = 3012;

// ---- Printers.
inline constexpr ACCESS_MASK PRINTER_ACCESS_ADMINISTER = 0x4, PRINTER_ACCESS_USE = 0x8,
                             PRINTER_ALL_ACCESS = 0xF000C, SERVER_ACCESS_ADMINISTER = 0x1;
inline constexpr DWORD PRINTER_ENUM_NAME = 0x8, PRINTER_ENUM_SHARED = 0x20, PRINTER_ENUM_NETWORK = 0x40;
inline constexpr DWORD PRINTER_ATTRIBUTE_QUEUED = 0x1, PRINTER_ATTRIBUTE_DIRECT = 0x2,
                       PRINTER_ATTRIBUTE_SHARED = 0x8, PRINTER_ATTRIBUTE_NETWORK = 0x10,
                       PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS = 0x100;
inline constexpr DWORD PRINTER_STATUS_PAUSED = 0x1, PRINTER_STATUS_ERROR = 0x2,
                       PRINTER_STATUS_PENDING_DELETION = 0x4, PRINTER_STATUS_PRINTING = 0x400;
inline constexpr DWORD PRINTER_CONTROL_PAUSE = 1, PRINTER_CONTROL_RESUME = 2, PRINTER_CONTROL_PURGE = 3;

typedef struct _PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSW, *LPPRINTER_DEFAULTSW;

typedef struct _PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
} PRINTER_INFO_2W;

typedef struct _PRINTER_INFO_5W {
  LPWSTR pPrinterName;
  LPWSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
} PRINTER_INFO_5W;

// A printer by name: a printer of either back end, ",XcvPort <port>" or ",XcvMonitor <name>"
// for a monitor's settings exchange, or null for the local server. *phPrinter gets the handle.
BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault);
BOOL ClosePrinter(HANDLE hPrinter);
// Levels 1, 2 and 5 (the records first, their strings and DEVMODE after them).
BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// Level 0 with PRINTER_CONTROL_PAUSE, _RESUME or _PURGE; needs PRINTER_ACCESS_ADMINISTER.
BOOL SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);

// ---- Document properties and capabilities.
inline constexpr DWORD DM_UPDATE = 1, DM_COPY = 2, DM_PROMPT = 4, DM_MODIFY = 8;
inline constexpr DWORD DM_OUT_BUFFER = DM_COPY, DM_IN_PROMPT = DM_PROMPT, DM_IN_BUFFER = DM_MODIFY;
// With fMode 0: the size of the printer's DEVMODEW. DM_OUT_BUFFER writes the printer's defaults,
// merged with the fields of pDevModeInput that DM_IN_BUFFER names; DM_IN_PROMPT shows the
// document properties dialog first (answered by the test driver; IDCANCEL when unanswered).
// IDOK or IDCANCEL, or a negative value on error.
LONG DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                         PDEVMODEW pDevModeInput, DWORD fMode);
// The printer properties dialog; TRUE when it was answered with OK.
BOOL PrinterProperties(HWND hWnd, HANDLE hPrinter);

inline constexpr WORD DC_FIELDS = 1, DC_PAPERS = 2, DC_PAPERSIZE = 3, DC_BINS = 6, DC_SIZE = 8,
                      DC_BINNAMES = 12, DC_ENUMRESOLUTIONS = 13, DC_PAPERNAMES = 16, DC_ORIENTATION = 17,
                      DC_COPIES = 18, DC_COLORDEVICE = 32;
// Papers (WORD ids, POINT sizes in tenths of a millimetre, 64-character names), bins (WORD ids,
// 24-character names), resolutions (LONG pairs), copies, orientation, colour. Answers the count
// (pOutput null: the count only), or -1 for an unknown printer or capability.
int DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR pPort, WORD fwCapability, LPWSTR pOutput,
                        const DEVMODEW* pDevMode);

// ---- Jobs.
typedef struct _DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;  // "RAW" (the default) or "PDF"
} DOC_INFO_1W;

typedef struct _ADDJOB_INFO_1W {
  LPWSTR Path;  // the spool file to write, a native path
  DWORD JobId;
} ADDJOB_INFO_1W;

inline constexpr DWORD JOB_STATUS_PAUSED = 0x1, JOB_STATUS_ERROR = 0x2, JOB_STATUS_DELETING = 0x4,
                       JOB_STATUS_SPOOLING = 0x8, JOB_STATUS_PRINTING = 0x10, JOB_STATUS_OFFLINE = 0x20,
                       JOB_STATUS_PAPEROUT = 0x40, JOB_STATUS_PRINTED = 0x80, JOB_STATUS_DELETED = 0x100,
                       JOB_STATUS_BLOCKED_DEVQ = 0x200, JOB_STATUS_USER_INTERVENTION = 0x400,
                       JOB_STATUS_RESTART = 0x800, JOB_STATUS_COMPLETE = 0x1000;
inline constexpr DWORD JOB_CONTROL_PAUSE = 1, JOB_CONTROL_RESUME = 2, JOB_CONTROL_CANCEL = 3,
                       JOB_CONTROL_RESTART = 4, JOB_CONTROL_DELETE = 5, JOB_CONTROL_SENT_TO_PRINTER = 6,
                       JOB_CONTROL_LAST_PAGE_EJECTED = 7;

typedef struct _JOB_INFO_1W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pDatatype;
  LPWSTR pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;
} JOB_INFO_1W;

typedef struct _JOB_INFO_2W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pNotifyName;
  LPWSTR pDatatype;
  LPWSTR pPrintProcessor;
  LPWSTR pParameters;
  LPWSTR pDriverName;
  LPDEVMODEW pDevMode;
  LPWSTR pStatus;
  void* pSecurityDescriptor;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD TotalPages;
  DWORD Size;
  SYSTEMTIME Submitted;
  DWORD Time;
  DWORD PagesPrinted;
} JOB_INFO_2W;

// Raw jobs: the bytes written go to the printer's port unchanged ("RAW"), or are a PDF ("PDF").
DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
BOOL StartPagePrinter(HANDLE hPrinter);
BOOL EndPagePrinter(HANDLE hPrinter);
BOOL WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
BOOL EndDocPrinter(HANDLE hPrinter);
BOOL AbortPrinter(HANDLE hPrinter);
// A job whose spool file the caller writes itself, then hands over with ScheduleJob.
BOOL AddJobW(HANDLE hPrinter, DWORD Level, LPBYTE pData, DWORD cbBuf, LPDWORD pcbNeeded);
BOOL ScheduleJob(HANDLE hPrinter, DWORD JobId);
// Levels 1 and 2. GetJobW answers ERROR_INVALID_PARAMETER for a job that is not queued.
BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded);
// Command JOB_CONTROL_*; with Level 1 and a record, the document name and priority change.
BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);
BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
               LPDWORD pcbNeeded, LPDWORD pcReturned);

// ---- Ports and monitors.
typedef struct _PORT_INFO_1W {
  LPWSTR pName;
} PORT_INFO_1W;

inline constexpr DWORD PORT_TYPE_WRITE = 0x1, PORT_TYPE_READ = 0x2, PORT_TYPE_REDIRECTED = 0x4,
                       PORT_TYPE_NET_ATTACHED = 0x8;

typedef struct _PORT_INFO_2W {
  LPWSTR pPortName;
  LPWSTR pMonitorName;
  LPWSTR pDescription;
  DWORD fPortType;
  DWORD Reserved;
} PORT_INFO_2W;

typedef struct _MONITOR_INFO_1W {
  LPWSTR pName;
} MONITOR_INFO_1W;

typedef struct _MONITOR_INFO_2W {
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDLLName;
} MONITOR_INFO_2W;

BOOL EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                LPDWORD pcReturned);
BOOL EnumMonitorsW(LPWSTR pName, DWORD Level, LPBYTE pMonitors, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned);
// Registers a monitor (level 2: name and module) under HKLM "...\Print\Monitors\<name>" "Driver"
// and loads it.
BOOL AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors);
// Through the monitor's settings exchange ("AddPort", "ConfigurePort", "DeletePort" data of
// XcvDataPort) when it has one, else its AddPort/ConfigurePort/DeletePort.
BOOL AddPortW(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
BOOL ConfigurePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
BOOL DeletePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
// On a handle opened as ",XcvMonitor <name>" or ",XcvPort <port>".
BOOL XcvDataW(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
              DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus);

// The port monitor interface a monitor module exports as InitializePrintMonitor2.
typedef struct _MONITORREG MONITORREG;
typedef struct _MONITORINIT {
  DWORD cbSize;
  HANDLE hSpooler;
  HKEY hckRegistryRoot;
  const MONITORREG* pMonitorReg;
  BOOL bLocal;
  LPCWSTR pszServerName;
} MONITORINIT, *PMONITORINIT;

typedef struct _MONITOR2 {
  DWORD cbSize;
  BOOL (*pfnEnumPorts)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf,
                       LPDWORD pcbNeeded, LPDWORD pcReturned);
  BOOL (*pfnOpenPort)(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle);
  BOOL (*pfnOpenPortEx)(HANDLE hMonitor, HANDLE hMonitorPort, LPWSTR pPortName, LPWSTR pPrinterName,
                        PHANDLE pHandle, struct _MONITOR2* pMonitor);
  BOOL (*pfnStartDocPort)(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
  BOOL (*pfnWritePort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
  BOOL (*pfnReadPort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
  BOOL (*pfnEndDocPort)(HANDLE hPort);
  BOOL (*pfnClosePort)(HANDLE hPort);
  BOOL (*pfnAddPort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
  BOOL (*pfnAddPortEx)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE lpBuffer, LPWSTR lpMonitorName);
  BOOL (*pfnConfigurePort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL (*pfnDeletePort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL (*pfnGetPrinterDataFromPort)(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                    DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                    LPDWORD lpcbReturned);
  BOOL (*pfnSetPortTimeOuts)(HANDLE hPort, void* lpCTO, DWORD reserved);
  BOOL (*pfnXcvOpenPort)(HANDLE hMonitor, LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv);
  DWORD (*pfnXcvDataPort)(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                          PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded);
  BOOL (*pfnXcvClosePort)(HANDLE hXcv);
  void (*pfnShutdown)(HANDLE hMonitor);
  DWORD (*pfnSendRecvBidiDataFromPort)(HANDLE hPort, DWORD dwAccessBit, LPCWSTR pAction, void* pReqData,
                                       void** ppResData);
} MONITOR2, *LPMONITOR2, *PMONITOR2;

typedef LPMONITOR2 (*PFN_InitializePrintMonitor2)(PMONITORINIT pMonitorInit, PHANDLE phMonitor);

// ---- DOS devices, a table of the root (HKLM "...\Session Manager\DOS Devices").
inline constexpr DWORD DDD_RAW_TARGET_PATH = 0x1, DDD_REMOVE_DEFINITION = 0x2,
                       DDD_EXACT_MATCH_ON_REMOVE = 0x4, DDD_NO_BROADCAST_SYSTEM = 0x8;
// Pushes a target in front of the device's (or removes the newest, or the one equal to
// lpTargetPath with DDD_EXACT_MATCH_ON_REMOVE).
BOOL DefineDosDeviceW(DWORD dwFlags, LPCWSTR lpDeviceName, LPCWSTR lpTargetPath);
// The device's targets, newest first, each terminated, the list by a second terminator; with a
// null name every device name. Answers the characters stored, 0 on error.
DWORD QueryDosDeviceW(LPCWSTR lpDeviceName, LPWSTR lpTargetPath, DWORD ucchMax);

#define OpenPrinter OpenPrinterW
#define GetPrinter GetPrinterW
#define SetPrinter SetPrinterW
#define DocumentProperties DocumentPropertiesW
#define DeviceCapabilities DeviceCapabilitiesW
#define StartDocPrinter StartDocPrinterW
#define AddJob AddJobW
#define GetJob GetJobW
#define SetJob SetJobW
#define EnumJobs EnumJobsW
#define EnumPorts EnumPortsW
#define EnumMonitors EnumMonitorsW
#define AddPort AddPortW
#define ConfigurePort ConfigurePortW
#define DeletePort DeletePortW
#define EnumPrinters EnumPrintersW
#define GetDefaultPrinter GetDefaultPrinterW
#define SetDefaultPrinter SetDefaultPrinterW
#define DefineDosDevice DefineDosDeviceW
#define QueryDosDevice QueryDosDeviceW
using PRINTER_DEFAULTS = PRINTER_DEFAULTSW;
using PRINTER_INFO_2 = PRINTER_INFO_2W;
using PRINTER_INFO_5 = PRINTER_INFO_5W;
using DOC_INFO_1 = DOC_INFO_1W;
using JOB_INFO_1 = JOB_INFO_1W;
using JOB_INFO_2 = JOB_INFO_2W;
using PORT_INFO_1 = PORT_INFO_1W;
using PORT_INFO_2 = PORT_INFO_2W;
