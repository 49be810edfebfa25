/*
 * Carries out a save as nothing, in-place patches or a full rebuild, on an open file or on bytes
 * in memory. settleInPlace keeps an in-place plan only when its really changed bytes form one
 * small run inside one page; otherwise overlayPieces turns it into old ranges, patch bytes and
 * zero runs for a rewrite. applySavePlan patches with undo on failure or streams pieces through
 * rewriteFile; the in-memory form runs them through BytesSink.
 */
#include "tags/toolkit/saveplan.h"

#include <algorithm>

namespace ondrel::tags {

SavePlan SavePlan::inPlace(std::uint64_t offset, Bytes bytes)
{
    SavePlan plan;
    plan.kind = Kind::InPlace;
    plan.patches.emplace_back(offset, std::move(bytes));
    return plan;
}

SavePlan SavePlan::rewrite(std::vector<FilePiece> pieces)
{
    SavePlan plan;
    plan.kind = Kind::Rewrite;
    plan.pieces = std::move(pieces);
    return plan;
}

namespace {

    IoError applyInPlace(TagFile& file, const SavePlan& plan)
    {
        // Taken before any write: patches may grow the file, and undo cuts it back to this size,
        // which also drops whatever a patch added past the old end.
        const std::uint64_t oldSize = file.size();
        // Keep what the patches will overwrite, so that a failed write can be undone.
        std::vector<std::pair<std::uint64_t, Bytes>> saved;
        for (const auto& [offset, data] : plan.patches) {
            if (offset >= oldSize || data.empty())
                continue;
            // Only the part inside the old file has old bytes; with oldSize 100, a 20-byte patch
            // at 90 saves 10 bytes.
            const auto n = std::size_t(std::min<std::uint64_t>(data.size(), oldSize - offset));
            Bytes old;
            if (!file.readAt(offset, n, old))
                return IoError::ReadFailed;
            saved.emplace_back(offset, std::move(old));
        }
        // Every saved range was read before the first write, so it holds original bytes; undo
        // ignores its own failures and is best effort.
        auto undo = [&] {
            for (auto it = saved.rbegin(); it != saved.rend(); ++it)
                (void)file.writeAt(it->first, it->second);
            (void)file.truncate(oldSize);
        };
        for (const auto& [offset, data] : plan.patches) {
            if (file.writeAt(offset, data) != IoError::None) {
                undo();
                return IoError::WriteFailed;
            }
        }
        if (plan.newSize && *plan.newSize != file.size() && file.truncate(*plan.newSize) != IoError::None) {
            undo();
            return IoError::WriteFailed;
        }
        return IoError::None;
    }

    /// Collects what a rewrite produces in memory.
    class BytesSink : public RewriteSink {
    public:
        explicit BytesSink(Bytes& out)
            : m_out(out)
        {
        }
        bool write(ByteSpan data) override
        {
            m_out.insert(m_out.end(), data.begin(), data.end());
            return true;
        }
        // A sink in memory has no source file, so a Stream piece that calls copyFrom fails the
        // rebuild instead of copying.
        bool copyFrom(const TagFile&, std::uint64_t, std::uint64_t) override { return false; }

    private:
        Bytes& m_out;
    };

    bool rewriteBytes(Bytes& data, const SavePlan& plan)
    {
        // Built apart and moved into data only at the end, so a failed plan leaves data unchanged;
        // Range pieces read from the old data.
        Bytes out;
        BytesSink sink(out);
        for (const auto& p : plan.pieces) {
            switch (p.kind) {
            case FilePiece::Kind::Literal:
                out.insert(out.end(), p.literal.begin(), p.literal.end());
                break;
            case FilePiece::Kind::Range:
                // Compares the length with what is left after offset, so offset + length cannot
                // overflow.
                if (p.offset > data.size() || p.length > data.size() - p.offset)
                    return false;
                out.insert(out.end(), data.begin() + std::ptrdiff_t(p.offset),
                    data.begin() + std::ptrdiff_t(p.offset + p.length));
                break;
            case FilePiece::Kind::Stream:
                if (!p.produce(sink))
                    return false;
                break;
            }
        }
        data = std::move(out);
        return true;
    }

    bool writePiece(RewriteSink& sink, const TagFile& file, const FilePiece& p)
    {
        switch (p.kind) {
        case FilePiece::Kind::Literal:
            return sink.write(p.literal);
        case FilePiece::Kind::Range:
            return sink.copyFrom(file, p.offset, p.length);
        case FilePiece::Kind::Stream:
            return p.produce(sink);
        }
        return false;
    }

} // namespace

namespace {

    constexpr std::uint64_t kPage = 4096;

    /// The new file of an in-place plan as pieces of the old one and the written bytes: each patch
    /// is laid over what the earlier ones left, a gap past the end reads as zeros, and the result
    /// is cut or extended to newSize.
    std::vector<FilePiece> overlayPieces(std::uint64_t oldSize, const SavePlan& plan)
    {
        // Runs describe the new file in order, without gaps or overlap, from 0 to endOf(). For
        // oldSize 100 and a 10-byte patch at 40: Old[0,40), Patch[40,50), Old[50,100) from 50; a
        // 5-byte patch at 120 then adds Zeros[100,120) and Patch[120,125).
        enum class Src { Old, Patch, Zeros };
        struct Run {
            std::uint64_t start = 0, length = 0;
            Src src = Src::Old;
            std::uint64_t from = 0; ///< offset in the old file or in the patch's bytes
            const Bytes* bytes = nullptr;
        };
        std::vector<Run> runs;
        if (oldSize > 0)
            runs.push_back({ 0, oldSize, Src::Old, 0, nullptr });
        auto endOf = [&] { return runs.empty() ? std::uint64_t(0) : runs.back().start + runs.back().length; };
        auto cut = [&](std::uint64_t from, std::uint64_t to) {
            std::vector<Run> kept;
            for (const Run& r : runs) {
                const std::uint64_t rEnd = r.start + r.length;
                if (rEnd <= from || r.start >= to) {
                    kept.push_back(r);
                    continue;
                }
                if (r.start < from)
                    kept.push_back({ r.start, from - r.start, r.src, r.from, r.bytes });
                if (rEnd > to)
                    kept.push_back({ to, rEnd - to, r.src, r.from + (to - r.start), r.bytes });
            }
            runs = std::move(kept);
        };
        auto fillTo = [&](std::uint64_t end) {
            if (end > endOf())
                runs.push_back({ endOf(), end - endOf(), Src::Zeros, 0, nullptr });
        };
        for (const auto& patch : plan.patches) {
            // Plain names, not a structured binding: clang 14 cannot capture one in a lambda.
            const std::uint64_t offset = patch.first;
            const auto& data = patch.second;
            if (data.empty())
                continue;
            fillTo(offset);
            cut(offset, offset + data.size());
            // After the cut no run starts inside the patch, so the first run starting after offset
            // is where the patch goes to keep the order.
            const auto at
                = std::find_if(runs.begin(), runs.end(), [&](const Run& x) { return x.start > offset; });
            runs.insert(at, { offset, data.size(), Src::Patch, 0, &data });
        }
        if (plan.newSize) {
            // A newSize at or beyond the end cuts nothing and fillTo pads with zeros; a smaller
            // one drops the tail.
            cut(*plan.newSize, endOf());
            fillTo(*plan.newSize);
        }
        std::vector<FilePiece> pieces;
        for (const Run& r : runs) {
            switch (r.src) {
            case Src::Old:
                pieces.push_back(FilePiece::range(r.from, r.length));
                break;
            case Src::Patch: {
                // Only the part of the patch still visible after later patches cut it: r.length
                // bytes from r.from.
                const auto first = r.bytes->begin() + std::ptrdiff_t(r.from);
                pieces.push_back(FilePiece::bytes(Bytes(first, first + std::ptrdiff_t(r.length))));
                break;
            }
            case Src::Zeros:
                pieces.push_back(FilePiece::stream([n = r.length](RewriteSink& sink) {
                    // Zeros go out in chunks of at most 64 KiB rather than held whole; n = 150000
                    // is written as 65536, 65536 and 18928.
                    const Bytes zeros(std::size_t(std::min<std::uint64_t>(n, 1 << 16)), 0);
                    for (std::uint64_t left = n; left > 0;) {
                        const auto k = std::size_t(std::min<std::uint64_t>(left, zeros.size()));
                        if (!sink.write(ByteSpan(zeros.data(), k)))
                            return false;
                        left -= k;
                    }
                    return true;
                }));
                break;
            }
        }
        return pieces;
    }

    /// Whether two patches write the same bytes (the later one then wins over the earlier).
    bool patchesOverlap(std::vector<std::pair<std::uint64_t, Bytes>> patches)
    {
        // The patches are a copy, so sorting leaves the plan's write order intact; ranges that
        // only touch count as no overlap.
        std::sort(
            patches.begin(), patches.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 1; i < patches.size(); ++i)
            if (patches[i - 1].first + patches[i - 1].second.size() > patches[i].first)
                return true;
        return false;
    }

} // namespace

SavePlan settleInPlace(const TagFile& file, SavePlan plan)
{
    if (plan.kind != SavePlan::Kind::InPlace)
        return plan;
    const std::uint64_t size = file.size();
    // One run of changed bytes, found by comparing the patches with the bytes they overwrite.
    bool oneRunPossible = (!plan.newSize || *plan.newSize == size) && !patchesOverlap(plan.patches);
    std::vector<std::pair<std::uint64_t, Bytes>> changed;
    for (const auto& [offset, data] : plan.patches) {
        if (!oneRunPossible)
            break;
        if (data.empty())
            continue;
        Bytes old;
        if (offset > size || data.size() > size - offset || !file.readAt(offset, data.size(), old)) {
            oneRunPossible = false; // the file grows, or it cannot be told: the safe way
            break;
        }
        // Equal bytes are trimmed from both ends only; old "abcdef" under patch "abXYef" leaves
        // "XY" at offset + 2, and equal bytes inside the run stay.
        std::size_t first = 0, last = data.size();
        while (first < last && data[first] == old[first])
            ++first;
        while (last > first && data[last - 1] == old[last - 1])
            --last;
        if (first < last)
            changed.emplace_back(offset + first,
                Bytes(data.begin() + std::ptrdiff_t(first), data.begin() + std::ptrdiff_t(last)));
    }
    if (oneRunPossible && changed.empty())
        return SavePlan {};
    // Two patches that each change a byte give two runs and end in a rewrite even when the runs
    // touch.
    if (oneRunPossible && changed.size() == 1) {
        auto& [offset, data] = changed.front();
        // A 10-byte run at 4090 spans pages 0 and 1 (4099 / 4096 = 1), so it is rewritten although
        // it is short.
        if (data.size() <= kPage && offset / kPage == (offset + data.size() - 1) / kPage)
            return SavePlan::inPlace(offset, std::move(data));
    }
    // The rewrite is built from the whole original plan, not from the trimmed runs.
    return SavePlan::rewrite(overlayPieces(size, plan));
}

IoError applySavePlan(TagFile& file, const SavePlan& plan)
{
    switch (plan.kind) {
    case SavePlan::Kind::Nothing:
        return IoError::None;
    case SavePlan::Kind::InPlace:
        return applyInPlace(file, plan);
    case SavePlan::Kind::Rewrite:
        // all_of stops at the first failing piece, and the false result makes rewriteFile abandon
        // the rewrite.
        return rewriteFile(file.path(), [&](RewriteSink& sink) {
            return std::all_of(plan.pieces.begin(), plan.pieces.end(),
                [&](const FilePiece& p) { return writePiece(sink, file, p); });
        });
    }
    return IoError::WriteFailed;
}

bool applySavePlan(Bytes& data, const SavePlan& plan)
{
    switch (plan.kind) {
    case SavePlan::Kind::Nothing:
        return true;
    case SavePlan::Kind::InPlace:
        // A patch may start exactly at the end and grow data; one starting beyond the end fails
        // the plan.
        for (const auto& [offset, bytes] : plan.patches) {
            if (offset > data.size())
                return false;
            if (offset + bytes.size() > data.size())
                data.resize(std::size_t(offset + bytes.size()));
            std::copy(bytes.begin(), bytes.end(), data.begin() + std::ptrdiff_t(offset));
        }
        if (plan.newSize)
            data.resize(std::size_t(*plan.newSize));
        return true;
    case SavePlan::Kind::Rewrite:
        return rewriteBytes(data, plan);
    }
    return false;
}

} // namespace ondrel::tags
