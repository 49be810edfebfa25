/*
 * Builds the command queue of a merge job in two calls that must run in this order.
 * PlanMergeOutput fixes the output name from the chosen path and applies the existing-output rule.
 * BuildMergeCommands then appends ffmpeg's concat of the pieces listed in mergelist.txt into one
 * WAV, the encoder run over that WAV, and the tagger run when it is asked for. All commands come
 * from mergeCommand, so they share FileIndex "-1" and the source path. The steps are linked only
 * by the plan's FinalPath and the fixed file names in the temporary folder.
 */
#include "core/mergecommands.h"

#include "core/commandline.h"
#include "core/encodercommands.h"
#include "core/naming.h"
#include "core/taginfofile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Fills the fields every merge command shares; callers then change Caption or set PartialOutput
// and Quiet where a step needs it.
TBackendCommand mergeCommand(const QString& program, const QString& line, TEncoderType type,
    const QString& parserArgument, const QString& status, const QString& source)
{
    TBackendCommand c;
    c.CommandLine = line;
    c.ProgramPath = program;
    c.SourcePath = source;
    c.EncoderType = type;
    c.ParserArgument = parserArgument;
    c.StatusText = status;
    c.FileIndex = QStringLiteral("-1");
    c.Caption = QStringLiteral("Merging");
    return c;
}

} // namespace

QString MergeListFileName(const QString& tempFolder) { return QDir(tempFolder).filePath("mergelist.txt"); }

QString MergedWavFileName(const QString& tempFolder) { return QDir(tempFolder).filePath("merge.wav"); }

QByteArray MergeListText(const QStringList& lines)
{
    QByteArray text;
    for (const QString& line : lines)
        text += line.toUtf8() + "\r\n";
    return text;
}

MergePlan PlanMergeOutput(const QString& chosenPath, const ConversionSettings& s)
{
    MergePlan plan;
    const QString ext = EncodeExtension(s.SelectedEncoder, s.Program.AACExtList);
    const QFileInfo chosen(chosenPath);
    // Only the last suffix and its dot are cut: "C:/out/all.mp3" leaves "C:/out/all", so the
    // selected encoder's extension replaces it, while a name without a suffix is kept whole and
    // the extension is appended.
    const QString base = chosen.suffix().isEmpty()
        ? chosenPath
        : chosenPath.left(chosenPath.size() - chosen.suffix().size() - 1);
    // The rule may keep, rename or skip the path; its log line, when there is one, goes to the
    // main log.
    const ExistingOutputResult rule
        = ApplyExistingOutputRule(base + ext, ext, s.Program.OverWriteList, TPlannedNames(), QString());
    if (!rule.LogLine.isEmpty())
        plan.LogLines << rule.LogLine;
    plan.Skip = rule.Skip;
    // FinalPath stays empty on a skip, which BuildMergeCommands also reads as nothing to do.
    if (!plan.Skip)
        plan.FinalPath = rule.FinalPath;
    return plan;
}

void BuildMergeCommands(MergePlan& plan, const QString& chosenPath, const ConversionSettings& s,
    const MergeTags& tags, const BackendPaths& backends, const QString& tempFolder, qint64 mergeSeconds)
{
    // Nothing is queued unless PlanMergeOutput has produced a path.
    if (plan.Skip || plan.FinalPath.isEmpty())
        return;
    const TEncoderType codec = s.SelectedEncoder;
    // The total seconds become the concat's parser argument and feed the encoder's.
    const QString md = QString::number(mergeSeconds);
    const QString finalPath = plan.FinalPath;
    // The WAV target has no encoder: the joined WAV is the output.
    const QString mw = codec == TEncoderType::etWAV ? finalPath : MergedWavFileName(tempFolder);

    // The concat reader wants " -safe 0" for absolute paths in the list.
    TBackendCommand concat = mergeCommand(backends.path(Backend::ffmpeg),
        " -y -f concat -safe 0 -i \"" + QuoteArg(MergeListFileName(tempFolder))
            + "\" -threads 0 -c copy -loglevel panic \"" + QuoteArg(mw) + "\"",
        TEncoderType::etFFMpeg, md, QStringLiteral("Merging to wav, this may take a while please wait"),
        chosenPath);
    // Replaces the "Merging" caption that mergeCommand set.
    concat.Caption = QStringLiteral("Merging to wav");
    // For a WAV target this is the final file, otherwise merge.wav in the temporary folder.
    concat.PartialOutput = mw;
    concat.Quiet = true; // "-loglevel panic"
    plan.Commands << concat;

    if (codec != TEncoderType::etWAV) {
        EncoderCommandParts parts;
        // The encoder reads the joined WAV that the concat step wrote, so it must come after it in
        // the queue.
        parts.In = mw;
        parts.Out = finalPath;
        parts.Tags = QString(); // the merged output's tags come from the tag command
        QString line = EncoderCommandLine(codec, s, parts);
        // The merged WAV has a true length, so fdkaac may trust it.
        if (codec == TEncoderType::etFDKAAC)
            line.replace(QStringLiteral(" --moov-before-mdat --ignorelength "),
                QStringLiteral(" --moov-before-mdat "));
        // A type without a known program leaves the program path empty instead of stopping the
        // plan here.
        const auto program = BackendPaths::programForType(codec);
        TBackendCommand encode = mergeCommand(program ? backends.path(*program) : QString(), line, codec,
            EncoderParserArgument(codec, md), QStringLiteral("Encoding"), chosenPath);
        encode.PartialOutput = finalPath;
        plan.Commands << encode;
    }

    // Both branches test the same three conditions; only a missing tag kind sends a job to the log
    // line instead of queuing the tag command.
    if (tags.UseValuesBtn && backends.exists(Backend::tagger) && s.Program.TagsBtn
        && MergeTagInfoType(codec).isEmpty()) {
        // tagger has no tag kind for this output: a tag command would only fail, and the failure
        // would cost the merged file.
        plan.LogLines << "The merged " + EncodeExtension(codec, s.Program.AACExtList)
                + " file gets no tags: there is no tag kind for it.";
    } else if (tags.UseValuesBtn && backends.exists(Backend::tagger) && s.Program.TagsBtn) {
        MergeTagFormValues values;
        values.TitleEdit = tags.TitleEdit;
        values.ArtistEdit = tags.ArtistEdit;
        values.AlbumEdit = tags.AlbumEdit;
        values.GenreEdit = tags.GenreEdit;
        values.DateEdit = tags.DateEdit;
        values.ArtworkPathEdit = tags.ArtworkPathEdit;
        QString error;
        // A write failure is logged, with a default text when no reason came back, and the tag
        // command is still queued below.
        if (!WriteMergeTagInfo(tempFolder, codec, values, s.tagInfoSettings(), &error))
            plan.LogLines << (error.isEmpty() ? "Cannot write " + MergeTagInfoFileName(tempFolder) : error);
        // The tagger gets a quoted blank, the tag-info file and the output, each in quotes; its
        // parser argument is the fixed "1".
        TBackendCommand tag = mergeCommand(backends.path(Backend::tagger),
            "\" \" \"" + QuoteArg(MergeTagInfoFileName(tempFolder)) + "\" \"" + QuoteArg(finalPath) + "\"",
            TEncoderType::etMarlet, QStringLiteral("1"), QStringLiteral("Writing Tags"), chosenPath);
        tag.PartialOutput = finalPath;
        plan.Commands << tag;
    }
}
