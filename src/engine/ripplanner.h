#pragma once

#include "core/ripcommands.h"
#include "engine/jobstate.h"

#include <QList>
#include <functional>

/// What the encoding of ripped tracks starts with.
struct RipEncodeRequest {
    QList<TTrackInfo> Tracks; ///< every row of the rip list (TrackTotal counts them all)
    /// The rows to encode, one job entry each, in order (entry i is row Rows[i]). Passing every
    /// row makes entry, row and FileIndex the same number; unchecked rows then plan nothing.
    QList<int> Rows;
    ConversionSettings Settings;
    BackendPaths Backends;
};

/// The job engine's entry planner for ripped tracks: entry i plans row Rows[i] with
/// BuildRipCommands into its slot's queue and fills the job state (planned names, duration,
/// compression pair, expected output; why an entry got nothing). Main-log lines go to WriteLog and
/// to logSink when set. The planner holds its own copy of the request.
[[nodiscard]] EntryPlanner MakeRipPlanner(
    RipEncodeRequest request, std::function<void(const QString&)> logSink = {});
