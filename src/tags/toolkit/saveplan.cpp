#include "tags/toolkit/saveplan.h"

#include <algorithm>

namespace ondrel::tags {

std::uint64_t SavePlan::resultSize(std::uint64_t oldSize) const
{
    if (kind == Kind::Rewrite) {
        std::uint64_t n = 0;
        for (const auto& p : pieces)
            n += p.fromSource ? p.length : p.literal.size();
        return n;
    }
    if (kind == Kind::InPlace) {
        std::uint64_t n = oldSize;
        for (const auto& [offset, data] : patches)
            n = std::max<std::uint64_t>(n, offset + data.size());
        return newSize ? *newSize : n;
    }
    return oldSize;
}

static IoError applyInPlace(TagFile& file, const SavePlan& plan)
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

IoError applySavePlan(TagFile& file, const SavePlan& plan)
{
    switch (plan.kind) {
    case SavePlan::Kind::Nothing:
        return IoError::None;
    case SavePlan::Kind::InPlace:
        return applyInPlace(file, plan);
    case SavePlan::Kind::Rewrite:
        return rewriteFile(file.path(), [&](RewriteSink& sink) {
            for (const auto& p : plan.pieces) {
                if (p.fromSource ? !sink.copyFrom(file, p.offset, p.length) : !sink.write(p.literal))
                    return false;
            }
            return true;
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
    case SavePlan::Kind::Rewrite: {
        Bytes out;
        for (const auto& p : plan.pieces) {
            if (!p.fromSource) {
                out.insert(out.end(), p.literal.begin(), p.literal.end());
                continue;
            }
            if (p.offset > data.size() || p.length > data.size() - p.offset)
                return false;
            out.insert(out.end(), data.begin() + std::ptrdiff_t(p.offset),
                data.begin() + std::ptrdiff_t(p.offset + p.length));
        }
        data = std::move(out);
        return true;
    }
    }
    return false;
}

} // namespace ondrel::tags
