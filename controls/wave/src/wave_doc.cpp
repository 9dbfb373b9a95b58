// The voice document on its private working copy and the MCI "WaveAudio" device.
#include "wave/wave_doc.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cheapcvl/format_codes.h"
#include "client_framework/login_state.h"
#include "foundation/fs_operations.h"
#include "foundation/windows_platform.h"
#include "richcvl/wave_file.h"
#include "tpxclient/tpx_distrib.h"
#include "uicommon/message_box.h"
#include "uicommon/temp_files.h"
#include "wave/wave_ids.h"
#include "wave/wave_settings.h"
#include "wave/wave_view.h"
#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/path_map.h"
#include "win32/process.h"
#include "win32/scoped_generic.h"
#include "win32/stream.h"
#include "win32/synch.h"
#include "win32/systime.h"
#include "win32/tickclock.h"
#include "win32/utf.h"

namespace {

constexpr const char* kDocTopic = "CWaveDoc";

// The length is passed explicitly, so the conversion does not stop at a null character inside the
// string.
std::string DocUtf8(const CString& s) { return win32::Utf16ToUtf8(std::u16string_view(s.GetString(), s.GetLength())); }

// The size of the file, or -1 when it cannot be opened.
long long DocFileSize(const CString& path) {
  // All three share modes are granted so that this open does not clash with a handle that already
  // reads or writes the file, such as the one an open device may hold.
  win32::ScopedHandle h(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return -1;
  LARGE_INTEGER size{};
  const BOOL ok = GetFileSizeEx(h.get(), &size);
  h.reset();
  return ok ? static_cast<long long>(size.QuadPart) : -1;
}

// A new "Tra" file in the temporary folder (created, so the name is ours); empty on failure.
CString DocNewTraFile() {
  WCHAR buffer[MAX_PATH];
  return CreateTraTempName(buffer) ? CString(buffer) : CString();
}

// The random part of the generated server names: drawn once per process.
int DocProcessRandom() {
  // The initializer runs once, on the first call, which the CWaveDoc constructor makes. Later
  // calls return the same value between 0 and 99999, so within one process and for one user the
  // counter alone tells generated names apart.
  static const int value = [] {
    std::srand(static_cast<unsigned>(GetTickCount()));
    return std::rand() % 100000;
  }();
  return value;
}
// Shared by the documents of the process. The increment in MakeTempDistribName is atomic, so two
// calls get different numbers even when they run at the same time.
std::atomic<int> g_docDistribCounter{0};

}  // namespace

// Ten is the length of the prefix, and the comparison respects case: "/userdata/a.wav" qualifies,
// "/UserData/a.wav" does not. The bare prefix counts as a server path too.
bool IsServerPath(const CString& path) { return path.GetLength() >= 10 && path.Left(10) == u"/userdata/"; }

// Builds the 44 bytes of a WAVE file without samples: 12 bytes of RIFF header, a 24-byte fmt chunk
// and the 8-byte header of an empty data chunk.
std::string EmptyWaveFileBytes() {
  std::string b;
  // Appends the lowest byte first, as RIFF requires, whatever the byte order of the host: 8000
  // (0x1F40) becomes 40 1F 00 00.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [&](std::uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
  };
  b += "RIFF";
  // The RIFF size counts what follows this field: 4 for "WAVE", 8 + 16 for the fmt chunk and 8 for
  // the data chunk header, 36 in all. Another chunk or any samples would change it.
  u32(36);
  b += "WAVEfmt ";
  u32(16);
  // Format tag 1 is linear PCM; the second value is the number of channels.
  u16(1);
  u16(1);
  u32(8000);
  // Bytes per second must agree with the other fields: 8000 samples * 1 channel * 1 byte gives
  // 8000 again, with 1 byte per sample frame and 8 bits per sample.
  u32(8000);
  u16(1);
  u16(8);
  b += "data";
  u32(0);
  return b;
}

IMPLEMENT_DYNCREATE(CWaveDoc, CDocument)

CWaveDoc::CWaveDoc() { DocProcessRandom(); }

// The device is closed before the working copy is deleted, because it may hold that file open.
// DeleteContents leaves the working copy in place, so this is where it goes.
CWaveDoc::~CWaveDoc() {
  if (m_nDeviceId) {
    MCI_GENERIC_PARMS close{};
    mciSendCommandW(m_nDeviceId, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&close));
  }
  if (!m_strWorkFile.IsEmpty()) DeleteFileW(m_strWorkFile);
}

// Looks at the first view alone. The result is null when there is no view or it is of another
// class, so callers have to test it.
CWaveView* CWaveDoc::GetWaveView() const {
  POSITION pos = GetFirstViewPosition();
  return pos ? dynamic_cast<CWaveView*>(GetNextView(pos)) : nullptr;
}

BOOL CWaveDoc::IsModified() { return CDocument::IsModified(); }
void CWaveDoc::SetModifiedFlag(BOOL bModified) { CDocument::SetModifiedFlag(bModified); }

// Sets MFC's flag and m_bLocalModified together. OnSaveDocument reads the latter to decide whether
// saving under another path can be a plain copy; SetModifiedFlag leaves it alone.
void CWaveDoc::SetModifiedFlagEx(BOOL bModified) {
  CDocument::SetModifiedFlag(bModified);
  m_bLocalModified = bModified;
  WaveTrace(kDocTopic, "SetModifiedFlagEx - modified <%s>", bModified ? "True" : "False");
}

// Reads the thread's last error at the moment of the call, so the number belongs to the latest API
// call that set one.
void CWaveDoc::ReportWindowsError(const char* operation) {
  WaveTrace(kDocTopic, "%s failed with error %d", operation, static_cast<int>(GetLastError()));
}

// Creates the working copy on first use; later calls return at once and leave its contents alone.
// If no temporary name can be made, the member stays empty and the next call tries again.
void CWaveDoc::EnsureWorkFile() {
  if (!m_strWorkFile.IsEmpty()) return;
  m_strWorkFile = CreateTempFileName();
  if (m_strWorkFile.IsEmpty()) {
    WaveTrace(kDocTopic, "EnsureWorkFile - no temporary file");
    return;
  }
  // The file was created for us just now: write the empty recording into it.
  win32::ScopedHandle h(CreateFileW(m_strWorkFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return;
  const std::string bytes = EmptyWaveFileBytes();
  DWORD written = 0;
  WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// MFC calls this from its own OnNewDocument, OnOpenDocument and OnCloseDocument, and the view
// calls it directly. The position timer stops before the device goes.
void CWaveDoc::DeleteContents() {
  CWaveView* view = GetWaveView();
  if (view) view->StopPositionTimer();
  if (m_nDeviceId) {
    MCI_GENERIC_PARMS close{reinterpret_cast<DWORD_PTR>(view && view->m_hWnd ? view->m_hWnd : GetDesktopWindow())};
    const MCIERROR error = mciSendCommandW(m_nDeviceId, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&close));
    if (error && view) view->ShowMciError(error);
    // Reset even when the close reports an error, so that no later command uses the old id.
    m_nDeviceId = 0;
  }
  DeleteTemporaryDocuments();
}

void CWaveDoc::DeleteTemporaryDocuments() {
  // The flag marks m_strDistribFile as an upload made for this document; a server file that was
  // merely opened must not reach rm. Name and flag are cleared even when the removal fails, so it
  // is not tried again.
  if (m_bDistribCreated) {
    if (!tpx::distrib::rm(DocUtf8(m_strDistribFile)))
      WaveTrace(kDocTopic, "DeleteTemporaryDocuments - could not remove <%s>", DocUtf8(m_strDistribFile).c_str());
    m_strDistribFile.Empty();
    m_bDistribCreated = FALSE;
  }
  if (m_bTempLocal) {
    // The temporary local file is the document's path name; the working copy stays until the
    // document goes, as the device may hold it.
    const CString temp = GetPathName();
    // The path name can have changed since the flag was set. Server paths and the working copy are
    // therefore left alone, and just a separate local file is deleted.
    if (IsServerPath(temp))
      WaveTrace(kDocTopic, "DeleteTemporaryDocuments - Temp local file error <%s>", DocUtf8(temp).c_str());
    else if (!temp.IsEmpty() && temp != m_strWorkFile)
      DeleteFileW(temp);
    m_bTempLocal = FALSE;
  }
}

BOOL CWaveDoc::OnNewDocument() {
  // Cleared before MFC's OnNewDocument, which calls DeleteContents: with the flag still set, the
  // file under the current path name would be deleted.
  m_bTempLocal = FALSE;
  m_bOpenedLocal = FALSE;
  if (!CDocument::OnNewDocument()) {
    WaveTrace(kDocTopic, "OnNewDocument - could not create a new file");
    return FALSE;
  }
  return WaveOpen(nullptr);
}

// Brings the file into the working copy and opens the device on that, so changes reach the source
// only through a save. A server file is first fetched to a temporary local copy.
BOOL CWaveDoc::OnOpenDocument(LPCWSTR lpszPathName) {
  CString path = lpszPathName ? lpszPathName : u"";
  // Recorded before the checks that can fail, because OnLoginDone compares it with
  // m_strDistribFile to see whether a server file still has to be fetched.
  m_strOpenedName = path;
  const bool local = Vo::FsExists(Vo::FsPathFromWide(path.GetString()));
  if (!local && client::LoginState() == 0) {
    WaveTrace(kDocTopic, "OnOpenDocument - user not logged in");
    return FALSE;
  }
  bool fetched = false;
  if (IsServerPath(path)) {
    const CString copy = DocNewTraFile();
    if (copy.IsEmpty()) {
      ReportWindowsError("OnOpenDocument");
      return FALSE;
    }
    // Gives a login in progress up to five seconds. The result is not examined, so the fetch is
    // tried after a timeout as well.
    if (CWaveView* view = GetWaveView(); view && view->m_hLoginDone) WaitForSingleObject(view->m_hLoginDone.get(), 5000);
    if (!tpx::distrib::get(DocUtf8(path), DocUtf8(copy))) {
      WaveTrace(kDocTopic, "OnOpenDocument - could not get the file");
      ReportWindowsError("OnOpenDocument");
      DeleteFileW(copy);
      return FALSE;
    }
    // The previous copy goes only once the new file has arrived; a failed fetch leaves it and the
    // old server name in place.
    if (!m_strServerCopy.IsEmpty() && m_strServerCopy != copy) DeleteFileW(m_strServerCopy);
    // An upload of this document goes now, before its name is replaced by the opened one (which
    // must never be removed from the server).
    DeleteTemporaryDocuments();
    m_strServerCopy = copy;
    m_strDistribFile = path;
    path = copy;
    fetched = true;
  }
  // The local branch of OnSaveDocument copies the recording back to this path. For a server file
  // it is the fetched copy, not the server path.
  m_strSourceFile = path;
  EnsureWorkFile();
  if (!path.IsEmpty() && !CopyFileW(path, m_strWorkFile, FALSE)) ReportWindowsError("OnOpenDocument copy");
  // MFC's implementation calls DeleteContents, which closes the device. For a fetched file
  // m_bDistribCreated is already FALSE by now, so the opened server file is not removed on the
  // way.
  if (!CDocument::OnOpenDocument(m_strWorkFile)) {
    WaveTrace(kDocTopic, "OnOpenDocument - could not open the file <%s>", DocUtf8(m_strWorkFile).c_str());
    ReportWindowsError("OnOpenDocument");
    return FALSE;
  }
  m_bTempLocal = FALSE;
  // After a fetch an existing path name is kept and just an empty one is filled in. FALSE keeps
  // the temporary name out of the recent file list.
  if (!fetched || GetPathName().IsEmpty()) SetPathName(m_strWorkFile, FALSE);
  if (CWaveView* view = GetWaveView()) view->m_nLength = -1;
  return WaveOpen(m_strWorkFile);
}

// A null name opens an empty device for a new recording, an empty string opens nothing, and any
// other name opens that file. The result is 1 on success and 2 when MCI refuses; both are nonzero,
// so callers that treat it as a BOOL carry on without a device.
int CWaveDoc::WaveOpen(LPCWSTR lpszFileName) {
  const CString name = lpszFileName ? lpszFileName : u"";
  if (lpszFileName && *lpszFileName) {
    const int platform = GetWindowsPlatform();
    if (platform == 1 || platform == 2) {
      // Those systems play only linear WAVE files: the telephony laws become 16-bit PCM.
      std::string native;
      if (win32::MapPath(std::u16string(name.GetString()), native)) {
        int format = 0;
        if (std::FILE* f = std::fopen(native.c_str(), "rb")) {
          WAV_FORMAT header;
          std::uint32_t dataLength = 0;
          bool bigEndian = false;
          // An unreadable header counts as format 0, which leads to no conversion.
          if (WAV_ReadHeader(f, header, dataLength, 0, &format, &bigEndian) != 0) format = 0;
          std::fclose(f);
        }
        if (format == CVL_FRM_WAV_A || format == CVL_FRM_WAV_MU) {
          // The result is written beside the original and moved over it only on success, so a
          // failed conversion leaves the original intact and the device still opens the same path.
          const std::string converted = native + ".pcm16";
          std::error_code ec;
          if (cvl_ConvertVoice(native.c_str(), format, converted.c_str(), CVL_FRM_WAV_16) == 0) {
            if (std::rename(converted.c_str(), native.c_str()) != 0)  // moved, else copied
              std::filesystem::copy_file(converted, native, std::filesystem::copy_options::overwrite_existing, ec);
          } else
            WaveTrace(kDocTopic, "WaveOpen - conversion failed");
          // After a successful rename nothing is left under this name; this clears the remains of
          // a copy or a failed conversion.
          std::remove(converted.c_str());
        } else {
          WaveTrace(kDocTopic, "WaveOpen - invalid format");
        }
      }
    }
  }
  if (lpszFileName && !*lpszFileName) return 1;
  CWaveView* view = GetWaveView();
  if (view) {
    view->ClosePlayingDocument();
    // A null name means a device without data. OnWaveAnnotateTel later uses m_bLoadedWithData to
    // choose between RECORD and RECORD OVERRIDE.
    view->m_bHasData = view->m_bLoadedWithData = !name.IsEmpty();
  }
  MCI_WAVE_OPEN_PARMSW open{};
  open.dwCallback = reinterpret_cast<DWORD_PTR>(view && view->m_hWnd ? view->m_hWnd : nullptr);
  open.lpstrDeviceType = u"WaveAudio";
  open.lpstrElementName = name.GetString();
  open.dwBufferSeconds = 5;
  // The alias is the tick count; a second device opened in the same millisecond gets a suffix
  // rather than failing.
  CString alias;
  alias.Format(u"%lu", static_cast<unsigned long>(GetTickCount()));
  MCIERROR error = 0;
  // With a tick count of 5000 the aliases are 5000, 5000_1 and so on up to 5000_99. Any result
  // other than a duplicate alias ends the loop, success or not.
  for (int attempt = 0; attempt < 100; ++attempt) {
    CString tryAlias = alias;
    if (attempt) tryAlias.AppendFormat(u"_%d", attempt);
    open.lpstrAlias = tryAlias.GetString();
    error = mciSendCommandW(0, MCI_OPEN,
                           MCI_WAIT | MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_ALIAS | MCI_WAVE_OPEN_BUFFER,
                           reinterpret_cast<DWORD_PTR>(&open));
    if (error != MCIERR_DUPLICATE_ALIAS) break;
  }
  if (error) {
    WCHAR text[256] = {};
    mciGetErrorStringW(error, text, 256);
    WaveTrace(kDocTopic, "WaveOpen - Opening the wave file <%s> failed,  file exist: <%d>, MCI error <%d> buffer <%s>",
              DocUtf8(name).c_str(), Vo::FsExists(Vo::FsPathFromWide(name.GetString())) ? 1 : 0, static_cast<int>(error),
              win32::Utf16ToUtf8(text).c_str());
    return 2;
  }
  m_nDeviceId = open.wDeviceID;
  // These settings belong to the opened device, so they have to be made again after each open.
  MCI_WAVE_SET_PARMS set{};
  set.dwTimeFormat = MCI_FORMAT_MILLISECONDS;
  mciSendCommandW(m_nDeviceId, MCI_SET, MCI_WAIT | MCI_SET_TIME_FORMAT | MCI_WAVE_SET_ANYINPUT | MCI_WAVE_SET_ANYOUTPUT,
                  reinterpret_cast<DWORD_PTR>(&set));
  if (view) {
    view->m_nPosition = 0;
    view->m_nState = CWaveView::kStopped;
    view->m_nLength = -1;
    if (view->m_hWnd) {
      view->UpdateInformationRect();
      view->OnDocumentLoaded();
    }
  }
  if (!name.IsEmpty()) m_bOpenedLocal = TRUE;
  return 1;
}

// An unmodified document going to another path is copied or uploaded straight from its current
// path name. Otherwise the recording is first written to the working copy or, for a server path,
// to a new Tra file, and from there to the source file or the server.
BOOL CWaveDoc::OnSaveDocument(LPCWSTR lpszPathName) {
  const CString path = lpszPathName ? lpszPathName : u"";
  EnsureWorkFile();
  // A document that was not opened from a file takes this path as its source, which the local
  // branch at the end copies to.
  if (m_strSourceFile.IsEmpty()) m_strSourceFile = path;
  CWaveView* view = GetWaveView();
  if (view) view->DoWaveStop(FALSE);
  const bool toServer = IsServerPath(path);
  if (!m_bLocalModified && path != GetPathName()) {
    if (toServer) return tpx::distrib::put(DocUtf8(GetPathName()), DocUtf8(path));
    return CopyFileW(GetPathName(), path, FALSE);
  }
  CString target = m_strWorkFile;
  CString tra;
  if (toServer) {
    tra = DocNewTraFile();
    if (tra.IsEmpty()) {
      ReportWindowsError("OnSaveDocument");
      return FALSE;
    }
    target = tra;
  }
  // Does nothing for a local save, where tra is empty. Each return below calls it first, and a new
  // one must do so too.
  auto dropTra = [&] {
    if (!tra.IsEmpty()) DeleteFileW(tra);
  };
  if (view && !view->m_strOutFile.IsEmpty()) {
    // The telephone script recorded the message: its file replaces the buffer.
    if (m_nDeviceId) {
      // The device may hold the target open, so it is closed before the fetched recording
      // overwrites that file.
      MCI_GENERIC_PARMS close{};
      mciSendCommandW(m_nDeviceId, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&close));
      m_nDeviceId = 0;
    }
    if (!tpx::distrib::get(DocUtf8(view->m_strOutFile), DocUtf8(target))) {
      WaveTrace(kDocTopic, "OnSaveDocument - could not get <%s>", DocUtf8(view->m_strOutFile).c_str());
      dropTra();
      return FALSE;
    }
    WaveOpen(target);
  } else {
    if (!m_nDeviceId) {
      WaveTrace(kDocTopic, "OnSaveDocument - No mci device opened for saving");
      dropTra();
      return FALSE;
    }
    if (IsModified()) {
      // The first member is the callback window, which is not needed because MCI_WAIT holds the
      // call until the file is written.
      MCI_SAVE_PARMSW save{0, target.GetString()};
      const MCIERROR error =
          mciSendCommandW(m_nDeviceId, MCI_SAVE, MCI_WAIT | MCI_SAVE_FILE, reinterpret_cast<DWORD_PTR>(&save));
      if (error) {
        if (view) view->ShowMciError(error);
        dropTra();
        return FALSE;
      }
    }
  }
  SetModifiedFlagEx(FALSE);
  BOOL result = TRUE;
  if (toServer) {
    // A document that was never modified has nothing in the buffer's file: send the working copy.
    const CString upload = DocFileSize(target) > 0 ? target : m_strWorkFile;
    result = tpx::distrib::put(DocUtf8(upload), DocUtf8(path));
    if (!result) WaveTrace(kDocTopic, "OnSaveDocument - tpx::distrib::put failed");
  } else if (m_strSourceFile != m_strWorkFile) {
    // When the source is the working copy itself, MCI_SAVE has already written it in place and no
    // copy is made.
    result = CopyFileW(m_strWorkFile, m_strSourceFile, FALSE);
    if (!result) ReportWindowsError("OnSaveDocument copy");
  }
  dropTra();
  return result;
}

void CWaveDoc::OnCloseDocument() {
  if (!m_strServerCopy.IsEmpty()) {
    DeleteFileW(m_strServerCopy);
    m_strServerCopy.Empty();
  }
  m_strOpenedName.Empty();
  // Comes last, since MFC normally deletes the document object in this call and members must not
  // be touched afterwards.
  CDocument::OnCloseDocument();
}

// Saves without asking. A failed save returns FALSE, which makes MFC abandon the close.
BOOL CWaveDoc::SaveModified() {
  if (IsModified()) return DoFileSave();
  return TRUE;
}

// A null name saves under the current path name. With bReplace the saved path becomes the
// document's own and loses its temporary mark, so DeleteTemporaryDocuments will not delete it.
BOOL CWaveDoc::DoSave(LPCWSTR lpszPathName, BOOL bReplace) {
  const CString path = lpszPathName ? CString(lpszPathName) : GetPathName();
  if (OnSaveDocument(path)) {
    if (bReplace) {
      SetPathName(path, FALSE);
      m_bTempLocal = FALSE;
    }
    return TRUE;
  }
  // The target is the document's own file (no file dialog here): it stays as it was.
  WaveTrace(kDocTopic, "DoSave - saving <%s> failed", DocUtf8(path).c_str());
  return FALSE;
}

CString CWaveDoc::MakeTempDistribName(const CString& user) {
  // The process id keeps two programs of one user apart; the separators keep the numbers apart.
  CString name;
  // User "anna" in process 1234 with random part 567 and counter 0 gives
  // /userdata/playing/anna_1234_567_0.wav.
  name.Format(u"/userdata/playing/%s_%lu_%d_%d.wav", user.GetString(),
              static_cast<unsigned long>(GetCurrentProcessId()), DocProcessRandom(), g_docDistribCounter++);
  return name;
}

// Puts the recording on the server under a generated name that StartPhoneScript can hand to the
// voice port. If the working copy has no content, an empty voice file is written and uploaded
// instead.
BOOL CWaveDoc::CreateTempDistribFilename() {
  const CString serverName = MakeTempDistribName(CString(win32::Utf8ToUtf16(client::GetLoginUser()).c_str()));
  CString local = m_strWorkFile;
  if (local.IsEmpty() || DocFileSize(local) <= 0) {
    if (local.IsEmpty()) local = DocNewTraFile();
    std::string native;
    VoiceFilePtr voice;
    const std::uint32_t mask = WaveSettings().voiceMailFormat ? CVL_MSK_WAV_A : CVL_MSK_WAV_MU;
    if (!local.IsEmpty() && win32::MapPath(std::u16string(local.GetString()), native))
      voice = WAV_OpenAs(native.c_str(), "wb", mask, false);
    if (!voice || WAV_Close(voice) != 0) {
      WaveTrace(kDocTopic, "CreateTempDistribFilename - error creating temporary file <%s>", DocUtf8(local).c_str());
    }
    SetPathName(local, FALSE);
    // Lets DeleteTemporaryDocuments delete the file under the path name, unless that is the
    // working copy.
    m_bTempLocal = TRUE;
  }
  if (!tpx::distrib::put(DocUtf8(local), DocUtf8(serverName))) {
    WaveTrace(kDocTopic, "CreateTempDistribFilename - tpx::distrib::put failed");
    return FALSE;
  }
  // Set after the upload has succeeded, so a failure leaves the earlier name and the document does
  // not claim a file that was never stored.
  m_strDistribFile = serverName;
  m_bDistribCreated = TRUE;
  return TRUE;
}

// Writes the recording to the given file while the document keeps its path name and modified
// state. A telephone recording is fetched directly if possible; should that fail, the ordinary
// save is tried.
BOOL CWaveDoc::DoSaveAsTemp(LPCWSTR lpszFileName) {
  const CString file = lpszFileName ? lpszFileName : u"";
  const CString oldPath = GetPathName();
  const BOOL wasModified = IsModified();
  CWaveView* view = GetWaveView();
  if (view && !view->m_strOutFile.IsEmpty() &&
      tpx::distrib::get(DocUtf8(view->m_strOutFile), DocUtf8(file)))
    return TRUE;
  const BOOL saved = OnSaveDocument(file);
  if (!oldPath.IsEmpty()) SetPathName(oldPath, FALSE);
  // OnSaveDocument clears the modified flags when it writes the recording; restoring them keeps
  // the document due for its real save.
  SetModifiedFlagEx(wasModified);
  if (DocFileSize(file) > 0) return saved;
  CString text, caption;
  text.LoadString(IDS_WAVE_EMPTY_NOT_SENT);
  caption.LoadString(IDS_WAVE_CAPTION_PRODUCT);
  ::MessageBoxW(view ? view->m_hWnd : nullptr, text, caption, MB_OK | MB_ICONINFORMATION);
  return FALSE;
}

BOOL CWaveDoc::OpenChangedDocument(LPCWSTR lpszName) {
  const CString name = lpszName ? lpszName : u"";
  const BOOL distribCreated = m_bDistribCreated;
  // Rebuilding the document runs DeleteTemporaryDocuments, which would remove the upload from the
  // server. If that is the very file to be opened, the flag is hidden until the open is done.
  if (m_bDistribCreated && m_strDistribFile.CompareNoCase(name) == 0) m_bDistribCreated = FALSE;
  const BOOL wasModified = IsModified();
  m_bTempLocal = FALSE;
  m_bOpenedLocal = FALSE;
  // Leaves an empty device open in case the open below returns early. Otherwise MFC's
  // OnOpenDocument closes it again through DeleteContents.
  if (!CDocument::OnNewDocument() || !WaveOpen(nullptr))
    WaveTrace(kDocTopic, "OnNewDocumentEx - could not create a new file");
  const BOOL opened = OnOpenDocument(name);
  SetModifiedFlagEx(wasModified);
  // The contents now match the server file, so saving under another path may be a plain copy
  // although the modified flag is kept.
  if (IsServerPath(name)) m_bLocalModified = FALSE;
  m_bDistribCreated = distribCreated;
  if (CWaveView* view = GetWaveView()) view->m_bPlayOnPhonePending = FALSE;
  return opened;
}
