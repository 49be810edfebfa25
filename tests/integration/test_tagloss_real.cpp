// The tag-loss preview against the truth: for each tag kind `tagger` writes, the tag-info file the
// job plans is written into a real file made by ffmpeg with the tool's own code, and the file is read
// back with the list's tag reader. Every field the preview calls carried must come back; every field
// it calls lost must not.
#include "core/tageditfields.h"
#include "core/tagplan.h"
#include "core/tagreader.h"
#include "engine/tagloss.h"
#include "testutil.h"
#include "tools/tagger/writers.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using enum TEncoderType;

namespace {

TTagInfo sourceTags()
{
    TTagInfo t;
    t.Title = "Song";
    t.Artist = "Band";
    t.Album = "Record";
    t.Genre = "Rock";
    t.Date = "1999";
    t.Comment = "Nice";
    t.Performer = "Singer";
    t.Composer = "Writer";
    t.TrackNo = "03";
    t.TrackTotal = "12";
    t.DiscNo = "01";
    t.DiscTotal = "02";
    t.AlbumArtist = "Various";
    t.TitleSort = "Song Sort";
    t.AlbumSort = "Record Sort";
    t.AlbumArtistSort = "Various Sort";
    t.ComposerSort = "Writer Sort";
    t.AlbumComposer = "Writers";
    t.ArtistSort = "Band Sort";
    t.ReplayGain = { "-1.50 dB", "0.900000", "-2.50 dB", "0.800000" };
    t.LosslessSource = true;
    t.CoverKind = "jpg";
    t.EntryKind = "audio";
    return t;
}

// The value a field reads back as: numbers compare as numbers (an MP4 atom keeps no leading zero).
QString normalised(const QString& caption, const QString& value)
{
    static const QStringList numbers = { "Track", "Total Track", "Disc", "Total Disc" };
    if (numbers.contains(caption))
        return value.isEmpty() ? QString() : QString::number(value.toInt());
    if (caption == "Date")
        return value.left(4);
    return value;
}

// A number read as "n/total" (ID3v2 TRCK, a Vorbis DISCNUMBER) holds its total as well.
void splitTotal(QString& number, QString& total)
{
    if (!number.contains('/'))
        return;
    if (total.isEmpty() || total == number)
        total = number.section('/', 1);
    number = number.section('/', 0, 0);
}

// Whether the file holds a ReplayGain track gain under any of the names players read.
bool hasTrackGain(const QString& path)
{
    const auto r = testutil::run("ffprobe",
        { "-v", "error", "-show_entries", "format_tags:stream_tags", "-of", "default=noprint_wrappers=1",
            path });
    return QString::fromUtf8(r.out).contains("replaygain_track_gain", Qt::CaseInsensitive);
}

} // namespace

TEST(TagLossReal, PreviewMatchesWhatTaggerWrites)
{
    if (!testutil::haveProgram("ffmpeg") || !testutil::haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed";
    struct Row {
        TEncoderType codec;
        const char* file;
        QStringList codecArgs;
    };
    const Row rows[] = {
        { etLAME, "a.mp3", { "-c:a", "libmp3lame" } },
        { etFFMpegAAC, "a.m4a", { "-c:a", "aac" } },
        { etFFmpegALAC, "b.m4a", { "-c:a", "alac" } },
        { etFLAC, "a.flac", {} },
        { etOpus, "a.opus", { "-c:a", "libopus" } },
        { etWMA, "a.wma", { "-c:a", "wmav2" } },
        { etWavPack, "a.wv", { "-c:a", "wavpack" } },
        { etWAV, "a.wav", {} },
    };
    QTemporaryDir temp;
    const QString cover = temp.filePath("cover.jpg");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(cover, "JPG"));

    int index = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const QString audio = temp.filePath(r.file);
        ASSERT_TRUE(testutil::makeTone(
            audio, 0.2, QStringList { "-map_metadata", "-1", "-fflags", "+bitexact" } + r.codecArgs));
        ConversionSettings s;
        s.SelectedEncoder = r.codec;
        s.Codec.OpusUseMarletBtn = true; // Opus through the Ogg writer
        s.Program.ArtworkBtn = true;
        s.Program.ArtworkList = 1;
        TFileEntry entry;
        entry.SourcePath = audio;
        entry.Tags = sourceTags();

        const TagPlan plan = PlanTags(entry.Tags, index++, s, temp.path(), [&] { return cover; });
        ASSERT_EQ(plan.Route, TagRoute::TagInfoFile);
        ASSERT_EQ(tagger::RunTagInfoFile(plan.TagInfoPath.toStdString(), audio.toStdString()), 0);
        TTagInfo back;
        TTagReader().ReadTags(audio, back);
        splitTotal(back.TrackNo, back.TrackTotal);
        splitTotal(back.DiscNo, back.DiscTotal);

        const QStringList lost = LostTagFields(entry, s);
        for (const TagEditorField& f : tagEditorFields()) {
            const QString caption = QString::fromLatin1(f.Caption);
            const QString wrote = normalised(caption, entry.Tags.*f.Field);
            const QString read = normalised(caption, back.*f.Field);
            if (lost.contains(caption))
                EXPECT_NE(read, wrote) << caption.toStdString() << " said lost but read back";
            else
                EXPECT_EQ(read, wrote) << caption.toStdString() << " said carried but read back otherwise";
        }
        EXPECT_EQ(lost.contains("ArtistSort"), back.ArtistSort != entry.Tags.ArtistSort);
        EXPECT_EQ(lost.contains("ReplayGain"), !hasTrackGain(audio));
        EXPECT_EQ(lost.contains("Picture"), back.CoverKind != "jpg") << back.CoverKind.toStdString();
    }
}
