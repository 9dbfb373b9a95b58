// What the OLE clipboard and drag and drop share inside the library.
#pragma once

namespace com::ole_detail {

// Whether this thread has called OleInitialize (and not undone it).
bool ThreadInitialized();

}  // namespace com::ole_detail
