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
        const std::uint64_t oldSize = file.size();
        // Keep what the patches will overwrite, so that a failed write can be undone.
        std::vector<std::pair<std::uint64_t, Bytes>> saved;
        for (const auto& [offset, data] : plan.patches) {
            if (offset >= oldSize || data.empty())
                continue;
            const auto n = std::size_t(std::min<std::uint64_t>(data.size(), oldSize - offset));
            Bytes old;
            if (!file.readAt(offset, n, old))
                return IoError::ReadFailed;
            saved.emplace_back(offset, std::move(old));
        }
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
        bool copyFrom(const TagFile&, std::uint64_t, std::uint64_t) override { return false; }

    private:
        Bytes& m_out;
    };

    bool rewriteBytes(Bytes& data, const SavePlan& plan)
    {
        Bytes out;
        BytesSink sink(out);
        for (const auto& p : plan.pieces) {
            switch (p.kind) {
            case FilePiece::Kind::Literal:
                out.insert(out.end(), p.literal.begin(), p.literal.end());
                break;
            case FilePiece::Kind::Range:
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

IoError applySavePlan(TagFile& file, const SavePlan& plan)
{
    switch (plan.kind) {
    case SavePlan::Kind::Nothing:
        return IoError::None;
    case SavePlan::Kind::InPlace:
        return applyInPlace(file, plan);
    case SavePlan::Kind::Rewrite:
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
