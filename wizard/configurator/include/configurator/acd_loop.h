// The waiting loop of an ACD group: `ACDLoop`, one "LOOP" object of the directory (what callers
// hear while every agent is busy, how many may wait, and the time factors of that number), edited
// in layers like every configuration object. Its stored texts are taken apart and made by the
// functions below, which the loop's parts and its editors share.
#pragma once

#include <string>
#include <vector>

#include "configurator/users.h"

inline constexpr IID IID_IACDLoop = {0xEB3639B5, 0x63E5, 0x42CC, {0xAC, 0x42, 0x4C, 0xFF, 0xBB, 0x8E, 0xD8, 0xB4}};

struct IACDLoop : IqelObject {
  virtual HRESULT get_Extension(BSTR* v) = 0;
  virtual HRESULT put_Extension(BSTR v) = 0;
  // 4 fields (file name, music-on-hold seconds, repeat, cannot be interrupted) by entries.
  virtual HRESULT get_PlaybackFiles(SAFEARRAY** v) = 0;
  virtual HRESULT put_PlaybackFiles(SAFEARRAY* v) = 0;
  // 5 VARIANTs: base, operator, factor, 1 for a time factor ('T') else 0 ('A'), dynamic.
  virtual HRESULT get_MaxCalls(SAFEARRAY** v) = 0;
  virtual HRESULT put_MaxCalls(SAFEARRAY* v) = 0;
  // VT_I4, 3 fields (factor, start, end; end -1 is open) by rows.
  virtual HRESULT get_TimeFactors(SAFEARRAY** v) = 0;
  virtual HRESULT put_TimeFactors(SAFEARRAY* v) = 0;
  virtual HRESULT get_VogueLoopMode(long* v) = 0;
};

DECLARE_INTERFACE_IID(IACDLoop);

BEGIN_DISP_TABLE(IACDLoop)
DISP_PROPGET(1, u"Id", get_Id)
DISP_PROPPUT(1, u"Id", put_Id)
DISP_PROPGET(2, u"Name", get_Name)
DISP_PROPPUT(2, u"Name", put_Name)
DISP_PROPGET(3, u"Extension", get_Extension)
DISP_PROPPUT(3, u"Extension", put_Extension)
DISP_PROPGET(7, u"VogueLoopMode", get_VogueLoopMode)
END_DISP_TABLE();

namespace configurator {

// ---- stored forms ------------------------------------------------------------------------------

// Most play list entries and time factor rows a loop holds: the readers read this many, the
// writers refuse more and delete the keys of every entry beyond a shorter list.
inline constexpr int kLoopListLimit = 6;
// The server folder of the loop's voice files.
inline constexpr char kLoopVoiceFolder[] = "/userdata/Voice/Loop/";

struct LoopPlaybackFile {
  std::string file;
  long musicOnHold = 0;
  bool repeat = false;
  bool uninterruptible = false;
};
// "%s,%d,%s,%s" with "X" or one blank for the flags. False for a name that holds a comma (it
// would split the entry) or for a text longer than an entry holds (its flags would be cut off).
bool PlaybackFileText(const LoopPlaybackFile& entry, std::string& text);
// The first four comma pieces; a flag is set unless its piece is exactly one blank.
LoopPlaybackFile ParsePlaybackFile(const std::string& text);

struct LoopMaxCalls {
  long base = 30;
  std::string op = "+";
  long factor = 0;
  long timeFactor = 0;  // 1: the factor counts time factors ('T'), 0: ready agents ('A')
  bool dynamic = false;
};
// An empty text is "30".
LoopMaxCalls ParseMaxCalls(const std::string& text);
// False for a negative number or an operator other than "+", "-", "*" (the text would read back
// otherwise).
bool MaxCallsText(const LoopMaxCalls& value, std::string& text);

struct LoopTimeFactor {
  long factor = 0;
  long start = 0;
  long end = -1;  // -1: open end
};
LoopTimeFactor ParseTimeFactor(const std::string& text);
// "%ld-%s=%ld"; false for a negative start or an end below -1.
bool TimeFactorText(const LoopTimeFactor& row, std::string& text);

// The arrays of the interface and back. The readers of a caller's array check its shape, bounds
// and element types and answer E_INVALIDARG for anything else (also for more than
// kLoopListLimit entries or rows, or for a value that has no stored form).
HRESULT PlaybackFilesArray(const std::vector<LoopPlaybackFile>& entries, SAFEARRAY** out);
HRESULT ReadPlaybackFilesArray(SAFEARRAY* array, std::vector<LoopPlaybackFile>& entries);
HRESULT MaxCallsArray(const LoopMaxCalls& value, SAFEARRAY** out);
HRESULT ReadMaxCallsArray(SAFEARRAY* array, LoopMaxCalls& value);
HRESULT TimeFactorsArray(const std::vector<LoopTimeFactor>& rows, SAFEARRAY** out);
HRESULT ReadTimeFactorsArray(SAFEARRAY* array, std::vector<LoopTimeFactor>& rows);

// Whether the server's system-wide loop mode ("$SYSTEM" "ACDPARA" "GLOBAL" "LOOPMODE") is exactly
// "VOGUE"; a failing read is returned.
HRESULT ReadVogueLoopMode(ICorrelationDatabase* db, bool& vogue);

// ---- the loop ----------------------------------------------------------------------------------

// The bottom layer: every get reads the directory and every put writes it. The first write of a
// loop without an Id makes its key, from "#CEA-" and the value written.
class ATL_NO_VTABLE ACDLoopDatabase : public CComObjectRootEx<CComSingleThreadModel>,
                                      public ServiceContainer,
                                      public IDispatchImpl<IACDLoop>,
                                      public DatabasePart {
 public:
  CONFIGURATOR_DATABASE_PART(ACDLoopDatabase, IACDLoop)

  ACDLoopDatabase();
  IUnknown* ContainerUnknown() override { return GetUnknown(); }

  HRESULT get_Id(BSTR* v) override { return id_.Get(v); }
  HRESULT put_Id(BSTR v) override { return id_.Put(v); }
  HRESULT get_Name(BSTR* v) override { return ReadText("NAME", v); }
  HRESULT put_Name(BSTR v) override { return WriteText("NAME", NarrowText(v)); }
  HRESULT get_Extension(BSTR* v) override { return ReadText("ACD_DEVICE", v); }
  HRESULT put_Extension(BSTR v) override { return WriteText("ACD_DEVICE", NarrowText(v)); }
  HRESULT get_PlaybackFiles(SAFEARRAY** v) override;
  HRESULT put_PlaybackFiles(SAFEARRAY* v) override;
  HRESULT get_MaxCalls(SAFEARRAY** v) override;
  HRESULT put_MaxCalls(SAFEARRAY* v) override;
  HRESULT get_TimeFactors(SAFEARRAY** v) override;
  HRESULT put_TimeFactors(SAFEARRAY* v) override;
  HRESULT get_VogueLoopMode(long* v) override;

 private:
  HRESULT Read(const std::string& key, std::string& value);
  HRESULT ReadText(const char* key, BSTR* v);
  HRESULT WriteText(const std::string& key, const std::string& value);
  // Writes `texts` under prefix 1..n and deletes the keys after them up to the limit; the first
  // failure is returned.
  HRESULT WriteList(const char* prefix, const std::vector<std::string>& texts);
  // The texts under prefix 1, 2, ... up to the limit, ending at the first missing, empty or
  // unreadable one.
  std::vector<std::string> ReadList(const char* prefix);
  ServicePoint correlation_{*this, IID_ICorrelationDatabase};
  ServicePoint objects_{*this, IID_IqelObjects};
  ObjectId id_;
};

// A working layer: a cache of every property, written into the part below at commit in the order
// Name, Extension, PlaybackFiles, MaxCalls, TimeFactors.
class ATL_NO_VTABLE ACDLoopTransaction : public CComObjectRootEx<CComSingleThreadModel>,
                                         public IDispatchImpl<IACDLoop>,
                                         public TransactionPart {
 public:
  CONFIGURATOR_TRANSACTION_PART(ACDLoopTransaction, IACDLoop)

  void FinalRelease();
  HRESULT AttachParent(IUnknown* parent) override { return QueryInterfaceInto(parent, parent_); }
  HRESULT CopyState(bool toParent) override;
  HRESULT Rollback() override;

  HRESULT get_Id(BSTR* v) override { return parent_->get_Id(v); }
  HRESULT put_Id(BSTR v) override { return parent_->put_Id(v); }
  HRESULT get_Name(BSTR* v) override { return GetText(name_, &IACDLoop::get_Name, v); }
  HRESULT put_Name(BSTR v) override { return SetString(name_, v); }
  HRESULT get_Extension(BSTR* v) override { return GetText(extension_, &IACDLoop::get_Extension, v); }
  HRESULT put_Extension(BSTR v) override { return SetString(extension_, v); }
  HRESULT get_PlaybackFiles(SAFEARRAY** v) override { return GetArray(files_, &IACDLoop::get_PlaybackFiles, v); }
  HRESULT put_PlaybackFiles(SAFEARRAY* v) override;
  HRESULT get_MaxCalls(SAFEARRAY** v) override { return GetArray(maxCalls_, &IACDLoop::get_MaxCalls, v); }
  HRESULT put_MaxCalls(SAFEARRAY* v) override;
  HRESULT get_TimeFactors(SAFEARRAY** v) override { return GetArray(factors_, &IACDLoop::get_TimeFactors, v); }
  HRESULT put_TimeFactors(SAFEARRAY* v) override;
  HRESULT get_VogueLoopMode(long* v) override { return parent_->get_VogueLoopMode(v); }

 private:
  HRESULT GetText(BSTR field, HRESULT (IACDLoop::*get)(BSTR*), BSTR* v);
  HRESULT GetArray(SAFEARRAY* field, HRESULT (IACDLoop::*get)(SAFEARRAY**), SAFEARRAY** v);
  void Clear();
  CComPtr<IACDLoop> parent_;
  BSTR name_ = nullptr, extension_ = nullptr;
  SAFEARRAY* files_ = nullptr;
  SAFEARRAY* maxCalls_ = nullptr;
  SAFEARRAY* factors_ = nullptr;
};

// One waiting loop: the outer object over its layers.
class ATL_NO_VTABLE ACDLoop : public LayeredObject<IACDLoop> {
 public:
  CONFIGURATOR_LAYERED_OBJECT(ACDLoop, IACDLoop)

  ACDLoop();
  ~ACDLoop() override;
  static int LiveObjects();

  HRESULT get_Extension(BSTR* v) override { return top_->get_Extension(v); }
  HRESULT put_Extension(BSTR v) override { return top_->put_Extension(v); }
  HRESULT get_PlaybackFiles(SAFEARRAY** v) override { return top_->get_PlaybackFiles(v); }
  HRESULT put_PlaybackFiles(SAFEARRAY* v) override { return top_->put_PlaybackFiles(v); }
  HRESULT get_MaxCalls(SAFEARRAY** v) override { return top_->get_MaxCalls(v); }
  HRESULT put_MaxCalls(SAFEARRAY* v) override { return top_->put_MaxCalls(v); }
  HRESULT get_TimeFactors(SAFEARRAY** v) override { return top_->get_TimeFactors(v); }
  HRESULT put_TimeFactors(SAFEARRAY* v) override { return top_->put_TimeFactors(v); }
  HRESULT get_VogueLoopMode(long* v) override { return top_->get_VogueLoopMode(v); }

 protected:
  HRESULT CreateDatabase(ITransaction** out) override { return CreatePart<ACDLoopDatabase>(out); }
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<ACDLoopTransaction>(out); }
};

}  // namespace configurator
