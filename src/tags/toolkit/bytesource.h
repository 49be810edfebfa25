#pragma once

#include "tags/toolkit/bytes.h"
#include "tags/toolkit/fileio.h"

#include <cstdint>

namespace ondrel::tags {

/// Random-access bytes that a parser reads from: an open file or a block in memory. Parsers that
/// take a ByteSource load files and fuzz inputs through the same code.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    [[nodiscard]] virtual std::uint64_t size() const = 0;
    /// Exactly n bytes at offset; false (and out empty) when the range is not wholly inside.
    [[nodiscard]] virtual bool readAt(std::uint64_t offset, std::size_t n, Bytes& out) const = 0;

    /// Up to n bytes at offset (fewer at the end).
    [[nodiscard]] Bytes readSome(std::uint64_t offset, std::size_t n) const;
};

/// A ByteSource over an open TagFile (which must outlive it).
class FileSource : public ByteSource {
public:
    explicit FileSource(const TagFile& file)
        : m_file(file)
    {
    }
    [[nodiscard]] std::uint64_t size() const override { return m_file.size(); }
    [[nodiscard]] bool readAt(std::uint64_t offset, std::size_t n, Bytes& out) const override
    {
        return m_file.readAt(offset, n, out);
    }

private:
    const TagFile& m_file;
};

/// A ByteSource over bytes in memory (which must outlive it).
class MemorySource : public ByteSource {
public:
    explicit MemorySource(ByteSpan data)
        : m_data(data)
    {
    }
    [[nodiscard]] std::uint64_t size() const override { return m_data.size(); }
    [[nodiscard]] bool readAt(std::uint64_t offset, std::size_t n, Bytes& out) const override;

private:
    ByteSpan m_data;
};

} // namespace ondrel::tags
