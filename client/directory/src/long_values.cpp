/*
 * Hands long text values, addressed by domain, class, object and name, through to the dba layer
 * for writing and reading, and passes its answer on as a bool.
 */
#include "directory/long_values.h"

#include "dba/long_text.h"

namespace directory {

bool WriteLongValue(const char* domain, const char* class_name, const char* class_value, const char* name,
                    const char* text) {
  return DBA_DCorrelWriteLongText(domain, class_name, class_value, name, text);
}

bool ReadLongValue(const char* domain, const char* class_name, const char* class_value, const char* name, char* out,
                   std::size_t out_size) {
  return DBA_DCorrelReadLongText(domain, class_name, class_value, name, out, out_size);
}

}  // namespace directory
