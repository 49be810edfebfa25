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

/// The planners of a rip's encoding job (JobRequest::Planner and JobRequest::MergePlan).
struct RipPlanners {
    /// Entry i plans row Rows[i] with BuildRipCommands into its slot's queue and fills the job
    /// state (planned names, duration, compression pair, expected output; why an entry got
    /// nothing). With the built-in ReplayGain scanner each track's output is measured in its slot.
    EntryPlanner Entries;
    /// With the built-in scanner, the album pass once every track is done: the disc's measured
    /// tracks are one album, and each gets its track and album values. Empty otherwise.
    MergePlanner AlbumGain;
};

/// The planners of a rip job. Main-log lines go to WriteLog and to logSink when set. The planners
/// share their own copy of the request; the pair serves one job.
[[nodiscard]] RipPlanners MakeRipPlanners(
    RipEncodeRequest request, std::function<void(const QString&)> logSink = {});
