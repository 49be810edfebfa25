/*
 * Converts bytes to base64 text and back. Encoding packs each three input bytes into a 24-bit
 * value and emits four 6-bit alphabet indices, padding a short tail with "=". Decoding runs a bit
 * accumulator fed by a 256-entry reverse table built at compile time, in which -1 marks any
 * character outside the alphabet.
 */
#include "tags/toolkit/base64.h"

#include <array>

namespace ondrel::tags {

namespace {

    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // Every byte value starts at -1, so only the 64 alphabet characters decode: 'A' maps to 0 and
    // '/' to 63.
    constexpr std::array<std::int8_t, 256> makeDecodeTable()
    {
        std::array<std::int8_t, 256> t {};
        for (auto& v : t)
            v = -1;
        for (int i = 0; i < 64; ++i)
            t[std::uint8_t(kAlphabet[i])] = std::int8_t(i);
        return t;
    }

    constexpr auto kDecode = makeDecodeTable();

} // namespace

std::string base64Encode(ByteSpan data)
{
    std::string out;
    // Four characters per started group of three bytes: 4 input bytes reserve (4 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t v
            = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // For 4 input bytes the loop stops at i = 3, so rest is 1, which gives two characters and
    // "==".
    const std::size_t rest = data.size() - i;
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t(data[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

bool base64Decode(std::string_view text, Bytes& out)
{
    out.clear();
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t pads = 0;
    for (const char ch : text) {
        const auto c = std::uint8_t(ch);
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t')
            continue;
        if (c == '=') {
            ++pads;
            continue;
        }
        if (pads || kDecode[c] < 0) {
            out.clear();
            return false; // a character after the padding, or outside the alphabet
        }
        // Each character adds 6 bits, and a full byte leaves as soon as 8 are held, so acc keeps
        // at most 13 bits. For "TQ==", T=19 and Q=16 give acc 1232 with 12 bits; 1232 >> 4 = 77 is
        // pushed and 4 zero bits remain.
        acc = (acc << 6) | std::uint32_t(kDecode[c]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    // 6 leftover bits cannot come from whole bytes; more than two pads are not base64.
    if (bits >= 6 || pads > 2) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace ondrel::tags
