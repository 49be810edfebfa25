// CD access on a BIN/CUE disc image made from generated audio: the table of contents, the disc
// id, bit-exact rips in every read mode, the read offset and the verification checksums, a disc
// whose data ends early, Stop, and the tray.
#include "core/cddb.h"
#include "core/riptracks.h"
#include "directarsum.h"
#include "engine/cddrive.h"
#include "engine/cdripper.h"
#include "engine/ripsession.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

// Lets googletest print a QString in failure messages as quoted text by converting it to a
// std::string.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Raw CD audio (16-bit little-endian stereo, 44.1 kHz) of a whole number of sectors.
QByteArray makeAudio(const QString& folder, const QString& name, int sectors, const QStringList& synth)
{
    const QString path = folder + "/" + name + ".raw";
    // CD audio runs at kCdFramesPerSecond sectors a second, so 225 sectors gives 3 s and 150 gives
    // 2 s; six decimals keep the length sox is asked for close to the sector count.
    const double seconds = double(sectors) / kCdFramesPerSecond;
    // sox synthesizes from the null input (-n) into headerless 44.1 kHz, 2-channel, 16-bit signed
    // little-endian samples, which is the layout of a CD audio sector; the caller's synth
    // arguments come after the duration.
    const auto r = testutil::run("sox",
        QStringList { "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "-L", "-t", "raw", path,
            "synth", QString::number(seconds, 'f', 6) }
            + synth);
    QByteArray data = testutil::readFile(path);
    // sox may write a few samples more or fewer than asked, so the data is cut or zero-padded to
    // exactly sectors × kCdSectorBytes; SetUp checks this for track 1.
    data.resize(qsizetype(sectors) * kCdSectorBytes, '\0');
    return data;
}

// Each test gets its own temporary folder with disc.bin (both tracks back to back, with no gap)
// and a disc.cue that describes them, plus an empty rip folder for the output WAVs.
class CdImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testutil::haveProgram("sox"))
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(m_dir.isValid());
        // Track 1: 3 s of two tones, track 2: 2 s of noise under a tone (no silence anywhere, so
        // a byte-swapped rip could not pass).
        m_track1 = makeAudio(m_dir.path(), "t1", 225, { "sine", "440", "sine", "660" });
        m_track2 = makeAudio(m_dir.path(), "t2", 150, { "pinknoise", "vol", "0.3" });
        // Confirms that the padding in makeAudio gave exactly 225 whole sectors, which the sector
        // numbers expected below rely on.
        ASSERT_EQ(m_track1.size(), 225 * kCdSectorBytes);
        // Track 2's samples start at byte 225 × kCdSectorBytes of the image, the sector the CUE
        // sheet puts its INDEX 01 at.
        ASSERT_TRUE(testutil::writeFile(bin(), m_track1 + m_track2));
        // INDEX times are minutes:seconds:frames, so 00:03:00 is 3 × 75 = 225 sectors in, where
        // track 1's data ends.
        ASSERT_TRUE(testutil::writeFile(cue(),
            "FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
            "  TRACK 02 AUDIO\r\n    INDEX 01 00:03:00\r\n"));
        // BuildTrackRows places each track's WavPath in this folder, and the tests look for
        // leftover .part files here.
        QDir(m_dir.path()).mkpath("rip");
    }

    QString cue() const { return m_dir.filePath("disc.cue"); }
    QString bin() const { return m_dir.filePath("disc.bin"); }
    QString ripFolder() const { return m_dir.filePath("rip"); }

    // Reads the table of contents through a new TCDDrive each time, so a changed image is seen. A
    // failed read records a non-fatal failure with the drive's error and returns no rows.
    QList<TTrackInfo> readRows()
    {
        TCDDrive drive(cue());
        QString error;
        const auto toc = drive.ReadToc(&error);
        EXPECT_TRUE(toc.has_value()) << error.toStdString();
        return toc ? BuildTrackRows(*toc, -1, {}, ripFolder()) : QList<TTrackInfo> {};
    }

    // Runs a rip session to its end.
    TRipSession* rip(const QList<TTrackInfo>& rows, CdReadMode mode)
    {
        // The session lives in the fixture so that the returned pointer stays valid after rip
        // returns; assigning a new one destroys the one from an earlier call.
        m_session = std::make_unique<TRipSession>();
        // The spy is attached before Start, so a finished signal emitted during Start is still
        // counted.
        QSignalSpy finished(m_session.get(), &TRipSession::finished);
        EXPECT_TRUE(m_session->Start(cue(), rows, mode));
        // The wait runs the event loop, which the session's queued signals need, for up to 60 s.
        EXPECT_TRUE(finished.wait(60000));
        return m_session.get();
    }

    // Skips the 44-byte WAV header, whose RIFF and data sizes are checked at offsets 4 and 40 in
    // the bit-exact test, so the rest compares directly with the raw track bytes.
    static QByteArray wavData(const QString& path) { return testutil::readFile(path).mid(44); }

    QTemporaryDir m_dir;
    QByteArray m_track1;
    QByteArray m_track2;
    std::unique_ptr<TRipSession> m_session;
};

} // namespace

TEST_F(CdImageTest, TableOfContentsAndDiscId)
{
    TCDDrive drive(cue());
    QString error;
    ASSERT_TRUE(drive.Open(&error)) << error.toStdString();
    const auto toc = drive.ReadToc(&error);
    ASSERT_TRUE(toc.has_value()) << error.toStdString();
    ASSERT_EQ(toc->Tracks.size(), 2);
    // Track 1 covers sectors 0 to 224 inclusive (225 sectors) and track 2 covers 225 to 374 (150
    // sectors).
    EXPECT_EQ(toc->Tracks[0], (TCdTrack { 1, 0, 224, true }));
    EXPECT_EQ(toc->Tracks[1], (TCdTrack { 2, 225, 374, true }));
    // The lead-out is the first sector after the last track: 225 + 150 = 375.
    EXPECT_EQ(toc->LeadOut, 375);
    // Seconds 2 and 5 (digit sum 7), 5 seconds long, two tracks.
    EXPECT_EQ(CddbDiscId(*toc), "07000502");
    // The fields are the track count, then each track's start plus the 150-frame lead-in (0 + 150
    // and 225 + 150), then the disc length in seconds, (375 + 150) / 75 = 7.
    EXPECT_EQ(CddbQueryData(*toc), "2 150 375 7");

    const QList<TTrackInfo> rows = BuildTrackRows(*toc, -1, {}, ripFolder());
    EXPECT_EQ(rows[0].DurationSeconds, 3);
    // Track 2 spans 374 − 225 + 1 = 150 sectors.
    EXPECT_EQ(CdDurationText(rows[1].LastSector - rows[1].FirstSector + 1), "00:02:00");

    QString message;
    // An image has no tray. Eject fills in a message for the user, while CloseTray only returns
    // the result.
    EXPECT_EQ(drive.Eject(&message), TrayResult::NotSupported);
    EXPECT_EQ(message, "A disc image has no tray.");
    EXPECT_EQ(drive.CloseTray(), TrayResult::NotSupported);
}

TEST_F(CdImageTest, ImagesThatCannotBeRead)
{
    QString error;
    TCDDrive missing(m_dir.filePath("none.cue"));
    EXPECT_FALSE(missing.Open(&error));
    // The error names the sheet that could not be opened.
    EXPECT_TRUE(error.contains("none.cue"));

    // The sheet names x.bin, which does not exist, and has no INDEX lines.
    ASSERT_TRUE(
        testutil::writeFile(m_dir.filePath("lonely.cue"), "FILE \"x.bin\" BINARY\n  TRACK 01 AUDIO\n"));
    TCDDrive noData(m_dir.filePath("lonely.cue"));
    EXPECT_FALSE(noData.ReadToc(&error).has_value());
    // The expected error names lonely.bin, which is the sheet's own base name with .bin, not the
    // file on its FILE line.
    EXPECT_TRUE(error.contains("lonely.bin")) << error.toStdString();

    EXPECT_TRUE(IsDiscImagePath(cue()));
    EXPECT_FALSE(IsDiscImagePath(bin()));
    // A .cue path counts as an image only if the file exists, and a .bin path does not count.
    EXPECT_FALSE(IsDiscImagePath(m_dir.filePath("none.cue")));
}

TEST_F(CdImageTest, RipsBothTracksBitExactInEveryMode)
{
    for (const CdReadMode mode : { CdReadMode::Plain, CdReadMode::Jitter, CdReadMode::Paranoid }) {
        SCOPED_TRACE(int(mode));
        // Rows are read again on every pass, so each mode starts from the same table of contents.
        const QList<TTrackInfo> rows = readRows();
        ASSERT_EQ(rows.size(), 2);
        // Track 2 starts with no output file, while track 1's output holds unrelated text. The
        // comparison below shows that the rip replaces an existing file entirely.
        QFile::remove(rows[1].WavPath);
        testutil::writeFile(rows[0].WavPath, "an old rip of another disc");
        TRipSession* s = rip(rows, mode);
        EXPECT_EQ(s->RippedTrackCount(), 2);
        EXPECT_EQ(s->RippedRows(), (QList<int> { 0, 1 }));
        EXPECT_EQ(s->Tracks()[1].State, RipState::Ripped);
        // The audio has no silence, so any byte swap or misplaced sector makes this comparison
        // fail.
        EXPECT_TRUE(wavData(rows[0].WavPath) == m_track1);
        EXPECT_TRUE(wavData(rows[1].WavPath) == m_track2);
        const QByteArray header = testutil::readFile(rows[1].WavPath).left(44);
        EXPECT_TRUE(header.startsWith("RIFF"));
        EXPECT_EQ(header.mid(8, 8), "WAVEfmt ");
        // The data chunk size at offset 40 is the payload length. The RIFF size at offset 4 is
        // that length plus the 36 header bytes that follow the first 8.
        EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 40), quint32(m_track2.size()));
        EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 4), quint32(m_track2.size() + 36));
        // Output written while a track is ripped uses .part names, and none may be left after a
        // finished session.
        EXPECT_EQ(QDir(ripFolder()).entryList({ "*.part" }, QDir::Files).size(), 0);
    }
}

TEST_F(CdImageTest, DataThatEndsEarlyFailsOnlyThatTrack)
{
    for (const CdReadMode mode : { CdReadMode::Plain, CdReadMode::Paranoid }) {
        SCOPED_TRACE(int(mode));
        // Restores the full image, because the previous pass cut it short.
        ASSERT_TRUE(testutil::writeFile(bin(), m_track1 + m_track2));
        // The table of contents comes from the whole image, so the rows still expect track 2 to
        // run to sector 374.
        const QList<TTrackInfo> rows = readRows();
        // The disc was read whole; then its data ends 75 sectors into the second track.
        ASSERT_TRUE(QFile::resize(bin(), 300 * kCdSectorBytes));
        m_session = std::make_unique<TRipSession>();
        QSignalSpy finished(m_session.get(), &TRipSession::finished);
        QSignalSpy trackFinished(m_session.get(), &TRipSession::trackFinished);
        ASSERT_TRUE(m_session->Start(cue(), rows, mode));
        ASSERT_TRUE(finished.wait(60000));
        // The first argument of finished is false for this run, but true after Stop in the next
        // test.
        EXPECT_FALSE(finished.first().first().toBool());
        // trackFinished is emitted for the failed track as well, and its third argument carries
        // the error text.
        ASSERT_EQ(trackFinished.size(), 2);
        EXPECT_EQ(m_session->Tracks()[0].State, RipState::Ripped);
        EXPECT_EQ(m_session->Tracks()[1].State, RipState::Error);
        const QString error = trackFinished[1][2].toString();
        EXPECT_TRUE(error.startsWith("Read error at sector 300 of track 2")) << error.toStdString();
        EXPECT_EQ(m_session->RippedRows(), QList<int> { 0 });
        EXPECT_TRUE(wavData(rows[0].WavPath) == m_track1);
        // The failed track leaves neither a WAV nor a .part file, while track 1's finished rip is
        // kept.
        EXPECT_FALSE(QFile::exists(rows[1].WavPath));
        EXPECT_EQ(QDir(ripFolder()).entryList({ "*.part" }, QDir::Files).size(), 0);
    }
}

TEST_F(CdImageTest, StopEndsTheRipAndKeepsFinishedTracks)
{
    // A long first track, so that Stop comes while it is read.
    const QByteArray longTrack = makeAudio(m_dir.path(), "long", 75 * 240, { "sine", "300" });
    ASSERT_TRUE(testutil::writeFile(bin(), m_track1 + longTrack));
    // The same layout as in SetUp, written with LF line endings.
    ASSERT_TRUE(testutil::writeFile(cue(),
        "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n"));
    const QList<TTrackInfo> rows = readRows();
    ASSERT_EQ(rows.size(), 2);

    TRipSession session;
    QSignalSpy finished(&session, &TRipSession::finished);
    QSignalSpy started(&session, &TRipSession::trackStarted);
    QSignalSpy progress(&session, &TRipSession::progress);
    ASSERT_TRUE(session.Start(cue(), rows, CdReadMode::Paranoid));
    // Wait until the second track has started and made some progress.
    while (started.size() < 2 || progress.isEmpty() || progress.last()[0].toInt() < 1)
        ASSERT_TRUE(progress.wait(60000));
    // The assertions below expect that finished has been emitted exactly once and the session is
    // idle by the time Stop returns.
    session.Stop();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_FALSE(session.IsBusy());
    EXPECT_TRUE(wavData(rows[0].WavPath) == m_track1);
    // The interrupted track leaves no WAV and no .part file.
    EXPECT_FALSE(QFile::exists(rows[1].WavPath));
    EXPECT_EQ(QDir(ripFolder()).entryList({ "*.part" }, QDir::Files).size(), 0);
    // Nothing the stopped worker had posted arrives afterwards.
    QSignalSpy trackFinished(&session, &TRipSession::trackFinished);
    // Waiting runs the event loop for 300 ms, so any signal the worker had already queued would be
    // delivered and caught here.
    EXPECT_FALSE(trackFinished.wait(300));
    EXPECT_EQ(finished.size(), 1);
}

TEST_F(CdImageTest, OnlyCheckedAudioTracksAreRipped)
{
    QList<TTrackInfo> rows = readRows();
    // Only row 1 (track 2) stays selected.
    rows[0].Selected = false;
    TRipSession* s = rip(rows, CdReadMode::Plain);
    EXPECT_EQ(s->SelectedTrackCount(), 1);
    EXPECT_EQ(s->Queue().first(), (TTrackIndexes { 2, 1 }));
    EXPECT_FALSE(QFile::exists(rows[0].WavPath));
    EXPECT_TRUE(QFile::exists(rows[1].WavPath));

    for (TTrackInfo& t : rows)
        t.Selected = false;
    TRipSession idle;
    // Start refuses a list with nothing selected and leaves the session idle.
    EXPECT_FALSE(idle.Start(cue(), rows, CdReadMode::Plain));
    EXPECT_FALSE(idle.IsBusy());
}

TEST_F(CdImageTest, ReadOffsetShiftsTheSamplesAndTheChecksumsFollow)
{
    const QByteArray disc = m_track1 + m_track2;
    // The samples of a track as a drive with this read offset delivers them after correction:
    // shifted on the disc, with silence where the shift leaves the disc.
    const auto shifted = [&](int firstSector, int sectors, int offset) {
        QByteArray out(qsizetype(sectors) * kCdSectorBytes, '\0');
        const qsizetype from = qsizetype(firstSector) * kCdSectorBytes + qsizetype(offset) * 4;
        for (qsizetype i = 0; i < out.size(); ++i)
            if (from + i >= 0 && from + i < disc.size())
                out[i] = disc[from + i];
        return out;
    };
    // Less than a sector, more than one, backwards, and the largest the settings take.
    for (const int offset : { 0, 6, 667, -1164, kArMaxReadOffset, -kArMaxReadOffset }) {
        for (const CdReadMode mode : { CdReadMode::Plain, CdReadMode::Paranoid }) {
            SCOPED_TRACE(QStringLiteral("offset %1, mode %2").arg(offset).arg(int(mode)).toStdString());
            const QList<TTrackInfo> rows = readRows();
            m_session = std::make_unique<TRipSession>();
            QSignalSpy finished(m_session.get(), &TRipSession::finished);
            // The fourth argument of Start is the read offset in samples.
            ASSERT_TRUE(m_session->Start(cue(), rows, mode, offset));
            ASSERT_TRUE(finished.wait(60000));
            ASSERT_EQ(m_session->RippedTrackCount(), 2);
            const QByteArray want1 = shifted(0, 225, offset);
            const QByteArray want2 = shifted(225, 150, offset);
            EXPECT_TRUE(wavData(rows[0].WavPath) == want1);
            EXPECT_TRUE(wavData(rows[1].WavPath) == want2);
            // There is one checksum entry for each row.
            const QList<TArChecksums> sums = m_session->AudioChecksums();
            ASSERT_EQ(sums.size(), 2);
            // The boolean flags mark the track as the disc's first or last, and the sums are taken
            // over the shifted samples, so the checksums follow the offset correction.
            EXPECT_EQ(sums[0], testutil::directArSums(want1, true, false));
            EXPECT_EQ(sums[1], testutil::directArSums(want2, false, true));
        }
    }
}

TEST_F(CdImageTest, UncheckedAndFailedTracksHaveNoChecksums)
{
    QList<TTrackInfo> rows = readRows();
    rows[0].Selected = false;
    TRipSession* s = rip(rows, CdReadMode::Plain);
    const QList<TArChecksums> sums = s->AudioChecksums();
    // The unselected track still has an entry, but it is marked as not valid.
    ASSERT_EQ(sums.size(), 2);
    EXPECT_FALSE(sums[0].Valid);
    // The only ripped track is still the disc's last: its end is left out.
    EXPECT_EQ(sums[1], testutil::directArSums(m_track2, false, true));
}
