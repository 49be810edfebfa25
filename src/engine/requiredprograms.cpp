/*
 * Works out which backend programs a conversion job needs from its settings, then which of them
 * are missing, and joins their messages into one text.
 */
#include "engine/requiredprograms.h"

#include "core/pipelinecommands.h"

QList<Backend> RequiredJobPrograms(const ConversionSettings& s)
{
    const TEncoderType codec = s.SelectedEncoder;
    // Copying needs only ffmpeg; any other method needs the programs of the selected codec.
    QList<Backend> needed = s.Method() == AudioMethod::Copy ? QList<Backend> { Backend::ffmpeg }
                                                            : BackendPaths::programsForCodec(codec);
    needed << ExtraProgramsFor(s);
    // Merging needs neither the renamer nor the tag writer.
    if (s.Method() != AudioMethod::Merge) {
        // Without the renamer every finished output would be deleted at the end.
        needed << Backend::quillon;
        // Without the tag writer the outputs would lose their tags without a word.
        const bool tagStage = s.Method() == AudioMethod::Encode && s.Program.TagsBtn
            && (TagStageRuns(codec, s.Codec, true)
                || (codec == TEncoderType::etFLACCL && s.Codec.FLACCLUseMarletBtn));
        if (tagStage)
            needed << Backend::tagger;
    }
    // Duplicates are dropped and the first order is kept: ffmpeg, quillon, ffmpeg gives ffmpeg,
    // quillon.
    QList<Backend> unique;
    for (const Backend b : needed)
        if (!unique.contains(b))
            unique << b;
    return unique;
}

QList<Backend> MissingJobPrograms(const ConversionSettings& s, const BackendPaths& backends)
{
    QList<Backend> missing;
    for (const Backend b : RequiredJobPrograms(s))
        if (!backends.exists(b))
            missing << b;
    return missing;
}

QString MissingJobProgramsMessage(const QList<Backend>& missing, const BackendPaths& backends)
{
    QStringList lines;
    for (const Backend b : missing)
        lines << backends.missingProgramMessage(b);
    // One line per missing program; an empty list gives an empty text.
    return lines.join(u'\n');
}
