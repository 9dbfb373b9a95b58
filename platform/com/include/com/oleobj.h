// Embedded OLE objects: the interfaces between a container and an embedded object (drawing,
// presentation cache, storage, notifications), the functions that create, load, save, run and
// draw them, and the helpers around them (streams on global memory, class ids of storages, user
// types and verbs from the registry).
//
// Servers are in-process classes registered with the COM layer. Every object a container gets
// from OleCreate*/OleLoad is a handler around the server: it keeps the object's presentations in
// its cache ("\2OlePres000" ... streams of the object's storage), so the object draws without its
// server; it starts the server (OleRun) only when asked to or when an action needs it. An object
// whose class is not registered loads with its cached presentation, draws it, and saves its
// storage back unchanged. Static objects (pictures) are a presentation and nothing else.
#pragma once

#include "com/objbase.h"
#include "com/objidl.h"
#include "com/ole2.h"
#include "com/olectl.h"
#include "win32/gdi_metafile.h"
#include "win32/menu.h"

inline constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;

inline constexpr DWORD OLERENDER_NONE = 0;
inline constexpr DWORD OLERENDER_DRAW = 1;
inline constexpr DWORD OLERENDER_FORMAT = 2;
inline constexpr DWORD OLERENDER_ASIS = 3;

inline constexpr DWORD OLECLOSE_PROMPTSAVE = 2;

inline constexpr DWORD USERCLASSTYPE_FULL = 1;
inline constexpr DWORD USERCLASSTYPE_SHORT = 2;
inline constexpr DWORD USERCLASSTYPE_APPNAME = 3;

inline constexpr DWORD OLEMISC_ONLYICONIC = 0x2;
inline constexpr DWORD OLEMISC_INSERTNOTREPLACE = 0x4;
inline constexpr DWORD OLEMISC_STATIC = 0x8;
inline constexpr DWORD OLEMISC_CANLINKBYOLE1 = 0x20;
inline constexpr DWORD OLEMISC_ISLINKOBJECT = 0x40;

inline constexpr DWORD ADVF_NODATA = 1;
inline constexpr DWORD ADVF_PRIMEFIRST = 2;
inline constexpr DWORD ADVF_ONLYONCE = 4;
inline constexpr DWORD ADVFCACHE_NOHANDLER = 8;
inline constexpr DWORD ADVFCACHE_FORCEBUILTIN = 16;
inline constexpr DWORD ADVFCACHE_ONSAVE = 32;

// Menu flags of a verb (MF_*) and its attributes.
inline constexpr DWORD OLEVERBATTRIB_NEVERDIRTIES = 1;
inline constexpr DWORD OLEVERBATTRIB_ONCONTAINERMENU = 2;

inline constexpr HRESULT OLE_S_USEREG = 0x00040000;
inline constexpr HRESULT OLE_S_STATIC = 0x00040001;
inline constexpr HRESULT OLE_E_NOCONNECTION = static_cast<HRESULT>(0x80040004u);
inline constexpr HRESULT OLE_E_NOTRUNNING = static_cast<HRESULT>(0x80040005u);
inline constexpr HRESULT OLE_E_BLANK = static_cast<HRESULT>(0x80040007u);
inline constexpr HRESULT OLE_E_STATIC = static_cast<HRESULT>(0x8004000Bu);
inline constexpr HRESULT OLE_E_CANT_BINDTOSOURCE = static_cast<HRESULT>(0x8004000Au);
inline constexpr HRESULT OLE_E_INVALIDRECT = static_cast<HRESULT>(0x8004000Du);
inline constexpr HRESULT VIEW_E_DRAW = static_cast<HRESULT>(0x80040140u);
inline constexpr HRESULT CACHE_E_NOCACHE_UPDATED = static_cast<HRESULT>(0x80040170u);
inline constexpr HRESULT CACHE_S_FORMATETC_NOTSUPPORTED = 0x00040170;
inline constexpr HRESULT CACHE_S_SAMECACHE = 0x00040172;
inline constexpr HRESULT OLEOBJ_E_NOVERBS = static_cast<HRESULT>(0x80040180u);
inline constexpr HRESULT OLEOBJ_S_CANNOT_DOVERB_NOW = 0x00040181;

inline constexpr CLSID CLSID_NULL = GUID_NULL;

using LPSTREAM = IStream*;
using LPSTORAGE = IStorage*;
using LPOLEOBJECT = IOleObject*;
using DVASPECT = DWORD;
using USERCLASSTYPE = DWORD;
using HTASK = HANDLE;

// Classes of static objects: a picture and nothing else.
inline constexpr CLSID CLSID_StaticMetafile = {0x00000315, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr CLSID CLSID_StaticDib = {0x00000316, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr CLSID CLSID_Picture_EnhMetafile = {0x00000319, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// "Object Descriptor" data: what is being transferred, its size in .01 mm and the offset of the
// grab point; the names are UTF-16 texts at the byte offsets given (0: none).
typedef struct tagOBJECTDESCRIPTOR {
  ULONG cbSize;
  CLSID clsid;
  DWORD dwDrawAspect;
  SIZEL sizel;
  POINTL pointl;
  DWORD dwStatus;
  DWORD dwFullUserTypeName;
  DWORD dwSrcOfCopy;
} OBJECTDESCRIPTOR, *LPOBJECTDESCRIPTOR;

typedef struct tagOLEVERB {
  LONG lVerb;
  LPOLESTR lpszVerbName;  // task memory of the enumerator's caller
  DWORD fuFlags;          // MF_* of the verb's menu item
  DWORD grfAttribs;
} OLEVERB, *LPOLEVERB;

struct IEnumOLEVERB : IUnknown {
  // S_FALSE when fewer than celt were left.
  virtual HRESULT Next(ULONG celt, OLEVERB* rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumOLEVERB** ppenum) = 0;

 protected:
  ~IEnumOLEVERB() = default;
};

// Notifications from an object to its container (and from a server to its handler).
struct IAdviseSink : IUnknown {
  virtual void OnDataChange(FORMATETC* pFormatetc, STGMEDIUM* pStgmed) = 0;
  virtual void OnViewChange(DWORD dwAspect, LONG lindex) = 0;
  virtual void OnRename(IUnknown* pmk) = 0;
  virtual void OnSave() = 0;
  virtual void OnClose() = 0;

 protected:
  ~IAdviseSink() = default;
};

// An object kept in a storage. The object holds the storage from InitNew/Load until
// HandsOffStorage; Save writes into any storage (fSameAsLoad: the one it holds), and
// SaveCompleted (with the new storage, or null for the same) ends the save.
struct IPersistStorage : IPersist {
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT InitNew(IStorage* pStg) = 0;
  virtual HRESULT Load(IStorage* pStg) = 0;
  virtual HRESULT Save(IStorage* pStgSave, BOOL fSameAsLoad) = 0;
  virtual HRESULT SaveCompleted(IStorage* pStgNew) = 0;
  virtual HRESULT HandsOffStorage() = 0;

 protected:
  ~IPersistStorage() = default;
};

// Drawing an object. lprcBounds is the rectangle in hdcDraw's logical units; target devices,
// metafile bounds and the continue callback are not used here.
struct IViewObject : IUnknown {
  virtual HRESULT Draw(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev,
                       HDC hdcDraw, const RECTL* lprcBounds, const RECTL* lprcWBounds,
                       BOOL (*pfnContinue)(ULONG_PTR), ULONG_PTR dwContinue) = 0;
  virtual HRESULT GetColorSet(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd,
                              HDC hicTargetDev, void** ppColorSet) = 0;
  virtual HRESULT Freeze(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DWORD* pdwFreeze) = 0;
  virtual HRESULT Unfreeze(DWORD dwFreeze) = 0;
  // One sink per object: OnViewChange reaches it whenever the picture changed.
  virtual HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) = 0;
  virtual HRESULT GetAdvise(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) = 0;

 protected:
  ~IViewObject() = default;
};

struct IViewObject2 : IViewObject {
  // The size of the picture in .01 mm.
  virtual HRESULT GetExtent(DWORD dwDrawAspect, LONG lindex, DVTARGETDEVICE* ptd, LPSIZEL lpsizel) = 0;

 protected:
  ~IViewObject2() = default;
};

// The presentations a handler keeps. Cache adds a format (CF_METAFILEPICT, CF_ENHMETAFILE or
// CF_DIB) for an aspect; SetData fills it; InitCache fills every entry from a data object.
struct IOleCache : IUnknown {
  virtual HRESULT Cache(FORMATETC* pformatetc, DWORD advf, DWORD* pdwConnection) = 0;
  virtual HRESULT Uncache(DWORD dwConnection) = 0;
  virtual HRESULT EnumCache(IEnumSTATDATA** ppenumSTATDATA) = 0;
  virtual HRESULT InitCache(IDataObject* pDataObject) = 0;
  virtual HRESULT SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) = 0;

 protected:
  ~IOleCache() = default;
};

struct IRunnableObject : IUnknown {
  virtual HRESULT GetRunningClass(LPCLSID lpClsid) = 0;
  virtual HRESULT Run(void* pbc) = 0;
  virtual BOOL IsRunning() = 0;
  virtual HRESULT LockRunning(BOOL fLock, BOOL fLastUnlockCloses) = 0;
  virtual HRESULT SetContainedObject(BOOL fContained) = 0;

 protected:
  ~IRunnableObject() = default;
};

inline constexpr IID IID_IAdviseSink = {0x0000010f, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersistStorage = {0x0000010a, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IViewObject = {0x0000010d, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IViewObject2 = {0x00000127, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleCache = {0x0000011e, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IRunnableObject = {0x00000126, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IEnumOLEVERB = {0x00000104, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

DECLARE_INTERFACE_IID(IAdviseSink);
DECLARE_INTERFACE_IID(IPersistStorage);
DECLARE_INTERFACE_IID(IViewObject);
DECLARE_INTERFACE_IID(IViewObject2);
DECLARE_INTERFACE_IID(IOleCache);
DECLARE_INTERFACE_IID(IRunnableObject);
DECLARE_INTERFACE_IID(IEnumOLEVERB);

// A new embedded object of the class in pStg: the server is started, initialised in the storage
// and asked for the presentation renderopt names (OLERENDER_DRAW: the content picture;
// OLERENDER_FORMAT: pFormatEtc; OLERENDER_NONE: none). REGDB_E_CLASSNOTREG for an unknown class.
HRESULT OleCreate(REFCLSID rclsid, REFIID riid, DWORD renderopt, FORMATETC* pFormatEtc, IOleClientSite* pClientSite,
                  IStorage* pStg, LPVOID* ppvObj);
// An object from a file: a picture file (PNG, JPEG, GIF, BMP) becomes a static picture object; a
// compound file holding an object of a class becomes that object (its storage copied into pStg).
// rclsid must be CLSID_NULL. Other files: REGDB_E_CLASSNOTREG; a missing file STG_E_FILENOTFOUND.
HRESULT OleCreateFromFile(REFCLSID rclsid, LPCOLESTR lpszFileName, REFIID riid, DWORD renderopt,
                          FORMATETC* pFormatEtc, IOleClientSite* pClientSite, IStorage* pStg, LPVOID* ppvObj);
// An object's clipboard data (IOleObject::GetClipboardData) offer "Embed Source" (a copy of its
// storage), "Object Descriptor" and its pictures, CF_DIB always among them.
//
// An object from transferred data: "Embed Source" or "Embedded Object" (a storage) gives the object
// it holds; otherwise a picture (CF_ENHMETAFILE, CF_METAFILEPICT, CF_DIB, in that order) gives a
// static object. DV_E_FORMATETC when the data hold none of these.
HRESULT OleCreateFromData(IDataObject* pSrcDataObj, REFIID riid, DWORD renderopt, FORMATETC* pFormatEtc,
                          IOleClientSite* pClientSite, IStorage* pStg, LPVOID* ppvObj);
// A static object of the picture the data offer (pFormatEtc chooses; null: the first of
// CF_ENHMETAFILE, CF_METAFILEPICT, CF_DIB).
HRESULT OleCreateStaticFromData(IDataObject* pSrcDataObj, REFIID iid, DWORD renderopt, FORMATETC* pFormatEtc,
                                IOleClientSite* pClientSite, IStorage* pStg, LPVOID* ppvObj);
// S_OK when OleCreateFromData makes an embedded object of the data, OLE_S_STATIC when a static
// one, S_FALSE when none.
HRESULT OleQueryCreateFromData(IDataObject* pSrcDataObject);

// The object in the storage. Its class id picks the server; the object is not started. A storage
// whose presentation streams cannot be read still loads (it draws nothing and saves unchanged).
HRESULT OleLoad(IStorage* pStg, REFIID riid, IOleClientSite* pClientSite, LPVOID* ppvObj);
// Writes the class id, then asks the object to save itself.
HRESULT OleSave(IPersistStorage* pPS, IStorage* pStg, BOOL fSameAsLoad);
HRESULT OleDraw(IUnknown* pUnknown, DWORD dwAspect, HDC hdcDraw, LPCRECT lprcBounds);
HRESULT OleRun(IUnknown* pUnknown);
BOOL OleIsRunning(IOleObject* pObject);

// A stream over a global block that grows as it is written (a new block when hGlobal is null).
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm);
HRESULT GetHGlobalFromStream(IStream* pstm, HGLOBAL* phglobal);

HRESULT ReadClassStg(IStorage* pStg, CLSID* pclsid);
HRESULT WriteClassStg(IStorage* pStg, REFCLSID rclsid);

// HKCR\CLSID\{clsid} default value (full), its AuxUserType\2 (short) or AuxUserType\3 (app
// name), falling back to the full name; REGDB_E_CLASSNOTREG when the class has none.
HRESULT OleRegGetUserType(REFCLSID clsid, DWORD dwFormOfType, LPOLESTR* pszUserType);
// HKCR\CLSID\{clsid}\MiscStatus (per aspect key, else its default); 0 when absent.
HRESULT OleRegGetMiscStatus(REFCLSID clsid, DWORD dwAspect, DWORD* pdwStatus);
// HKCR\CLSID\{clsid}\Verb\<n> = "name,menu flags,attributes"; OLEOBJ_E_NOVERBS when there are none.
HRESULT OleRegEnumVerbs(REFCLSID clsid, IEnumOLEVERB** ppenum);

// Adds the object's verbs at uPos of hMenu: no object or no verbs gives a disabled "&Object"
// item; one verb the item "<verb> <short type> &Object"; several a popup "<short type> &Object"
// of the verbs (ids uIDVerbMin + verb number; verbs past uIDVerbMax are left out). *lphMenu
// gets the popup when there is one. FALSE when the menu was left without a usable item.
BOOL OleUIAddVerbMenuW(IOleObject* lpOleObj, LPCWSTR lpszShortType, HMENU hMenu, UINT uPos, UINT uIDVerbMin,
                       UINT uIDVerbMax, BOOL bAddConvert, UINT idConvert, HMENU* lphMenu);
inline BOOL OleUIAddVerbMenu(IOleObject* o, LPCWSTR t, HMENU m, UINT p, UINT mn, UINT mx, BOOL c, UINT ic, HMENU* h) {
  return OleUIAddVerbMenuW(o, t, m, p, mn, mx, c, ic, h);
}

namespace com {

// The clipboard formats of embedding, registered once per process.
CLIPFORMAT EmbedSourceFormat();       // "Embed Source"
CLIPFORMAT EmbeddedObjectFormat();    // "Embedded Object"
CLIPFORMAT ObjectDescriptorFormat();  // "Object Descriptor"

// A packed 32-bpp DIB (a global block the caller frees) of the picture at its recorded size;
// null when out of memory.
HGLOBAL PackedDibOfEnhMetaFile(HENHMETAFILE emf);

// The small drawing object of this system: a filled rectangle with a line of centred text.
// Its storage holds a "Contents" stream; it offers CF_ENHMETAFILE, CF_METAFILEPICT and CF_DIB
// and takes CF_UNICODETEXT through SetData as its new text.
inline constexpr CLSID CLSID_DrawingObject = {0x5B1D7A40, 0x7C2E, 0x4F61, {0x9A, 0x14, 0x3E, 0x62, 0xD0, 0x11, 0x7A, 0x01}};
// Registers the class (HKCR\CLSID\{...} with InprocServer32, ProgID "Veldra.DrawingObject",
// user types "Veldra Drawing Object"/"Drawing", verbs "&Edit" and "&Open", MiscStatus) and the
// server linked into this library. Undone by UnregisterDrawingObjectServer.
HRESULT RegisterDrawingObjectServer();
void UnregisterDrawingObjectServer();

}  // namespace com
