/*
 * Builds the engine's working views from the settings structs: what the intake reads, the artwork
 * routines' options and the job driver's starting settings. Each function fills a fresh struct
 * field by field, takes program paths from the backend registry, and returns it by value.
 * JobSettingsFor also derives values rather than copying them: the post-encode action, merge mode,
 * needed programs, the log summary, the watchdog limit and the entries other shards own.
 */
#include "engine/settingsviews.h"

#include "core/pipelinecommands.h"
#include "core/ripcommands.h"
#include "core/settingssummary.h"
#include "engine/job.h"
#include "engine/jobstate.h"
#include "engine/scheduler.h"
#include "engine/tagreading.h"

IntakeContext IntakeContextFor(const ProgramSettings& settings, const BackendPaths& backends)
{
    IntakeContext context;
    context.Settings = settings;
    context.FFProbePath = backends.path(Backend::ffprobe);
    context.CorvidPath = backends.path(Backend::corvid);
    context.ReadTags = SourceTagReader();
    return context;
}

ArtworkOptions ArtworkOptionsFor(
    const ConversionSettings& s, const QString& tempFolder, const BackendPaths& backends)
{
    ArtworkOptions a;
    a.ArtworkBtn = s.Program.ArtworkBtn;
    a.ArtworkList = s.Program.ArtworkList;
    a.ArtworkPriortyList = s.Program.ArtworkPriortyList;
    a.Artwork2Btn = s.Program.Artwork2Btn;
    a.ResizeArtworkbtn = s.Program.ResizeArtworkbtn;
    a.WidthEdit = s.Program.WidthEdit;
    a.HeightEdit = s.Program.HeightEdit;
    // The temporary folder comes from the caller's argument, not from s.Program.TempEdit, so the
    // artwork can be placed in a folder other than the configured one.
    a.TempEdit = tempFolder;
    a.LameUseMarletBtn = s.Codec.LameUseMarletBtn;
    a.FLACUseMarletBtn = s.Codec.FLACUseMarletBtn;
    a.FLACCLUseMarletBtn = s.Codec.FLACCLUseMarletBtn;
    a.OpusUseMarletBtn = s.Codec.OpusUseMarletBtn;
    a.SelectedEncoder = s.SelectedEncoder;
    a.CorvidPath = backends.path(Backend::corvid);
    return a;
}

JobSettings JobSettingsFor(const JobRequest& request, const ConversionSettings& s)
{
    JobSettings j;
    j.applicationTitle = request.ApplicationTitle;
    j.programFolder = request.ProgramFolder;
    j.tempFolder = s.Program.TempEdit;
    j.sameAsSource = s.SameAsSourceBtn;
    j.outputFolder = s.DirectoryEdit;
    j.selectedEncoder = s.SelectedEncoder;
    j.processCountIndex = s.Program.ProcessCountList;
    j.logEnableBtn = s.Program.LogEnableBtn;
    j.postEncode = postEncodeAction(request.Settings.Main.PostEncodeList);
    j.playWavBtn = s.Program.PlayWavBtn;
    j.clrListAfterEncodeBtn = s.Program.ClrListAfterEncodeBtn;
    // Merge mode is set only for the Merge method; every other method leaves it false.
    j.mergeMode = s.Method() == AudioMethod::Merge;
    // A rip plans its own commands: it asks for the programs those commands run.
    j.extraPrograms = request.Planner ? RipExtraPrograms(s) : ExtraProgramsFor(s);
    j.summaryLogLines = SettingsSummaryLogLines(
        BuildSettingsSummary(request.Settings, s.SelectedEncoder), request.Settings);
    for (const TFileEntry& e : request.Entries)
        j.entrySources << e.SourcePath;
    j.verifyOutputs = s.Program.VerifyOutputsBtn;
    j.verifyLossless = s.Program.VerifyLosslessBtn;
    // A disabled watchdog gives 0, which means never. When enabled, "90" gives 90, while text that
    // does not parse or is negative ("abc", "-5") also ends at 0.
    j.watchdogSeconds = s.Program.WatchdogBtn ? std::max(0, s.Program.WatchdogEdit.toInt()) : 0;
    j.freeSlots = s.Program.FreeSlotsBtn;
    // With a planner the entry count comes from request.EntryCount; otherwise it is the number of
    // listed entries. OtherShardsEntries then picks the indexes outside this shard.
    j.elsewhereEntries
        = OtherShardsEntries(request.Planner ? request.EntryCount : int(request.Entries.size()),
            request.ShardIndex, request.ShardCount);
    return j;
}
