/*
 * Plans the backend command chain that turns one ripped WAV into its final file. BuildRipCommands
 * checks the temporary and output folders and applies the existing-output rule, adding the chosen
 * final name to the job's shared planned names. It then queues lossyWAV, encoding, a tag or flac
 * pass, a ReplayGain step and a rename from a temporary output name to the final one. Tags are
 * planned through PlanTrackTags before the encoder command, because switch routes put them on the
 * encoder's command line and the tag-info route writes the file the tagger later reads.
 * RipExtraPrograms lists the backends those optional stages need.
 */
#include "core/ripcommands.h"

#include "core/encodercommands.h"
#include "core/naming.h"
#include "core/pipelinecommands.h"
#include "core/taginfofile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

using enum TEncoderType;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes beside the target, and the file at path is replaced only when commit
    // succeeds.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

bool hasLineBreak(const QString& s) { return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')); }

QString withoutTrailingSlash(QString folder)
{
    // The size guard keeps "/" as it is, while "/tmp//" becomes "/tmp".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// The switch routes whose encoder carries the cover itself.
bool takesPictureSwitch(TEncoderType codec)
{
    return codec == etLAME || codec == etFLAC || codec == etFLACCL || codec == etOpus;
}

// The settings as the rip's tag builders see them: the custom tag window is not used.
ConversionSettings withoutCustomTags(const ConversionSettings& s)
{
    ConversionSettings copy = s;
    copy.TagForm.UseValuesBtn = false;
    return copy;
}

// The codec's gain program for a ripped track: a ripped WAV is never a lossless source; mp3gain
// takes its gain after " /d "; WavPack gets no scan.
std::optional<ReplayGainCommand> ripGainCommand(
    TEncoderType codec, const ProgramSettings& p, const QString& out)
{
    if (codec == etWavPack)
        return std::nullopt;
    auto rg = ReplayGainCommandFor(codec, p, out, false, false);
    // Only the LAME command line is rewritten. Other codecs keep their gain program's line
    // unchanged.
    if (rg && codec == etLAME)
        rg->CommandLine.replace(QStringLiteral(" -d "), QStringLiteral(" /d "));
    return rg;
}

} // namespace

QString RipCommandCaption(const TTrackInfo& track)
{
    const TTrackTagInfo& t = track.TagInfo;
    return TwoDigits(TrackNumberOf(track)) + QStringLiteral(" - ") + t.Artist + QStringLiteral(" - ")
        + t.Album + QStringLiteral(" - ") + t.Title;
}

QString RipFileName(const TTrackInfo& track, const QString& ext)
{
    const TTrackTagInfo& t = track.TagInfo;
    QString name = TwoDigits(TrackNumberOf(track)) + QStringLiteral(" - ") + StripFileNameChars(t.Artist)
        + QStringLiteral(" - ") + StripFileNameChars(t.Album) + QStringLiteral(" - ")
        + StripFileNameChars(t.Title);
    // With no backslash, lastIndexOf gives -1 and mid(0) keeps the whole name.
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    // What StripFileNameChars leaves can still hold a "/" (a value made only of such characters).
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c.unicode() < 32 || c.unicode() == 127)
            c = QLatin1Char('_');
    // The name is cut so that it plus the extension plus kNameIndexReserve bytes fit in
    // kFileNameMaxBytes of UTF-8.
    name = TruncateUtf8(name, kFileNameMaxBytes - int(ext.toUtf8().size()) - kNameIndexReserve);
    // A name emptied by stripping or truncation, or one that would be a directory reference, falls
    // back to the two-digit track number alone.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = TwoDigits(TrackNumberOf(track));
    return name + ext;
}

TTagInfo RipTagValues(const TTrackTagInfo& track, int rowCount)
{
    TTagInfo v;
    v.Title = track.Title;
    v.Artist = track.Artist;
    v.Album = track.Album;
    v.TrackNo = track.TrackNo;
    v.AlbumArtist = track.AlbumArtist;
    v.Date = track.Date;
    v.Genre = track.Genre;
    v.Comment = track.Comment;
    v.DiscNo = track.DiscNo;
    v.DiscTotal = track.DiscTotal;
    // Composer is filled with the artist, as the header states.
    v.Composer = track.Artist;
    v.TrackTotal = QString::number(rowCount);
    v.MusicBrainzAlbumId = track.MusicBrainzAlbumId;
    v.EntryKind = QStringLiteral("audio");
    return v;
}

TagPlan PlanTrackTags(const TTrackInfo& track, int rowCount, int r, const RipPlanContext& context)
{
    // All tag planning goes through the copy, so the custom tag window's values never reach a
    // ripped track.
    const ConversionSettings s = withoutCustomTags(context.Settings);
    const TEncoderType codec = s.SelectedEncoder;
    const TTrackTagInfo& t = track.TagInfo;
    TagPlan plan;
    plan.Route = TagRouteFor(codec, s.Codec);
    switch (plan.Route) {
    case TagRoute::None:
        break;
    case TagRoute::Switches:
        // The picture switch is appended after the tag switches only for the four encoders
        // takesPictureSwitch names, and only when the context supplies the function.
        plan.Tags = TagSwitches(codec, RipTagValues(t, rowCount), s);
        if (takesPictureSwitch(codec) && context.PictureSwitch)
            plan.Tags += context.PictureSwitch(t.CoverPath);
        break;
    case TagRoute::TagInfoFile: {
        const TEncoderType kind = TagInfoKindFor(codec);
        plan.TagInfoPath = TagInfoFileName(context.TempFolder, r);
        TTagInfoFile file(plan.TagInfoPath);
        file.WriteString(QStringLiteral("taginfo"), QStringLiteral("type"), TagInfoType(kind));
        const TagInfoSettings ts = s.tagInfoSettings();
        const TagInfoTrackValues values { t.Title, t.Artist, t.Album, t.TrackNo, t.AlbumArtist, t.Date,
            t.Genre, t.Comment, t.CoverPath, t.DiscNo, t.DiscTotal, t.MusicBrainzAlbumId };
        // A failure that leaves no message of its own still gets a log line naming the tag-info
        // file.
        if (!WriteTagInfoForTrack(file, kind, rowCount, values, ts, &plan.Error) && plan.Error.isEmpty())
            plan.Error = QStringLiteral("Cannot write ") + plan.TagInfoPath;
        break;
    }
    }
    return plan;
}

RipTrackPlan BuildRipCommands(const QList<TTrackInfo>& tracks, int r, int entryIndex,
    const RipPlanContext& context, TPlannedNames& planned)
{
    RipTrackPlan plan;
    // Out-of-range or unselected rows return a plan with Planned false and no log line.
    if (r < 0 || r >= tracks.size() || !tracks[r].Selected)
        return plan;
    const TTrackInfo& track = tracks[r];
    const ConversionSettings& s = context.Settings;
    const BackendPaths& backends = context.Backends;
    const TEncoderType codec = s.SelectedEncoder;
    const int rowCount = int(tracks.size());
    const QString src = track.WavPath;
    const QString dur = QString::number(track.DurationSeconds);
    // Folders lose trailing slashes so that the "/" joins below do not double them.
    const QString temp = withoutTrailingSlash(context.TempFolder);
    const EntryCommandFields fields { src, QString::number(entryIndex), RipCommandCaption(track), dur };

    if (!QDir::isAbsolutePath(temp)) {
        plan.LogLines << QStringLiteral("Temporary folder is not an absolute path: ") + temp;
        return plan;
    }
    const auto outFolder = ResolveFolderSetting(s.DirectoryEdit);
    if (!outFolder) {
        plan.LogLines << QStringLiteral("Output folder is not an absolute path: ") + s.DirectoryEdit;
        return plan;
    }
    const QString folder = withoutTrailingSlash(*outFolder);
    const QString ext = EncodeExtension(codec, s.Program.AACExtList);

    // Names and the existing-output rule.
    const ExistingOutputResult existing = ApplyExistingOutputRule(
        folder + QLatin1Char('/') + RipFileName(track, ext), ext, s.Program.OverWriteList, planned, src);
    if (!existing.LogLine.isEmpty())
        plan.LogLines << existing.LogLine;
    if (existing.Skip) {
        plan.Skipped = true;
        return plan;
    }
    const QString finalPath = existing.FinalPath;
    // The encoder writes a fresh temporary name in the output folder. Only the rename step at the
    // end gives the file its final name, so an existing file is not touched before then.
    const QString out = folder + QLatin1Char('/') + NewTempName() + ext;
    // The line-break check comes before planned.add, so a refused track does not reserve its final
    // name.
    if (hasLineBreak(out) || hasLineBreak(finalPath)) {
        // The rename file holds one path a line.
        plan.LogLines << QStringLiteral("Cannot plan ") + src
                + QStringLiteral(": its output path holds a line break.");
        return plan;
    }
    planned.add(finalPath);
    // A folder that cannot be created is only logged. The chain is still planned and will fail at
    // run time.
    if (const auto failure = CreateOutputFolder(folder))
        plan.LogLines << *failure;
    plan.FinalPath = finalPath;
    plan.OutPath = out;
    plan.DurationSeconds = track.DurationSeconds;

    // lossyWAV reads the ripped WAV, which is never an intermediate: it stays for the rip's folder
    // clean-up.
    QString wav = src;
    QString intermediates;
    // When lossyWAV runs, the encoder reads its output in the temporary folder instead of the
    // ripped WAV. That path, followed by '|', is handed to the encoder command as its
    // intermediate.
    if (LossyWavStageRuns(codec, s.Codec)) {
        plan.Commands << EntryCommand(fields, backends.path(Backend::lossywav),
            LossyWavCommandLine(s.Codec.LossyWAVQualityList, wav, temp), etLossyWAV, QStringLiteral("1"),
            QStringLiteral("lossyWAV"));
        wav = LossyWavOutput(temp + QLatin1Char('/') + QFileInfo(src).fileName());
        intermediates = wav + QLatin1Char('|');
    }

    // Encoding, with the tags planned first.
    const auto planTags = [&] {
        const TagPlan tp = PlanTrackTags(track, rowCount, r, context);
        if (!tp.Error.isEmpty())
            plan.LogLines << tp.Error;
        return tp;
    };
    TagPlan tags;
    // AC-3 and DTS are not tagged. FLACCL plans its tags later for its own tag or flac pass, so
    // only the other codecs plan tags before encoding.
    if (codec != etFFMpegAC3 && codec != etDCA && codec != etFLACCL)
        tags = planTags();
    // The copy uses fixed source facts of a CD rip: 16-bit, two channels, 44100 Hz, with the
    // duration in milliseconds from the track's seconds.
    if (codec == etWAV) {
        // The ripped WAV is copied into the output folder as a conversion to WAV would write it.
        TFileEntry entry;
        entry.SourcePath = src;
        entry.DurationMs = entry.EndMs = QString::number(qint64(track.DurationSeconds) * 1000);
        SourceFacts facts;
        facts.Exists = true;
        facts.BitDepth = QStringLiteral("16");
        facts.TrackChannels = 2;
        facts.TrackSamplingRate = QStringLiteral("44100");
        DecodeOptions options;
        options.WavTargetOptions = true;
        TBackendCommand copy = EntryCommand(fields, backends.path(Backend::ffmpeg),
            DecodeCommandLine(entry, facts, s, out, options), etFFMpeg, dur, QStringLiteral("Encoding"));
        copy.PartialOutput = out;
        plan.Commands << copy;
    } else if (const auto encode = BuildEncoderCommand(
                   codec, s, EncoderCommandParts { wav, out, tags.Tags }, backends, fields, intermediates)) {
        plan.Commands << *encode;
    }

    // Tag stage, or FLACCL's flac pass.
    const bool taggerCondition = backends.exists(Backend::tagger) && s.Program.TagsBtn;
    const auto addTagger = [&] {
        TBackendCommand c = EntryCommand(fields, backends.path(Backend::tagger),
            TaggerCommandLine(TagInfoFileName(temp, r), out), etMarlet, QStringLiteral("1"),
            QStringLiteral("Writing Tags"));
        c.PartialOutput = out;
        plan.Commands << c;
    };
    if (codec == etFLACCL) {
        if (s.Codec.FLACCLUseMarletBtn) {
            if (taggerCondition) {
                // The returned plan is discarded here. The call still writes the tag-info file the
                // tagger command reads, and logs any error.
                planTags();
                addTagger();
            }
        } else {
            // Without the tagger, FLACCL's output is retagged by flac using switch tags. That pass
            // also deletes the lossyWAV intermediate.
            const TagPlan flacTags = planTags();
            TBackendCommand c
                = EntryCommand(fields, backends.path(Backend::flac), FlacRetagCommandLine(flacTags.Tags, out),
                    etFLAC, QStringLiteral("1"), QStringLiteral("Writing tags"));
            c.DeleteAfter = intermediates;
            c.PartialOutput = out;
            plan.Commands << c;
        }
    } else if (TagStageRuns(codec, s.Codec, taggerCondition)) {
        addTagger();
    }

    // ReplayGain: the built-in scanner measures OUT in place of the codec's gain program.
    if (context.GainMeasureStep) {
        if (const auto measure = context.GainMeasureStep(fields, out)) {
            plan.Commands << *measure;
            plan.Measured = true;
        }
    } else if (auto rg = ripGainCommand(codec, s.Program, out)) {
        TBackendCommand c = EntryCommand(fields, backends.path(rg->Program), rg->CommandLine, rg->EncoderType,
            QStringLiteral("1"), QStringLiteral("ReplayGain"));
        c.PartialOutput = out;
        plan.Commands << c;
    }

    // Rename.
    const QString renameFile
        = temp + QStringLiteral("/rename") + QString::number(r + 1) + QStringLiteral(".txt");
    if (!writeFile(renameFile, RenameFileText(s.Program.OverWriteList, out, finalPath)))
        plan.LogLines << QStringLiteral("Cannot write ") + renameFile;
    TBackendCommand rename = EntryCommand(fields, backends.path(Backend::quillon),
        RenameCommandLine(renameFile), etQuillon, dur, QStringLiteral("Renaming"));
    rename.PartialOutput = out;
    plan.Commands << rename;
    plan.Planned = true;
    return plan;
}

// Both the ReplayGain option and the built-in scanner option must be on.
bool RipScannerRuns(const ConversionSettings& s) { return s.Program.ReplayGainBtn && s.Program.RGScanBtn; }

QList<Backend> RipExtraPrograms(const ConversionSettings& s)
{
    const TEncoderType codec = s.SelectedEncoder;
    QList<Backend> programs;
    if (LossyWavStageRuns(codec, s.Codec))
        programs << Backend::lossywav;
    if (codec == etFLACCL && !s.Codec.FLACCLUseMarletBtn)
        programs << Backend::flac;
    // The gain program is listed only when the scanner does not run. The path "/" is passed
    // because only rg->Program is read here.
    if (!RipScannerRuns(s))
        if (const auto rg = ripGainCommand(codec, s.Program, QStringLiteral("/")))
            programs << rg->Program;
    return programs;
}
