#pragma once
// The file edge every format shares: open a file, read it through a byte source, plan a save and
// carry it out. Each format gives its own result codes for what can go wrong on the way.

#include "tags/toolkit/fileio.h"
#include "tags/toolkit/saveplan.h"
#include "tags/toolkit/source.h"

#include <string>

namespace ondrel::tags {

/// A code for every error: always(4) where a format has one code for all of them.
inline auto always(int code)
{
    return [code](auto&&...) { return code; };
}

/// Opens path for reading and returns load(source). An open that fails gives openCode(error).
template <typename OpenCode, typename Load>
int loadTagFile(const std::string& path, OpenCode&& openCode, Load&& load)
{
    TagFile file;
    const IoError e = file.open(path);
    if (e != IoError::None)
        return openCode(e);
    return load(FileSource(file));
}

/// Opens path for writing, plans the save with plan(source, savePlan) (a non-zero code refuses it
/// and nothing is written) and carries the plan out, old-or-new (settleInPlace); 0 when it was
/// written. An open that fails
/// gives openCode(error), a write that fails writeCode(error, savePlan).
template <typename OpenCode, typename Plan, typename WriteCode>
int saveTagFile(const std::string& path, OpenCode&& openCode, Plan&& plan, WriteCode&& writeCode)
{
    TagFile file;
    const IoError e = file.open(path, true);
    if (e != IoError::None)
        return openCode(e);
    removeStaleScratchFiles(path); // the file is ours now: what a killed save left goes
    // The source lives until the plan is carried out: a streamed piece reads through it.
    const FileSource source(file);
    SavePlan savePlan;
    if (const int rc = plan(source, savePlan))
        return rc;
    savePlan = settleInPlace(file, std::move(savePlan));
    const IoError written = applySavePlan(file, savePlan);
    return written == IoError::None ? 0 : writeCode(written, savePlan);
}

/// Loads a file image in memory (tests and fuzzers): no bytes give emptyCode.
template <typename Load> int loadTagBytes(ByteSpan data, int emptyCode, Load&& load)
{
    if (data.empty())
        return emptyCode;
    return load(MemorySource(data));
}

/// Saves into a file image in memory (tests and fuzzers): no bytes give emptyCode; data is
/// replaced when the plan is carried out, and notWritten returned when it cannot be.
template <typename Plan> int saveTagBytes(Bytes& data, int emptyCode, Plan&& plan, int notWritten)
{
    if (data.empty())
        return emptyCode;
    const MemorySource source(data);
    SavePlan savePlan;
    if (const int rc = plan(source, savePlan))
        return rc;
    return applySavePlan(data, savePlan) ? 0 : notWritten;
}

} // namespace ondrel::tags
