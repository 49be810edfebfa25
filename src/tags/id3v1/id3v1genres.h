#pragma once

#include <string>
#include <string_view>

namespace ondrel::tags {

/// The 148 standard genre names (the ID3v1 list with its Winamp extensions), "Blues" (0) to
/// "SynthPop" (147).
constexpr int kID3v1GenreCount = 148;
extern const char* const kID3v1Genres[kID3v1GenreCount];

/// The name of a genre byte; empty for a byte outside the list (255 means none).
std::string ID3v1GenreName(int genre);
/// The genre number of a name compared ignoring case, or -1.
int ID3v1GenreIndex(std::string_view name);

} // namespace ondrel::tags
