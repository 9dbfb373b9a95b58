/*
 * Implements the three entry calls of QandAURL on a correlation database: strings go out as BSTRs
 * that live for one call, and text read back is narrowed and cut to the chunk length.
 */
#include <memory>

#include "configurator/correlation_database.h"
#include "configurator/qa_url.h"

namespace configurator {

namespace {

struct QaBstrFree {
  void operator()(OLECHAR* b) const { SysFreeString(b); }
};
using QaBstr = std::unique_ptr<OLECHAR, QaBstrFree>;

QaBstr QaText(const std::string& text) { return QaBstr(NewBstr(text)); }

}  // namespace

bool QandAURL::ReadDbEntry(const std::string& cls, const std::string& cv, const std::string& key, std::string& value) {
  BSTR read = nullptr;
  const HRESULT hr = database_->ReadEntry(QaText("").get(), QaText(cls).get(), QaText(cv).get(), QaText(key).get(), &read);
  // Takes the text over before the result is tested, so it is freed on the failing path too; value
  // is then left as it was.
  QaBstr owned(read);
  if (FAILED(hr)) return false;
  value = NarrowText(read).substr(0, kChunkLength);
  return true;
}

bool QandAURL::WriteDbEntry(const std::string& cls, const std::string& cv, const std::string& key,
                            const std::string& value) {
  return SUCCEEDED(database_->WriteEntry(QaText("").get(), QaText(cls).get(), QaText(cv).get(), QaText(key).get(),
                                         QaText(value).get()));
}

bool QandAURL::DeleteDbEntry(const std::string& cls, const std::string& cv, const std::string& key) {
  return SUCCEEDED(database_->DeleteEntry(QaText("").get(), QaText(cls).get(), QaText(cv).get(), QaText(key).get()));
}

}  // namespace configurator
