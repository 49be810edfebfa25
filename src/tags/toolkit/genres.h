#pragma once

#include <string>
#include <string_view>

namespace ondrel::tags {

/// Number of names in the ID3v1 genre list with its common extensions ("Blues" is 0, "SynthPop" 147).
inline constexpr int kId3v1GenreCount = 148;

/// The name of an ID3v1 genre number, or an empty text when the number is outside the list.
std::string_view id3v1GenreName(int index);

/// The ID3v1 number of a genre name, compared without regard to ASCII case; -1 when it is no list name.
int id3v1GenreIndex(std::string_view name);

} // namespace ondrel::tags
