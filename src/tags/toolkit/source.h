#pragma once

#include "tags/toolkit/bytes.h"

#include <cstdint>
#include <optional>

namespace ondrel::tags {

class TagFile;

/// Random-access bytes to parse from: an open file or a block of memory. Parsers that read through
/// this interface work the same on a file and on bytes handed in by a fuzzer or a test.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    [[nodiscard]] virtual std::uint64_t size() const = 0;
    /// Reads exactly n bytes at offset into out; false (and out empty) when the range is not wholly
    /// inside the source or the read fails.
    [[nodiscard]] virtual bool readAt(std::uint64_t offset, std::size_t n, Bytes& out) const = 0;
    /// Reads up to n bytes at offset (fewer at the end).
    [[nodiscard]] Bytes readSome(std::uint64_t offset, std::size_t n) const;
};

/// An open TagFile as a source (the file must outlive the source).
class FileSource : public ByteSource {
public:
    explicit FileSource(const TagFile& file)
        : m_file(file)
    {
    }
    [[nodiscard]] std::uint64_t size() const override;
    [[nodiscard]] bool readAt(std::uint64_t offset, std::size_t n, Bytes& out) const override;

private:
    const TagFile& m_file;
};

/// Bytes in memory as a source (the bytes must outlive the source).
class MemorySource : public ByteSource {
public:
    explicit MemorySource(ByteSpan data)
        : m_data(data)
    {
    }
    /// A temporary would be gone before the source is read.
    explicit MemorySource(Bytes&&) = delete;
    [[nodiscard]] std::uint64_t size() const override { return m_data.size(); }
    [[nodiscard]] bool readAt(std::uint64_t offset, std::size_t n, Bytes& out) const override;

private:
    ByteSpan m_data;
};

/// The length of an ID3v2 tag whose first ten bytes are given: 10 + the sync-safe size, plus 10
/// for a version 4 footer. 0 when the bytes are not a well-formed ID3v2 header.
std::uint64_t ID3v2TagLength(ByteSpan header);

/// The offset just after an ID3v2 tag at the start of the source: 0 when there is none, 10 plus the
/// sync-safe size (plus 10 more when the footer flag is set) when there is one, and nothing when the
/// tag claims to be larger than the source (a damaged file that must not be written).
std::optional<std::uint64_t> leadingId3v2End(const ByteSource& src);

} // namespace ondrel::tags
