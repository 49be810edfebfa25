#pragma once

namespace ondrel::tags {

/// Makes the C library's character conversions UTF-8 whatever locale the environment names (cron,
/// systemd units and containers often run with LC_ALL=C): file names are bytes, texts are UTF-8,
/// and a library that turns names into wide text and back (MediaInfo) must not lose the letters
/// outside ASCII. Only LC_CTYPE is set (to the environment's when that is UTF-8); the other
/// categories are left alone. When the environment's character set is not UTF-8 the environment
/// is changed too, LC_CTYPE only, so the programs started later (encoders that read tag texts in
/// the locale's character set) see UTF-8 as well.
///
/// Call it first in main(), before other threads start and before any library that converts
/// texts is loaded.
void UseUtf8Locale();

} // namespace ondrel::tags
