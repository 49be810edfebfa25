// The player on the real playback library without a sound device (ao=null): whole files and
// pieces, pause, seek and stop, files it cannot play, and the waveform reader of the trimmer.
#include "core/commontypes.h"
#include "engine/player.h"
#include "engine/waveform.h"
#include "testutil.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

bool ffmpeg(const QStringList& args)
{
    return testutil::run("ffmpeg", QStringList { "-nostdin", "-v", "error", "-y" } + args).exitCode == 0;
}

struct Media {
    QTemporaryDir dir;
    QString wav2s; ///< 2 s of a tone
    QString flac6s; ///< 6 s of a tone
    QString silenceThenTone; ///< 1 s of silence, then 1 s of a full-scale tone
    QString empty; ///< 0 bytes, named .wav
    QString garbage; ///< text, named .mp3
    QString missing;
    bool ok = false;
};
Media* g_media = nullptr;

class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_media = new Media;
        if (!testutil::haveProgram("ffmpeg"))
            return;
        Media& m = *g_media;
        const QString d = m.dir.path();
        m.wav2s = d + "/two seconds.wav";
        m.flac6s = d + "/six, seconds.flac";
        m.silenceThenTone = d + "/silence then tone.wav";
        m.empty = d + "/empty.wav";
        m.garbage = d + "/not audio.mp3";
        m.missing = d + "/missing.flac";
        m.ok = testutil::makeTone(m.wav2s, 2.0) && testutil::makeTone(m.flac6s, 6.0, { "-c:a", "flac" })
            && ffmpeg({ "-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono:d=1", "-f", "lavfi", "-i",
                "sine=f=1000:r=44100:d=1,volume=8", "-filter_complex", "[0][1]concat=n=2:v=0:a=1", "-ac", "1",
                m.silenceThenTone })
            && testutil::writeFile(m.empty, {})
            && testutil::writeFile(
                m.garbage, QByteArray("This is a plain text file, not audio.\n").repeated(50));
    }
    static void TearDownTestSuite()
    {
        delete g_media;
        g_media = nullptr;
    }
    void SetUp() override
    {
        if (!g_media->ok)
            GTEST_SKIP() << "ffmpeg is needed to make the test files";
        ASSERT_EQ(m_player.ErrorKind(), TPlayer::Error::None) << m_player.ErrorText().toStdString();
    }

    /// Every position the player reports, in order.
    QList<double> positions(const QSignalSpy& spy)
    {
        QList<double> p;
        for (const auto& args : spy)
            p << args.at(0).toDouble();
        return p;
    }

    TPlayer m_player { QStringList { "ao=null" } };
};

} // namespace

TEST_F(PlayerTest, PlaysAWholeFileWithPositionReportsAndAnEnd)
{
    QSignalSpy position(&m_player, &TPlayer::positionChanged);
    QSignalSpy started(&m_player, &TPlayer::started);
    QSignalSpy ended(&m_player, &TPlayer::ended);
    QSignalSpy failed(&m_player, &TPlayer::failed);
    m_player.SetVolume(40);
    m_player.Play(g_media->wav2s, 0, 0);
    ASSERT_EQ(m_player.ErrorKind(), TPlayer::Error::None);
    EXPECT_EQ(m_player.PlayerState(), TPlayer::State::Playing);
    EXPECT_EQ(m_player.ChannelState(), TPlayer::ChannelStateKind::Playing);
    EXPECT_EQ(m_player.Volume(), 40);

    ASSERT_TRUE(ended.wait(15000));
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(failed.isEmpty());
    const QList<double> p = positions(position);
    ASSERT_GE(p.size(), 5) << "the position is reported while the file plays";
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_GT(p.last(), 1.0);
    EXPECT_LE(p.last(), 2.05);
    EXPECT_NEAR(m_player.DurationSeconds(), 2.0, 0.01);
    EXPECT_EQ(m_player.PositionText(), FormatHMS(std::llround(p.last())));
    EXPECT_EQ(m_player.PositionOf(2000), qint64(p.last() / 2.0 * 2000));
    EXPECT_EQ(m_player.ChannelState(), TPlayer::ChannelStateKind::Stopped);
    EXPECT_EQ(m_player.PlayerState(), TPlayer::State::Stopped);
}

TEST_F(PlayerTest, APieceStartsAndStopsAtItsCut)
{
    // A trimmed entry or a CUE track: only the piece plays. The source's samples hold their own
    // time (a ramp of t/10), and the library writes what it plays to a file, so the first and the
    // last sample played tell where playback started and stopped.
    const QString ramp = g_media->dir.path() + "/ramp.wav";
    ASSERT_TRUE(ffmpeg({ "-f", "lavfi", "-i", "aevalsrc=t/10:s=44100:d=10", "-c:a", "pcm_s16le", ramp }));
    const struct {
        qint64 startMs, endMs;
    } pieces[] = { { 1500, 3200 }, { 0, 700 }, { 4321, 9999 }, { 8000, 0 } };
    for (const auto& piece : pieces) {
        SCOPED_TRACE(QString("%1-%2").arg(piece.startMs).arg(piece.endMs).toStdString());
        const QString played = g_media->dir.path() + "/played.raw";
        QFile::remove(played);
        {
            TPlayer player { QStringList { "ao=pcm", "ao-pcm-waveheader=no", "audio-format=s16",
                "audio-channels=mono", "ao-pcm-file=" + played } };
            ASSERT_EQ(player.ErrorKind(), TPlayer::Error::None) << player.ErrorText().toStdString();
            QSignalSpy position(&player, &TPlayer::positionChanged);
            QSignalSpy ended(&player, &TPlayer::ended);
            player.Play(ramp, piece.startMs, piece.endMs);
            ASSERT_EQ(player.ErrorKind(), TPlayer::Error::None);
            EXPECT_EQ(player.StartMs(), piece.startMs);
            ASSERT_TRUE(ended.wait(15000));
            // The positions count from the start of the file.
            ASSERT_GE(position.count(), 1);
            EXPECT_NEAR(positions(position).first(), piece.startMs / 1000.0, 0.05);
        }
        const QByteArray pcm = testutil::readFile(played);
        ASSERT_GE(pcm.size(), 4);
        const auto secondsAt = [&](qsizetype sample) {
            const auto* p = reinterpret_cast<const uchar*>(pcm.constData()) + sample * 2;
            return double(qint16(quint16(p[0] | (p[1] << 8)))) / 32768.0 * 10.0;
        };
        const double endSeconds = piece.endMs > 0 ? piece.endMs / 1000.0 : 10.0;
        EXPECT_NEAR(secondsAt(0), piece.startMs / 1000.0, 0.05);
        EXPECT_NEAR(secondsAt(pcm.size() / 2 - 1), endSeconds, 0.05);
        EXPECT_NEAR(double(pcm.size() / 2) / 44100.0, endSeconds - piece.startMs / 1000.0, 0.05);
    }
}

TEST_F(PlayerTest, PiecePositionsStayInsideThePiece)
{
    // Without a sound device the library drops the last few tenths of a second of buffered
    // audio at the end; the positions it reports still lie inside the piece.
    QSignalSpy position(&m_player, &TPlayer::positionChanged);
    QSignalSpy ended(&m_player, &TPlayer::ended);
    m_player.Play(g_media->flac6s, 1500, 3200);
    ASSERT_TRUE(ended.wait(15000));
    const QList<double> p = positions(position);
    ASSERT_GE(p.size(), 2);
    EXPECT_NEAR(p.first(), 1.5, 0.05);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_GE(p.first(), 1.45);
    EXPECT_LE(p.last(), 3.25);
    EXPECT_GT(p.last(), 2.0);
}

TEST_F(PlayerTest, PauseResumeSeekAndStop)
{
    QSignalSpy ended(&m_player, &TPlayer::ended);
    QSignalSpy position(&m_player, &TPlayer::positionChanged);
    m_player.Play(g_media->flac6s, 0, 0);
    ASSERT_TRUE(testutil::waitUntil([&] { return m_player.PositionSeconds() > 0.2; }, 10000));

    m_player.Pause();
    EXPECT_EQ(m_player.PlayerState(), TPlayer::State::Paused);
    EXPECT_EQ(m_player.ChannelState(), TPlayer::ChannelStateKind::Paused);
    // Pausing twice changes nothing.
    m_player.Pause();
    EXPECT_EQ(m_player.PlayerState(), TPlayer::State::Paused);
    // A seek while paused moves the position, and playback stays paused.
    EXPECT_TRUE(m_player.Seek(4.0));
    ASSERT_TRUE(testutil::waitUntil([&] { return std::abs(m_player.PositionSeconds() - 4.0) < 0.3; }, 10000));
    // Let the library settle after the seek, then nothing moves while paused.
    QSignalSpy settle(&m_player, &TPlayer::positionChanged);
    settle.wait(300);
    const double pausedAt = m_player.PositionSeconds();
    testutil::waitUntil([] { return false; }, 500);
    EXPECT_DOUBLE_EQ(m_player.PositionSeconds(), pausedAt) << "no progress while paused";
    EXPECT_NEAR(pausedAt, 4.0, 0.3);

    m_player.Resume();
    EXPECT_EQ(m_player.PlayerState(), TPlayer::State::Playing);
    ASSERT_TRUE(testutil::waitUntil([&] { return m_player.PositionSeconds() > pausedAt + 0.2; }, 10000));
    m_player.Stop();
    EXPECT_EQ(m_player.PlayerState(), TPlayer::State::Stopped);
    EXPECT_EQ(m_player.ChannelState(), TPlayer::ChannelStateKind::Stopped);
    EXPECT_FALSE(m_player.Seek(1.0)) << "nothing plays";
    // A stop is not an end.
    EXPECT_FALSE(ended.wait(300));
    // Operations without a file change nothing.
    m_player.Pause();
    m_player.Resume();
    m_player.Stop();
    EXPECT_EQ(m_player.PlayerState(), TPlayer::State::Stopped);
}

TEST_F(PlayerTest, AnotherFileReplacesThePlayingOne)
{
    QSignalSpy ended(&m_player, &TPlayer::ended);
    QSignalSpy failed(&m_player, &TPlayer::failed);
    m_player.Play(g_media->flac6s, 0, 0);
    ASSERT_TRUE(testutil::waitUntil([&] { return m_player.PositionSeconds() > 0.1; }, 10000));
    m_player.Play(g_media->wav2s, 0, 0);
    EXPECT_EQ(m_player.FileName(), g_media->wav2s);
    ASSERT_TRUE(ended.wait(15000));
    // The end reported is the second file's: the first one's was not an end.
    EXPECT_LE(m_player.PositionSeconds(), 2.05);
    EXPECT_NEAR(m_player.DurationSeconds(), 2.0, 0.01);
    EXPECT_FALSE(ended.wait(300));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(failed.isEmpty());
}

TEST_F(PlayerTest, FilesItCannotPlayAreReported)
{
    const struct {
        QString path;
        TPlayer::Error expected;
    } cases[] = {
        { g_media->missing, TPlayer::Error::CannotOpen },
        { g_media->empty, TPlayer::Error::NothingToPlay },
        { g_media->garbage, TPlayer::Error::NotSupported },
        { g_media->dir.path(), TPlayer::Error::CannotOpen },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QSignalSpy failed(&m_player, &TPlayer::failed);
        QSignalSpy ended(&m_player, &TPlayer::ended);
        m_player.Play(c.path, 0, 0);
        if (m_player.ErrorKind() == TPlayer::Error::None) {
            ASSERT_TRUE(failed.wait(10000));
        }
        EXPECT_EQ(m_player.ErrorKind(), c.expected) << m_player.ErrorText().toStdString();
        EXPECT_FALSE(m_player.ErrorText().isEmpty());
        EXPECT_EQ(m_player.ChannelState(), TPlayer::ChannelStateKind::Stopped);
        EXPECT_EQ(m_player.PlayerState(), TPlayer::State::Stopped);
        EXPECT_TRUE(ended.isEmpty());
    }
    // The player works on after failures.
    QSignalSpy ended(&m_player, &TPlayer::ended);
    m_player.Play(g_media->wav2s, 1500, 0);
    EXPECT_EQ(m_player.ErrorKind(), TPlayer::Error::None);
    EXPECT_TRUE(ended.wait(10000));
}

TEST_F(PlayerTest, AFileDeletedWhilePlayingPlaysToItsEnd)
{
    const QString copy = g_media->dir.path() + "/deleted.wav";
    ASSERT_TRUE(QFile::copy(g_media->wav2s, copy));
    QSignalSpy ended(&m_player, &TPlayer::ended);
    QSignalSpy failed(&m_player, &TPlayer::failed);
    m_player.Play(copy, 0, 0);
    ASSERT_TRUE(testutil::waitUntil([&] { return m_player.PositionSeconds() > 0.1; }, 10000));
    ASSERT_TRUE(QFile::remove(copy));
    EXPECT_TRUE(ended.wait(15000));
    EXPECT_TRUE(failed.isEmpty());
}

TEST_F(PlayerTest, WithoutTheLibraryNothingPlays)
{
    // An option the library refuses stands for a player that could not be set up: every request
    // is ignored without a word.
    TPlayer broken { QStringList { "ao=no-such-output-option=1" } };
    ASSERT_EQ(broken.ErrorKind(), TPlayer::Error::InitFailed);
    QSignalSpy failed(&broken, &TPlayer::failed);
    broken.Play(g_media->wav2s, 0, 0);
    broken.Pause();
    broken.SetVolume(10);
    EXPECT_EQ(broken.ErrorKind(), TPlayer::Error::InitFailed);
    EXPECT_EQ(broken.PlayerState(), TPlayer::State::Stopped);
    EXPECT_FALSE(failed.wait(200));
    EXPECT_EQ(TPlayer::CheckLibrary(), 0);
}

TEST(PeakAccumulator, OnePeakPer10MsAcrossBlockBoundaries)
{
    // 8 kHz: 80 samples per peak. Samples arrive in blocks split at odd bytes.
    QByteArray pcm;
    for (int i = 0; i < 200; ++i) {
        const qint16 s = i < 80 ? qint16(i) : (i < 160 ? qint16(-30000) : qint16(-32768));
        pcm.append(char(quint16(s) & 0xff)).append(char(quint16(s) >> 8));
    }
    QVector<quint16> peaks;
    TPeakAccumulator acc(8000);
    for (qsizetype at = 0; at < pcm.size(); at += 7)
        acc.AddBytes(pcm.mid(at, 7), peaks);
    acc.Finish(peaks);
    EXPECT_EQ(peaks, (QVector<quint16> { 79, 30000, 32767 }));
}

TEST_F(PlayerTest, WaveformShowsSilenceAndToneAndIsKept)
{
    const QString ffmpegPath = testutil::run("sh", { "-c", "command -v ffmpeg" }).out.trimmed();
    TWaveformLoader loader(ffmpegPath);
    QSignalSpy ready(&loader, &TWaveformLoader::ready);
    QSignalSpy failed(&loader, &TWaveformLoader::failed);
    loader.Request(g_media->silenceThenTone);
    EXPECT_TRUE(loader.IsBusy());
    ASSERT_TRUE(ready.wait(30000)) << (failed.isEmpty() ? "" : failed.first().at(0).toString().toStdString());
    const auto w = ready.first().at(0).value<std::shared_ptr<const TWaveform>>();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->Complete);
    EXPECT_NEAR(double(w->DurationMs()), 2000.0, 20.0);
    const QVector<quint16>& p = w->Peaks;
    ASSERT_GE(p.size(), 195);
    EXPECT_LT(*std::max_element(p.begin(), p.begin() + 95), 100) << "the first second is silent";
    EXPECT_GT(*std::min_element(p.begin() + 105, p.begin() + 195), 10000) << "the second is loud";

    // The same file again comes from the cache, at once.
    ready.clear();
    loader.Request(g_media->silenceThenTone);
    EXPECT_EQ(ready.count(), 1);
    EXPECT_FALSE(loader.IsBusy());
    EXPECT_EQ(loader.Cached(g_media->silenceThenTone, "0:a:0"), w);

    // A file ffmpeg cannot read.
    loader.Request(g_media->garbage);
    ASSERT_TRUE(failed.wait(30000));
    EXPECT_TRUE(failed.first().at(0).toString().contains("ffmpeg"))
        << failed.first().at(0).toString().toStdString();

    // A reading that is abandoned reports nothing.
    ready.clear();
    loader.Request(g_media->flac6s);
    loader.Cancel();
    EXPECT_FALSE(ready.wait(1500));
    EXPECT_FALSE(loader.IsBusy());
}
