#pragma once

#include "tags/tagdump.h"

#include <string>

namespace ondrel::tags {

/// Fills out with what TWMATag reads when the file starts with the ASF Header Object GUID (WMA, WMV);
/// false for other files.
bool dumpWma(const std::string& path, TagDump& out);

} // namespace ondrel::tags
