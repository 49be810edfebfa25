/*
 * Turns a list of file entries and conversion settings into command queues. The callback from
 * Planner() plans one entry at a time. It either fills a slot with the whole chain of decode,
 * effects, lossyWAV, encode, tags, gain and rename (BuildFileCommands), or, in merge mode, decodes
 * the piece to a shared format and adds the result to m_mergeList (BuildMergeDecodeCommands). The
 * callbacks of MergePlannerFor and AlbumGainPlanner use state gathered while entries are planned:
 * the merge list, the summed durations, the first piece's format and the entries the built-in gain
 * scanner measures. They must run after every entry has been planned. JobState gathers what each
 * entry leaves behind: skip reasons, planned names, expected outputs and checks.
 */
#include "engine/pipeline.h"

#include "core/encodercommands.h"
#include "core/mergecommands.h"
#include "core/naming.h"
#include "core/replaygain.h"
#include "core/scratchfile.h"
#include "core/taginfofile.h"
#include "core/tagplan.h"
#include "engine/fastroute.h"
#include "engine/gainscan.h"
#include "engine/intake.h"
#include "engine/logs.h"
#include "engine/mediainfo.h"
#include "engine/settingsviews.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using enum TEncoderType;

namespace {

int leadingInt(const QString& text)
{
    // Reads at most six leading digits and stops at the first non-digit: "8 / 6" gives 8, and a
    // text with no leading digit gives 0.
    const QString t = text.trimmed();
    int n = 0;
    int i = 0;
    while (i < t.size() && t[i].isDigit() && i < 6)
        n = n * 10 + t[i++].digitValue();
    return n;
}

QString firstToken(const QString& text)
{
    // The text up to the first space, then up to the first slash: "44100 / 48000" and
    // "44100/48000" both give "44100".
    return text.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char('/'), 0, 0).trimmed();
}

bool writeTextFile(const QString& path, const QByteArray& bytes) { return WriteScratchFile(path, bytes); }

bool hasLineBreak(const QString& s) { return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')); }

} // namespace

SourceFacts ReadSourceFacts(const TFileEntry& entry)
{
    // The file's name decides whether MediaInfo reads it the quick way.
    return ReadSourceFacts(entry, IsQuickReadable(entry.SourcePath));
}

SourceFacts ReadSourceFacts(const TFileEntry& entry, bool quick)
{
    SourceFacts f;
    // A missing file gives facts with Exists false and every other field at its default.
    f.Exists = QFileInfo(entry.SourcePath).isFile();
    if (!f.Exists)
        return f;
    TMediaInfo mi;
    // When MediaInfo cannot be used or cannot open the file, Exists stays true but nothing else is
    // filled in.
    if (!mi.IsValid()
        || !mi.Open(entry.SourcePath, quick ? MediaInfoReading::Quick : MediaInfoReading::Default))
        return f;
    f.HasVideo = mi.Count(MediaInfoStream::Video) > 0;
    // Bit depth and format come from the first audio stream, while channels and sampling rate come
    // from the entry's own track position.
    f.BitDepth = mi.Get(MediaInfoStream::Audio, 0, QStringLiteral("BitDepth")).trimmed();
    f.FirstAudioFormat = mi.Get(MediaInfoStream::Audio, 0, QStringLiteral("Format")).trimmed();
    const int position = TrackPosition(entry);
    f.TrackChannels = leadingInt(mi.Get(MediaInfoStream::Audio, position, QStringLiteral("Channel(s)")));
    f.TrackSamplingRate
        = firstToken(mi.Get(MediaInfoStream::Audio, position, QStringLiteral("SamplingRate")));
    mi.Close();
    return f;
}

// Both callbacks are checked before each use, so either may be left empty and planning then goes
// on with empty facts or no artwork.
TPipeline::TPipeline(ConversionSettings settings, BackendPaths backends, QList<TFileEntry> entries)
    : FactsReader([](const TFileEntry& e) { return ReadSourceFacts(e); })
    , m_settings(std::move(settings))
    , m_backends(std::move(backends))
    , m_entries(std::move(entries))
{
    // m_coverFolders is handed by address, so every entry's artwork preparation shares it.
    ArtworkPreparer = [this](const TFileEntry& e, int index, const QString& temp) {
        return PrepareArtwork(ArtworkOptionsFor(m_settings, temp, m_backends), e.SourcePath, index,
            e.Tags.CoverKind, &m_coverFolders);
    };
}

void TPipeline::log(const QString& line) const
{
    // Every line goes to the main log; LogSink, when set, gets a copy as well.
    WriteLog(LogMain, line);
    if (LogSink)
        LogSink(line);
}

QString TPipeline::tempFolder(const JobState& job) const
{
    // The job's own temp folder wins over the settings' one. Trailing slashes are cut, but a lone
    // "/" stays: "/tmp//" gives "/tmp".
    QString t = job.JobTempFolder.isEmpty() ? m_settings.Program.TempEdit : job.JobTempFolder;
    while (t.size() > 1 && t.endsWith(QLatin1Char('/')))
        t.chop(1);
    return t;
}

QString TPipeline::caption(const TFileEntry& e, bool exists) const
{
    // A cue track has no file of its own, so its caption is made from its tags ("01 - Artist -
    // Album - Title"); a file entry shows its file name, or nothing when the file is missing.
    if (e.Tags.EntryKind == QLatin1String("cue"))
        return e.Tags.TrackNo + " - " + e.Tags.FileArtist + " - " + e.Tags.FileAlbum + " - "
            + e.Tags.FileTitle;
    return exists ? QFileInfo(e.SourcePath).fileName() : QString();
}

int TPipeline::effectiveChannels(int trackChannels) const
{
    // An unknown channel count (0 or less) counts as 2. With the downmix check more than 2 becomes
    // 2; otherwise ChannelList 1, 2 or 3 forces 1, 2 or 6 channels, and any other value keeps the
    // track's.
    const int own = trackChannels > 0 ? trackChannels : 2;
    if (NeedsDownmixCheck(m_settings.SelectedEncoder, m_settings.Codec))
        return own > 2 ? 2 : own;
    switch (m_settings.Codec.ChannelList) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 6;
    default:
        return own;
    }
}

QList<Backend> TPipeline::ExtraPrograms() const { return ExtraProgramsFor(m_settings); }

EntryPlanner TPipeline::Planner()
{
    // The method is read on each call, so the settings at planning time choose between merge and
    // file planning.
    return [this](int entryIndex, CommandQueue& slot, int slotNumber, JobState& job) {
        if (m_settings.Method() == AudioMethod::Merge)
            BuildMergeDecodeCommands(entryIndex, slot, slotNumber, job);
        else
            BuildFileCommands(entryIndex, slot, slotNumber, job);
    };
}

MergePlanner TPipeline::MergePlannerFor(const QString& chosenPath, const MergeTags& tags)
{
    // chosenPath and tags are captured by value but the pipeline by pointer, so it must outlive
    // the callback.
    return [this, chosenPath, tags](CommandQueue& mergeSlot, JobState& job) {
        BuildMergeCommands(chosenPath, tags, mergeSlot, job);
    };
}

void TPipeline::BuildMergeCommands(
    const QString& chosenPath, const MergeTags& tags, CommandQueue& mergeSlot, JobState& job)
{
    const QString temp = tempFolder(job);
    // No piece was added to the merge list, so there is nothing to join.
    if (m_mergeList.isEmpty())
        return;
    if (!QDir::isAbsolutePath(chosenPath)) {
        log("The merged file's name is not an absolute path: " + chosenPath);
        return;
    }
    // One piece a line: a line break in a path would split it.
    for (const QString& line : std::as_const(m_mergeList))
        if (hasLineBreak(line)) {
            log("Cannot merge: a piece's path holds a line break: " + line);
            return;
        }
    // The list of pieces is written to the temp folder before any merge command is queued.
    if (!writeTextFile(MergeListFileName(temp), MergeListText(m_mergeList))) {
        log("Cannot write " + MergeListFileName(temp));
        return;
    }
    MergePlan plan = PlanMergeOutput(chosenPath, m_settings);
    for (const QString& line : std::as_const(plan.LogLines))
        log(line);
    if (plan.Skip) {
        // The merged output is kept under index -1; the plan's first log line becomes its skip
        // reason.
        job.SkipReasons.insert(-1, plan.LogLines.value(0));
        return;
    }
    // A dry run creates no folder, and a folder that cannot be created is only logged; planning
    // goes on.
    if (!DryRun)
        if (const auto failure = CreateOutputFolder(QFileInfo(plan.FinalPath).path()))
            log(*failure);
    // Cleared so that only the lines the command builder adds are logged next, not the plan's
    // lines a second time.
    plan.LogLines.clear();
    ::BuildMergeCommands(plan, chosenPath, m_settings, tags, m_backends, temp, m_mergeDurationSeconds);
    for (const QString& line : std::as_const(plan.LogLines))
        log(line);
    mergeSlot << plan.Commands;
    // The merged output's check expects the sum of every piece's expected length.
    job.addExpectedOutput(plan.FinalPath, -1);
    OutputCheck check;
    check.ExpectedMs = m_mergeExpectedMs;
    job.Checks.insert(-1, check);
}

void TPipeline::BuildFileCommands(int entryIndex, CommandQueue& slot, int slotNumber, JobState& job)
{
    Q_UNUSED(slotNumber);
    // An index out of range plans nothing.
    if (entryIndex < 0 || entryIndex >= m_entries.size())
        return;
    const TFileEntry& e = m_entries[entryIndex];
    const ConversionSettings& s = m_settings;
    const TEncoderType codec = s.SelectedEncoder;
    const bool copyMode = s.Method() == AudioMethod::Copy;
    const bool cue = e.Tags.EntryKind == QLatin1String("cue");
    const QString src = e.SourcePath;
    const QString index = QString::number(entryIndex);
    const QString dur = e.durationSecondsText();
    const QString temp = tempFolder(job);

    // Prelude: caption, names, existing-output rule, folder, artwork.
    const SourceFacts facts = FactsReader ? FactsReader(e) : SourceFacts {};
    // A missing file is only logged here; planning goes on with Exists false, and a cue track is
    // never reported.
    if (!cue && !facts.Exists)
        log(src + " doesn't exist, ignored.");
    const EntryCommandFields fields { src, index, caption(e, facts.Exists), dur };

    // Logs the reason and records it under the entry; each use is followed by a return.
    const auto skip = [&](const QString& why) {
        log(why);
        job.SkipReasons.insert(entryIndex, why);
    };
    if (!QDir::isAbsolutePath(temp)) {
        skip("Temporary folder is not an absolute path: " + temp);
        return;
    }
    const NamingOptions naming = s.namingOptions();
    TPlannedNames planned;
    // The names earlier entries took seed the plan, so PlanOutputPaths sees them.
    for (const QString& name : std::as_const(job.PlannedNames))
        planned.add(name);
    const bool elsewhere = job.ElsewhereEntries.contains(entryIndex);
    const OutputPlan plan = PlanOutputPaths(e, naming, planned, QString(), !elsewhere);
    if (!plan.Ok) {
        skip(plan.Error);
        return;
    }
    if (elsewhere) {
        // Converted by another shard: its name is taken all the same, as in one run of the list.
        if (!plan.Skip)
            job.PlannedNames.insert(QDir::cleanPath(plan.Paths.FinalPath));
        return;
    }
    // The name checked for resuming comes straight from the naming options, without the set of
    // names already planned.
    const QString unindexed = FinalPath(plan.OutputFolder, plan.RelativeFolder, e, plan.Extension, naming);
    // Resuming applies only when that file exists and is not the source itself.
    if (s.Program.ResumeBtn && QFileInfo(unindexed).isFile()
        && QDir::cleanPath(unindexed) != QDir::cleanPath(src)) {
        // Done by an earlier run when it is as long as its piece; otherwise it is made again
        // under the existing-output rule.
        OutputCheck done;
        done.ExpectedMs = ExpectedOutputMs(e, s);
        const OutputVerdict v
            = VerifyOutput(unindexed, done, m_backends.path(Backend::ffprobe), QString(), false);
        // A readable length is needed as well: when the expected length is below 0, VerifyOutput
        // skips the length and leaves Problem empty, and such a file would otherwise count as
        // done.
        if (v.Problem.isEmpty() && v.ActualMs >= 0) {
            skip(unindexed + " is already done, so it is skipped.");
            job.FinalOutputs.insert(entryIndex, unindexed);
            return;
        }
        log(unindexed + " is there but not whole: " + v.Problem);
    }
    // Each of the plan's log lines is logged and recorded as the entry's skip reason.
    if (plan.Skip) {
        for (const QString& line : plan.LogLines)
            skip(line);
        job.FinalOutputs.insert(entryIndex, plan.Paths.FinalPath);
        return;
    }
    for (const QString& line : plan.LogLines)
        log(line);
    // The stages write to out, and the rename at the end moves it to finalPath.
    const QString out = plan.Paths.EncodedPath;
    const QString finalPath = plan.Paths.FinalPath;
    if (hasLineBreak(out) || hasLineBreak(finalPath)) {
        // The rename file holds one path a line.
        skip("Cannot plan " + src + ": its output path holds a line break.");
        return;
    }
    // The name is taken only after the line-break check passed.
    job.PlannedNames.insert(QDir::cleanPath(finalPath));
    OutputCheck check;
    check.ExpectedMs = ExpectedOutputMs(e, s);
    // A sample check is planned only where nothing may change the samples: lossless source and
    // target, not copy mode, no effects or lossyWAV, no forced rate, channels or depth, not a cue
    // track and not trimmed.
    if (!copyMode && IsLosslessTarget(codec, s.Codec) && IsLosslessSource(src, facts.FirstAudioFormat)
        && !EffectsStageRuns(s.Effects) && !LossyWavStageRuns(codec, s.Codec) && s.Codec.SampleList == 0
        && s.Codec.ChannelList == 0 && s.Codec.BitDepthList == 0 && !cue && !e.isTrimmed()) {
        check.SameSamplesAs = src;
        // The source is compared by this audio stream, the output by its first.
        check.SourceStream = TrackPosition(e);
    }
    job.Checks.insert(entryIndex, check);
    // Only logged, because the plan already sent the output to another name.
    if (QDir::cleanPath(unindexed) == QDir::cleanPath(src))
        log(unindexed + " is the source file itself, so the output is written to " + finalPath + " instead.");

    const QString finalFolder = QFileInfo(finalPath).path();
    if (!DryRun) {
        if (const auto failure = CreateOutputFolder(finalFolder))
            log(*failure);
        if (s.Program.ArtworkBtn && s.Program.ArtworkList == 0) {
            const ArtworkOptions art = ArtworkOptionsFor(s, temp, m_backends);
            ExtractArtworkToOutput(art, src, finalFolder, finalPath, entryIndex, e.Tags.CoverKind);
            if (s.Program.Artwork2Btn)
                CopyExternalArtwork(QFileInfo(src).path(), finalFolder);
        }
    }

    const QString ffmpeg = m_backends.path(Backend::ffmpeg);
    if (copyMode) {
        // The copy is still queued with an empty extension; it only gets a warning.
        if (plan.Extension.isEmpty())
            log(src + ": no container is known for its codec \"" + e.AudioCodec
                + "\", so the copy will fail.");
        // The duration text counts in whole seconds; a text that is not a number adds 0.
        job.TotalDurationSeconds += dur.toLongLong();
        TBackendCommand c = EntryCommand(fields, ffmpeg, CopyCommandLine(e, plan.Extension, facts, out),
            etFFMpeg, dur, QStringLiteral("Extracting"));
        c.PartialOutput = out;
        slot.push_back(c);
        // In copy mode a cue track gets no compression pair, while the encode branch below adds
        // one for cue tracks too.
        if (!facts.HasVideo && !cue)
            job.CompressionPairs << TCompressionFileNamesPair { src, finalPath };
    } else {
        if (!facts.HasVideo)
            job.CompressionPairs << TCompressionFileNamesPair { src, finalPath };
        const bool wavTarget = codec == etWAV;
        const auto effectsLine
            = [&](const QString& in, const QString& to) { return EffectsCommandLine(s.Effects, in, to); };
        const bool effects = EffectsStageRuns(s.Effects);
        QString intermediates;

        // The fast route: the decoder writes into the encoder's standard input. A stage that
        // needs a file (effects, lossyWAV, an encoder that reads no pipe) keeps the WAV.
        std::optional<FeedDecoder> feed;
        // The fast route needs the button set, a target other than WAV and no effects or lossyWAV
        // stage; it is dropped again when the encoder cannot read standard input in the feed's
        // form.
        if (s.Program.FastRouteBtn && !wavTarget && !effects && !LossyWavStageRuns(codec, s.Codec)) {
            feed = FastDecoderFor(e, facts, s, m_backends);
            if (!EncoderReadsStandardInput(codec, feed->SizedWav))
                feed.reset();
        }

        // Decode. The WAV target is written by the decoder itself unless effects follow, which
        // then write it.
        const QString decodeOut
            = wavTarget && !effects ? out : temp + QLatin1Char('/') + NewTempName() + QStringLiteral(".wav");
        DecodeOptions decodeOptions;
        decodeOptions.WavTargetOptions = wavTarget;
        // "-" makes the encoder read standard input; no decode command is queued then, and the
        // encoder command carries the feed's program and command line instead.
        QString wav = feed ? QStringLiteral("-") : decodeOut;
        if (!feed) {
            TBackendCommand decode
                = EntryCommand(fields, ffmpeg, DecodeCommandLine(e, facts, s, decodeOut, decodeOptions),
                    etFFMpeg, dur, QStringLiteral("Decoding"));
            if (decodeOut == out)
                decode.PartialOutput = out;
            slot.push_back(decode);
            // Intermediates is a list of temp files, each followed by "|", handed on to the
            // command that deletes them.
            if (decodeOut != out)
                intermediates += wav + QLatin1Char('|');
        }
        // The entry's duration counts with or without the fast route.
        job.TotalDurationSeconds += dur.toLongLong();

        // Effects.
        if (effects) {
            // For a WAV target sox writes out itself and takes over deleting the decoded temp
            // file.
            const QString soxOut = wavTarget ? out : temp + "/sox_" + index + ".wav";
            TBackendCommand sox = EntryCommand(fields, m_backends.path(Backend::sox),
                *effectsLine(wav, soxOut), etSox, QStringLiteral("1"), QStringLiteral("Applying effects"));
            if (wavTarget) {
                sox.DeleteAfter = intermediates;
                sox.PartialOutput = out;
            }
            slot.push_back(sox);
            wav = soxOut;
            if (!wavTarget)
                intermediates += wav + QLatin1Char('|');
        }

        // lossyWAV.
        if (LossyWavStageRuns(codec, s.Codec)) {
            slot.push_back(EntryCommand(fields, m_backends.path(Backend::lossywav),
                LossyWavCommandLine(s.Codec.LossyWAVQualityList, wav, temp), etLossyWAV, QStringLiteral("1"),
                QStringLiteral("lossyWAV")));
            // From here on the file lossyWAV makes from wav is the input, and it is marked as a
            // temp file.
            wav = LossyWavOutput(wav);
            intermediates += wav + QLatin1Char('|');
        }

        // Encoding, with the tags planned first.
        const auto prepareArtwork
            = [&] { return ArtworkPreparer ? ArtworkPreparer(e, entryIndex, temp) : QString(); };
        const auto planTags = [&] {
            const TagPlan tp = PlanTags(e.Tags, entryIndex, s, temp, prepareArtwork);
            if (!tp.Error.isEmpty())
                log(tp.Error);
            return tp;
        };
        TagPlan tags;
        // The AC3, DCA and FLACCL encoders get no tags while encoding; FLACCL's tags are planned
        // in the tag stage below.
        if (codec != etFFMpegAC3 && codec != etDCA && codec != etFLACCL)
            tags = planTags();
        if (auto encode = BuildEncoderCommand(
                codec, s, EncoderCommandParts { wav, out, tags.Tags }, m_backends, fields, intermediates)) {
            if (feed) {
                encode->FeedProgramPath = feed->ProgramPath;
                encode->FeedCommandLine = feed->CommandLine;
                encode->FeedInProcess = feed->InProcess;
            }
            slot.push_back(*encode);
        }

        // Tag stage.
        const bool taggerCondition = m_backends.exists(Backend::tagger) && s.Program.TagsBtn;
        const auto addTagger = [&] {
            TBackendCommand c = EntryCommand(fields, m_backends.path(Backend::tagger),
                TaggerCommandLine(TagInfoFileName(temp, entryIndex), out), etMarlet, QStringLiteral("1"),
                QStringLiteral("Writing Tags"));
            c.PartialOutput = out;
            c.InProcess = s.Program.FastRouteBtn;
            slot.push_back(c);
        };
        // FLACCL output gets its tags from the tagger only when the tagger exists and tags are on;
        // otherwise flac rewrites the tags in every case and deletes the intermediates.
        if (codec == etFLACCL) {
            if (s.Codec.FLACCLUseMarletBtn) {
                if (taggerCondition) {
                    // The tags are planned before the tagger runs, even though the plan itself is
                    // not kept here.
                    planTags();
                    addTagger();
                }
            } else {
                const TagPlan flacTags = planTags();
                TBackendCommand c = EntryCommand(fields, m_backends.path(Backend::flac),
                    FlacRetagCommandLine(flacTags.Tags, out), etFLAC, QStringLiteral("1"),
                    QStringLiteral("Writing tags"));
                c.DeleteAfter = intermediates;
                c.PartialOutput = out;
                slot.push_back(c);
            }
        } else if (TagStageRuns(codec, s.Codec, taggerCondition)) {
            addTagger();
        }

        // ReplayGain stage: the codec's gain program, unless the built-in scanner takes its place
        // (mp3gain and aacgain would change the audio it measures).
        if (const auto rg = ScannerRuns(s)
                ? std::nullopt
                : ReplayGainCommandFor(codec, s.Program, out, IsLosslessSource(src, facts.FirstAudioFormat),
                    e.Tags.LosslessSource)) {
            TBackendCommand c = EntryCommand(fields, m_backends.path(rg->Program), rg->CommandLine,
                rg->EncoderType, QStringLiteral("1"), QStringLiteral("ReplayGain"));
            c.PartialOutput = out;
            slot.push_back(c);
        }

        // The built-in scanner measures what was written, before the rename; the album pass
        // writes the values once every file is done. A failed measurement keeps the output.
        if (ScannerRuns(s))
            if (const auto measure = GainMeasureCommand(fields, codec, ffmpeg, temp, entryIndex, out)) {
                slot.push_back(*measure);
                m_gainEntries << entryIndex;
            }
    }

    // Rename.
    job.addExpectedOutput(finalPath, entryIndex);
    const QString renameFile = temp + "/rename" + index + ".txt";
    // A rename file that cannot be written is only logged, and the rename is still queued.
    if (!writeTextFile(renameFile, RenameFileText(s.Program.OverWriteList, out, finalPath)))
        log("Cannot write " + renameFile);
    TBackendCommand rename = EntryCommand(fields, m_backends.path(Backend::quillon),
        RenameCommandLine(renameFile), etQuillon, dur, QStringLiteral("Renaming"));
    rename.PartialOutput = out;
    rename.InProcess = s.Program.FastRouteBtn;
    slot.push_back(rename);
}

bool TPipeline::ScannerRuns(const ConversionSettings& s)
{
    // The scanner runs only in encode mode, with both ReplayGain and the scan button on.
    return s.Method() == AudioMethod::Encode && s.Program.ReplayGainBtn && s.Program.RGScanBtn;
}

MergePlanner TPipeline::AlbumGainPlanner()
{
    return [this](CommandQueue& passQueue, JobState& job) { BuildAlbumGainCommands(passQueue, job); };
}

void TPipeline::BuildAlbumGainCommands(CommandQueue& passQueue, JobState& job)
{
    if (!ScannerRuns(m_settings))
        return;
    QList<GainPassEntry> measured;
    // Only the indices gathered while entries were planned take part; albums are grouped by their
    // Album and AlbumArtist tags.
    for (const int i : std::as_const(m_gainEntries)) {
        const TFileEntry& e = m_entries[i];
        measured << GainPassEntry { i, e.Tags.Album, e.Tags.AlbumArtist, e.SourcePath };
    }
    PlanAlbumGainPass(measured, GainAlbums::ByTags, m_settings.SelectedEncoder, tempFolder(job),
        m_backends.path(Backend::tagger), passQueue, job, [this](const QString& line) { log(line); });
}

void TPipeline::BuildMergeDecodeCommands(int entryIndex, CommandQueue& slot, int slotNumber, JobState& job)
{
    Q_UNUSED(slotNumber);
    if (entryIndex < 0 || entryIndex >= m_entries.size())
        return;
    const TFileEntry& e = m_entries[entryIndex];
    const ConversionSettings& s = m_settings;
    const SourceFacts facts = FactsReader ? FactsReader(e) : SourceFacts {};
    const auto skip = [&](const QString& why) {
        log(why);
        job.SkipReasons.insert(entryIndex, why);
    };
    // Unlike file planning, merge planning skips a missing file outright.
    if (!facts.Exists) {
        skip(e.SourcePath + " doesn't exist, ignored.");
        return;
    }
    if (facts.HasVideo) {
        // A video file is recorded as skipped without a log line.
        job.SkipReasons.insert(entryIndex, QStringLiteral("Video files are ignored in merging mode."));
        return;
    }
    const QString temp = tempFolder(job);
    if (!QDir::isAbsolutePath(temp)) {
        skip("Temporary folder is not an absolute path: " + temp);
        return;
    }
    const QString index = QString::number(entryIndex);
    const QString dur = e.durationSecondsText();
    const EntryCommandFields fields { e.SourcePath, index, QFileInfo(e.SourcePath).fileName(), dur };
    // The entry's duration counts toward the job's total and the merge's total, and its expected
    // length is added to the merged output's check.
    job.TotalDurationSeconds += dur.toLongLong();
    m_mergeDurationSeconds += dur.toLongLong();
    m_mergeExpectedMs += ExpectedOutputMs(e, s);

    // Every piece is decoded to the format of the first one, so that the joined audio keeps one
    // sample rate, channel count and sample format.
    DecodeOptions options;
    options.WavTargetOptions = s.SelectedEncoder == etWAV;
    const QString ownPcm = PcmSwitch(s.Codec.BitDepthList, facts.BitDepth);
    // The first piece planned fixes the format, and later pieces get a switch only where they
    // differ. A 48000 Hz piece after a 44100 Hz one gets " -af aresample=resampler=soxr -ar 44100"
    // unless SampleList forces a rate.
    if (!m_mergeFormat) {
        m_mergeFormat
            = MergeFormat { ownPcm, effectiveChannels(facts.TrackChannels), facts.TrackSamplingRate };
    } else {
        const MergeFormat& first = *m_mergeFormat;
        // An empty switch of the first piece stands for 16-bit PCM when a later piece has to be
        // overridden.
        const QString firstPcm
            = first.PcmSwitch.trimmed().isEmpty() ? QStringLiteral("-acodec pcm_s16le") : first.PcmSwitch;
        if (ownPcm != first.PcmSwitch)
            options.PcmSwitchOverride = firstPcm;
        if (effectiveChannels(facts.TrackChannels) != first.Channels)
            options.ExtraChannelSwitch = " -ac " + QString::number(first.Channels);
        if (s.Codec.SampleList == 0 && !first.SamplingRate.isEmpty() && !facts.TrackSamplingRate.isEmpty()
            && facts.TrackSamplingRate != first.SamplingRate)
            options.ExtraRateSwitch = " -af aresample=resampler=soxr -ar " + first.SamplingRate;
    }

    const QString ffmpeg = m_backends.path(Backend::ffmpeg);
    QString wav = temp + QLatin1Char('/') + NewTempName() + QStringLiteral(".wav");
    slot.push_back(EntryCommand(fields, ffmpeg, DecodeCommandLine(e, facts, s, wav, options), etFFMpeg, dur,
        QStringLiteral("Decoding")));
    // A command line comes back only when effects run; sox's output then takes the decoded file's
    // place.
    if (const auto sox = EffectsCommandLine(s.Effects, wav, temp + "/sox_" + index + ".wav")) {
        slot.push_back(EntryCommand(fields, m_backends.path(Backend::sox), *sox, etSox, QStringLiteral("1"),
            QStringLiteral("Applying effects")));
        wav = temp + "/sox_" + index + ".wav";
    }
    if (LossyWavStageRuns(s.SelectedEncoder, s.Codec)) {
        slot.push_back(EntryCommand(fields, m_backends.path(Backend::lossywav),
            LossyWavCommandLine(s.Codec.LossyWAVQualityList, wav, temp), etLossyWAV, QStringLiteral("1"),
            QStringLiteral("lossyWAV")));
        wav = LossyWavOutput(wav);
    }
    // The last file of the piece's chain joins the merge list, so pieces are joined in the order
    // they were planned.
    m_mergeList << MergeListLine(wav);
}
