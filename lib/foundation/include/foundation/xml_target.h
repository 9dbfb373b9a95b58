// Targets of XML output for the configuration archive: the abstract target and the file
// target, which holds its output file open between Open and Close so that a writer can
// truncate and rewrite it in place.
#pragma once

#include <cstdint>
#include <string>

#include <xercesc/framework/XMLFormatter.hpp>

#include "foundation/lock.h"
#include "foundation/refcountable.h"
#include "foundation/string.h"

namespace Vo::Config {

class XMLTarget : public Vo::RefCountableImpl, public Vo::NonCopyable {
 public:
  virtual Vo::String GetClassTypeName() const = 0;
  // Where the archive's formatter writes its encoded bytes.
  virtual xercesc::XMLFormatTarget* GetFormatTarget() = 0;
};

namespace Private {
class XMLHelperFormatter;
}

class XMLFileTarget : public XMLTarget {
 public:
  XMLFileTarget();
  // Share mode bits: 1 lets other openers read, 2 lets them write. With openNow the file is
  // created at once.
  XMLFileTarget(const Vo::String& path, bool openNow, std::int32_t shareMode);
  ~XMLFileTarget() override;

  Vo::String GetClassTypeName() const override;
  xercesc::XMLFormatTarget* GetFormatTarget() override;

  // Creates (or empties) the file; an empty path re-opens the stored one. A file created here
  // gets the creating user's default permissions.
  void Open(const Vo::String& path = Vo::String());
  void Close();
  bool IsOpen() const;
  void Flush();
  // Empties the open file; the next write starts at its beginning.
  void Truncate();
  void SetShareMode(std::int32_t shareMode) { m_shareMode = shareMode; }
  std::int32_t GetShareMode() const { return m_shareMode; }

 private:
  Private::XMLHelperFormatter* m_formatter = nullptr;
  Vo::String m_path;
  std::int32_t m_shareMode = 0;
};

// Collects the archive's encoded bytes in memory.
class XMLMemoryTarget : public XMLTarget {
 public:
  XMLMemoryTarget();
  ~XMLMemoryTarget() override;
  Vo::String GetClassTypeName() const override;
  xercesc::XMLFormatTarget* GetFormatTarget() override;
  // The bytes written so far.
  std::string GetBytes() const;

 private:
  xercesc::XMLFormatTarget* m_buffer = nullptr;
};

}  // namespace Vo::Config
