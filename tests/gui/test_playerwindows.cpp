// The player bar, the trimmer and the update windows of the main window, driven by their controls'
// names on the offscreen platform with the real playback library (no sound device), real files
// and a web server on 127.0.0.1.
#include "core/inistore.h"
#include "core/settingsstore.h"
#include "engine/entrylist.h"
#include "engine/job.h"
#include "engine/player.h"
#include "engine/updatecheck.h"
#include "guitestutil.h"
#include "httpresponder.h"
#include "mainform.h"
#include "playerbar.h"
#include "testutil.h"
#include "trimmerform.h"
#include "updaterform.h"
#include "waveformview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs ffmpeg with stdin closed, only errors printed and overwriting forced, so a file left by an
// earlier run never makes it stop and wait for an answer; success is an exit code of zero.
bool ffmpeg(const QStringList& args)
{
    return testutil::run("ffmpeg", QStringList { "-nostdin", "-v", "error", "-y" } + args).exitCode == 0;
}

// The test files are made once and shared by every test through g_media; ok becomes true only when
// each of the three files was written, and SetUp skips every test otherwise.
struct Media {
    QTemporaryDir dir;
    QString wav2s; ///< 2 s of a tone
    QString ramp70s; ///< 70 s, mono, whose samples hold their own time (t/100)
    QString cue; ///< two tracks of tone.wav: 0-1 s and 1-2 s
    bool ok = false;
};
// Created in SetUpTestSuite and deleted in TearDownTestSuite, so the QTemporaryDir and its files
// live exactly as long as the suite instead of being rebuilt for each test.
Media* g_media = nullptr;

class PlayerWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_media = new Media;
        // Without ffmpeg the paths stay empty and ok stays false, which SetUp turns into a skip.
        if (!testutil::haveProgram("ffmpeg"))
            return;
        Media& m = *g_media;
        const QString d = m.dir.path();
        m.wav2s = d + "/tone.wav";
        m.ramp70s = d + "/ramp.flac";
        m.cue = d + "/album.cue";
        // The steps are joined with && so the first failure stops the rest. The ramp's sample at
        // time t is t/100 of full scale, so at 62 s it holds 0.62, which the trim test turns back
        // into 62. In the cue sheet, INDEX 00:01:00 is minutes:seconds:frames, so track 2 starts
        // at 1 s.
        m.ok = testutil::makeTone(m.wav2s, 2.0)
            && ffmpeg({ "-f", "lavfi", "-i", "aevalsrc=t/100:s=44100:d=70", "-c:a", "flac", m.ramp70s })
            && testutil::writeFile(m.cue,
                "FILE \"tone.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
                "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    INDEX 01 00:01:00\n");
    }
    static void TearDownTestSuite()
    {
        delete g_media;
        g_media = nullptr;
    }

    // Each test gets its own data folder in m_dir, and the settings are written before open() so
    // the window reads them when it is built; Update 0 keeps the start-up check off unless a test
    // turns it on.
    void SetUp() override
    {
        if (!g_media->ok)
            GTEST_SKIP() << "ffmpeg is needed to make the test files";
        m_out = m_dir.filePath("out");
        writeSettings([&](IniDocument& ini) {
            ini.writeString("Settings", "OutDir", m_out);
            ini.writeInteger("Settings", "Codec", 13); // FLAC
            ini.writeInteger("Settings", "Process", 0);
            ini.writeInteger("Settings", "playwav", 0);
            ini.writeInteger("Settings", "Update", 0);
            ini.writeString("Settings", "Temp", m_dir.filePath("tmp"));
            ini.writeInteger("seetings", "modesliderindex", 1);
        });
    }

    // Applies change to the data folder's settings.ini through IniFile::update and fails the test
    // if the write reports any error; tests call it before open() so the new window starts with
    // the values.
    void writeSettings(const std::function<void(IniDocument&)>& change)
    {
        ASSERT_EQ(IniFile(settingsIniPath(m_dir.filePath("data"))).update(change), IniFileError::None);
    }

    // The home page set here is the URL the update tests expect the Home button and the
    // new-version question to open. The opener only records the URL in m_opened and reports
    // success, so nothing reaches the desktop. The wait for the profile list is not asserted; it
    // only gives the window time to load its profiles before the test drives it.
    std::unique_ptr<TMainForm> open(const QString& homePage = "https://home.example/ondrel/")
    {
        TAppEnvironment env = guitest::testEnvironment(m_dir.filePath("data"));
        env.Branding.HelpHomePageLink = homePage;
        auto w = std::make_unique<TMainForm>(env, nullptr);
        w->SetUrlOpener([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
        w->show();
        guitest::waitFor([&] { return w->findChild<QComboBox*>("ProfilesList")->count() > 0; }, 5000);
        return w;
    }

    // Returns whether adding finished within waitFor's default time; callers check the row count
    // themselves.
    static bool addAndWait(TMainForm& w, const QStringList& files)
    {
        w.AddFiles(files);
        return guitest::waitFor([&] { return !w.IsAdding(); });
    }

    // Only the current index is set; Play1 and the Trim button then act on this row, as the tests
    // show.
    static void select(TMainForm& w, int row)
    {
        auto* view = w.findChild<QTreeView*>("FileList");
        view->setCurrentIndex(view->model()->index(row, 0));
    }

    // A missing child records a non-fatal failure naming it and returns null, so the caller's
    // ASSERT decides whether the test goes on.
    template <class T> static T* child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(c) << name;
        return c;
    }

    // Reads the row's image index through ImageRole; the tests compare it with kPlayingImage while
    // the row plays and with TEntryImage::Audio afterwards.
    static int image(TMainForm& w, int row)
    {
        return w.EntryList()->data(w.EntryList()->index(row, 0), TEntryList::ImageRole).toInt();
    }

    QTemporaryDir m_dir;
    QString m_out;
    // URLs handed to the opener from open(), in order; the update tests clear it before each case.
    QList<QUrl> m_opened;
};

} // namespace

TEST_F(PlayerWindowsTest, DoubleClickPlaysTheRowToItsEnd)
{
    auto w = open();
    ASSERT_TRUE(addAndWait(*w, { g_media->wav2s }));
    ASSERT_EQ(w->EntryList()->Count(), 1);
    auto* label = child<QLabel>(w.get(), "PositionLabel");
    auto* bar = child<QSlider>(w.get(), "PositionBar");
    auto* pause = child<QToolButton>(w.get(), "PauseBtn");
    EXPECT_EQ(label->text(), "00:00:00/00:00:00");
    EXPECT_EQ(child<QLabel>(w.get(), "VolumeLabel")->text(), "50%");
    EXPECT_FALSE(pause->isEnabled());

    auto* view = child<QTreeView>(w.get(), "FileList");
    // Both clicks go to the centre of row 0, column 0, in viewport coordinates.
    const QRect cell = view->visualRect(view->model()->index(0, 0));
    // What a display server sends for a double click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    // Press-release, then the double-click event, then a release, in that order; the event carries
    // the local point and its global mapping as a real one would.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, cell.center(), view->viewport()->mapToGlobal(cell.center()),
        Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &dbl);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, cell.center());
    // Playback starts while the double-click is handled, so the player, the label and the row
    // image are checked at once without waiting.
    TPlayer* player = w->PlayerBar()->Player();
    ASSERT_EQ(player->ErrorKind(), TPlayer::Error::None);
    EXPECT_EQ(label->text(), "00:00:00/00:00:02");
    // The position bar's range is the whole int range, not the file's length in milliseconds.
    EXPECT_EQ(bar->maximum(), 2147483647);
    EXPECT_EQ(w->EntryList()->PlayingRow(), 0);
    EXPECT_EQ(image(*w, 0), TEntryList::kPlayingImage);
    // The player takes the 50 shown by the volume label before anything played.
    EXPECT_EQ(player->Volume(), 50);
    EXPECT_TRUE(pause->isEnabled());
    // The bar and the label follow the position.
    ASSERT_TRUE(guitest::waitFor([&] { return bar->value() > 0; }, 10000));
    // At the end the bar, the label and the row's image go back.
    ASSERT_TRUE(guitest::waitFor([&] { return w->EntryList()->PlayingRow() == -1; }, 15000));
    // When the row ends, the label, the bar, the row image and the Pause button all return to
    // their idle state.
    EXPECT_EQ(label->text(), "00:00:00/00:00:00");
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(image(*w, 0), int(TEntryImage::Audio));
    EXPECT_FALSE(pause->isEnabled());
}

TEST_F(PlayerWindowsTest, PauseResumeStopAndVolume)
{
    auto w = open();
    ASSERT_TRUE(addAndWait(*w, { g_media->ramp70s }));
    TPlayer* player = w->PlayerBar()->Player();
    auto* label = child<QLabel>(w.get(), "PositionLabel");
    auto* bar = child<QSlider>(w.get(), "PositionBar");
    auto* volume = child<QSlider>(w.get(), "VolumeBar");

    // The volume bar while nothing plays: only the label changes.
    volume->setValue(30);
    EXPECT_EQ(child<QLabel>(w.get(), "VolumeLabel")->text(), "30%");
    // The player still has its own value; it takes 30 only when playback starts, as the check
    // after Play shows.
    EXPECT_NE(player->Volume(), 30);

    select(*w, 0);
    child<QAction>(w.get(), "Play1")->trigger();
    EXPECT_EQ(label->text(), "00:00:00/00:01:10");
    EXPECT_EQ(player->Volume(), 30);
    // Waiting past 0.3 s shows the position is moving before the pause is tested.
    ASSERT_TRUE(guitest::waitFor([&] { return player->PositionSeconds() > 0.3; }, 10000));

    // Pause: the position stops; a click on the position bar does nothing meanwhile.
    child<QToolButton>(w.get(), "PauseBtn")->click();
    EXPECT_EQ(player->PlayerState(), TPlayer::State::Paused);
    const int pausedBar = bar->value();
    // A click at three quarters of a 70 s file would seek near 52 s if it counted; the bar keeping
    // its value shows it is ignored while paused.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    EXPECT_EQ(bar->value(), pausedBar);
    volume->setValue(70);
    EXPECT_EQ(player->Volume(), 70) << "a paused player takes the volume";

    // Resume, then a click on the bar seeks there.
    child<QToolButton>(w.get(), "PauseBtn")->click();
    EXPECT_EQ(player->PlayerState(), TPlayer::State::Playing);
    // A click at half the bar seeks near 35 s; the checks accept anything from 30 s up, and a
    // label in the thirties, to allow for the slider's margins.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() / 2));
    ASSERT_TRUE(guitest::waitFor([&] { return player->PositionSeconds() > 30.0; }, 10000));
    ASSERT_TRUE(guitest::waitFor([&] { return label->text().startsWith("00:00:3"); }, 5000))
        << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith("/00:01:10"));

    child<QToolButton>(w.get(), "StopPlaybackBtn")->click();
    EXPECT_EQ(player->ChannelState(), TPlayer::ChannelStateKind::Stopped);
    EXPECT_EQ(label->text(), "00:00:00/00:00:00");
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(w->EntryList()->PlayingRow(), -1);

    // The volume is kept in settings.ini.
    w->close();
    EXPECT_EQ(LoadMainWindowState(m_dir.filePath("data")).VolumeBar, 70);
}

TEST_F(PlayerWindowsTest, CueTrackPlaysItsPiece)
{
    auto w = open();
    ASSERT_TRUE(addAndWait(*w, { g_media->cue }));
    ASSERT_EQ(w->EntryList()->Count(), 2);
    // The one-second index of track 2 is kept as milliseconds in text.
    ASSERT_EQ(w->EntryList()->Entry(1).StartMs, "1000");
    TPlayer* player = w->PlayerBar()->Player();
    QList<double> positions;
    QObject::connect(player, &TPlayer::positionChanged, [&](double s) { positions << s; });
    select(*w, 1);
    child<QAction>(w.get(), "Play1")->trigger();
    // The label's total is the piece's end in the file, 2 s here, just as the trimmed entry later
    // shows its cut end.
    EXPECT_EQ(child<QLabel>(w.get(), "PositionLabel")->text(), "00:00:00/00:00:02");
    EXPECT_EQ(player->StartMs(), 1000);
    ASSERT_TRUE(guitest::waitFor([&] { return w->EntryList()->PlayingRow() == -1; }, 15000));
    ASSERT_FALSE(positions.isEmpty());
    // The first reported position is near 1.0 s, so playback began at the track's StartMs and not
    // at zero.
    EXPECT_NEAR(positions.first(), 1.0, 0.05);

    // The first track stops where the second begins.
    positions.clear();
    select(*w, 0);
    child<QAction>(w.get(), "Play1")->trigger();
    // Track 1 has no end in the sheet; its end is the next track's start, 1000 ms.
    EXPECT_EQ(player->EndMs(), 1000);
    ASSERT_TRUE(guitest::waitFor([&] { return w->EntryList()->PlayingRow() == -1; }, 15000));
    ASSERT_FALSE(positions.isEmpty());
    // The last position may pass the end by up to 50 ms between position reports.
    EXPECT_LE(positions.last(), 1.05);

    // CUE tracks cannot be trimmed.
    child<QToolButton>(w.get(), "TrimBtn")->click();
    EXPECT_FALSE(w->TrimmerForm()->isVisible());
}

TEST_F(PlayerWindowsTest, FilesThatCannotPlayAreHandedOnOrReported)
{
    auto w = open();
    ASSERT_TRUE(addAndWait(*w, { g_media->wav2s }));
    // A file the library cannot decode goes to the desktop's application; a missing one gives a
    // message in the status bar and the main log.
    const QString notAudio = m_dir.filePath("notes.mp3");
    // Forty copies of a text line under an .mp3 name give a file that exists but cannot be
    // decoded, which the player hands to the URL opener instead of playing.
    ASSERT_TRUE(testutil::writeFile(notAudio, QByteArray("plain text, not audio\n").repeated(40)));
    // The entry is copied, repointed and written back with SetEntry, so the row keeps its other
    // fields.
    TFileEntry entry = w->EntryList()->Entry(0);
    entry.SourcePath = notAudio;
    w->EntryList()->SetEntry(0, entry);
    select(*w, 0);
    child<QAction>(w.get(), "Play1")->trigger();
    ASSERT_TRUE(guitest::waitFor([&] { return !m_opened.isEmpty(); }, 10000));
    EXPECT_EQ(m_opened.first(), QUrl::fromLocalFile(notAudio));
    EXPECT_EQ(w->EntryList()->PlayingRow(), -1);
    EXPECT_EQ(child<QLabel>(w.get(), "PositionLabel")->text(), "00:00:00/00:00:00");

    // A missing file is reported in the status bar and the log, and nothing goes to the opener.
    entry.SourcePath = m_dir.filePath("gone.wav");
    w->EntryList()->SetEntry(0, entry);
    m_opened.clear();
    child<QAction>(w.get(), "Play1")->trigger();
    ASSERT_TRUE(
        guitest::waitFor([&] { return w->statusBar()->currentMessage().contains("gone.wav"); }, 10000));
    EXPECT_EQ(w->statusBar()->currentMessage(), "Cannot play gone.wav: the file does not exist.");
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_TRUE(
        testutil::readFile(m_dir.filePath("data/log_main.txt")).contains("Player: Cannot play gone.wav"));
}

TEST_F(PlayerWindowsTest, TrimmerSetsTheCutAndTheJobConvertsExactlyThePiece)
{
    auto w = open();
    ASSERT_TRUE(addAndWait(*w, { g_media->ramp70s }));
    // Durations are kept as text in milliseconds: 70 s gives "70000".
    ASSERT_EQ(w->EntryList()->Entry(0).DurationMs, "70000");
    auto* trimBtn = child<QToolButton>(w.get(), "TrimBtn");
    ASSERT_TRUE(trimBtn->isEnabled());
    // No selection: nothing opens.
    child<QTreeView>(w.get(), "FileList")->selectionModel()->clear();
    trimBtn->click();
    TTrimmerForm* trimmer = w->TrimmerForm();
    EXPECT_FALSE(trimmer->isVisible());

    select(*w, 0);
    trimBtn->click();
    ASSERT_TRUE(trimmer->isVisible());
    EXPECT_EQ(trimmer->windowTitle(), "Trimmer");
    auto* startBar = child<QSlider>(trimmer, "StartBar");
    auto* endBar = child<QSlider>(trimmer, "EndBar");
    EXPECT_EQ(startBar->maximum(), 70000);
    EXPECT_EQ(endBar->value(), 70000);
    EXPECT_EQ(child<QLineEdit>(trimmer, "OrigDurEdit")->text(), "00:01:10");
    EXPECT_EQ(child<QLineEdit>(trimmer, "StartEdit")->text(), "00:00:00.000");
    EXPECT_EQ(child<QLineEdit>(trimmer, "EndEdit")->text(), "00:01:10");

    // The sliders stop 1 ms apart.
    endBar->setValue(20000);
    startBar->setValue(25000);
    EXPECT_EQ(startBar->value(), 19999);
    EXPECT_EQ(child<QLineEdit>(trimmer, "DurationEdit")->text(), "00:00:00.001");
    endBar->setValue(100);
    EXPECT_EQ(endBar->value(), 20000);

    // From 1500 to 62000 the duration is 62000 - 1500 = 60500 ms, shown as 00:01:00.5.
    startBar->setValue(1500);
    endBar->setValue(62000);
    EXPECT_EQ(child<QLineEdit>(trimmer, "StartEdit")->text(), "00:00:01.500");
    EXPECT_EQ(child<QLineEdit>(trimmer, "EndEdit")->text(), "00:01:02");
    EXPECT_EQ(child<QLineEdit>(trimmer, "DurationEdit")->text(), "00:01:00.5");
    // Save writes the start and end to the entry and the list row but keeps DurationMs at the
    // file's full 70000.
    child<QPushButton>(trimmer, "SaveBtn")->click();
    EXPECT_TRUE(trimmer->isVisible()) << "Save keeps the window open";
    const TFileEntry& saved = w->EntryList()->Entry(0);
    EXPECT_EQ(saved.StartMs, "1500");
    EXPECT_EQ(saved.EndMs, "62000");
    EXPECT_EQ(saved.DurationMs, "70000");
    EXPECT_EQ(w->EntryList()->Row(0).Start, "00:00:01.500");
    EXPECT_EQ(w->EntryList()->Row(0).End, "00:01:02");

    // The waveform is read while the window is open.
    auto* waveform = child<TWaveformView>(trimmer, "WaveformView");
    // The waveform is filled in while the window stays open; up to 60 s is allowed for the whole
    // file.
    ASSERT_TRUE(guitest::waitFor([&] { return waveform->HasCompleteWaveform(); }, 60000));

    // The preview plays the piece through the main window's player.
    TPlayer* player = w->PlayerBar()->Player();
    // PlayStartBtn plays kPreviewMs from the start mark, and PlayEndBtn the kPreviewMs that end at
    // the end mark.
    child<QPushButton>(trimmer, "PlayStartBtn")->click();
    EXPECT_EQ(player->StartMs(), 1500);
    EXPECT_EQ(player->EndMs(), 1500 + TTrimmerForm::kPreviewMs);
    child<QPushButton>(trimmer, "PlayEndBtn")->click();
    EXPECT_EQ(player->StartMs(), 62000 - TTrimmerForm::kPreviewMs);
    EXPECT_EQ(player->EndMs(), 62000);

    // Reset, then Cancel: the saved cut stays.
    child<QPushButton>(trimmer, "ResetBtn")->click();
    // Reset asks first; Yes moves the sliders back to the full range but the entry keeps its saved
    // cut until Save.
    ASSERT_TRUE(guitest::answerBox(trimmer, QMessageBox::Yes, "ResetQuestion"));
    EXPECT_EQ(startBar->value(), 0);
    EXPECT_EQ(endBar->value(), 70000);
    child<QPushButton>(trimmer, "CancelBtn")->click();
    EXPECT_FALSE(trimmer->isVisible());
    // Cancel hides the window and stops the preview, and the entry still holds the cut saved
    // earlier.
    EXPECT_EQ(player->ChannelState(), TPlayer::ChannelStateKind::Stopped) << "closing ends the preview";
    EXPECT_EQ(w->EntryList()->Entry(0).StartMs, "1500");
    EXPECT_EQ(w->EntryList()->Entry(0).EndMs, "62000");

    // Opening again shows the saved cut.
    trimBtn->click();
    ASSERT_TRUE(trimmer->isVisible());
    EXPECT_EQ(startBar->value(), 1500);
    EXPECT_EQ(endBar->value(), 62000);
    child<QPushButton>(trimmer, "CancelBtn")->click();

    // The trimmed entry plays its piece.
    QList<double> positions;
    QObject::connect(player, &TPlayer::positionChanged, [&](double s) { positions << s; });
    child<QAction>(w.get(), "Play1")->trigger();
    // The total is the cut's end, 62 s, and the first position is near the cut's start, 1.5 s.
    EXPECT_EQ(child<QLabel>(w.get(), "PositionLabel")->text(), "00:00:00/00:01:02");
    ASSERT_TRUE(guitest::waitFor([&] { return !positions.isEmpty(); }, 10000));
    EXPECT_NEAR(positions.first(), 1.5, 0.05);
    child<QToolButton>(w.get(), "StopPlaybackBtn")->click();

    // The job converts exactly the piece: its length, and the samples at both ends, which hold
    // their own time.
    bool finished = false;
    JobResult result;
    QObject::connect(w->Job(), &TJob::finished, [&](const JobResult& r) {
        result = r;
        finished = true;
    });
    child<QToolButton>(w.get(), "StartBtn")->click();
    ASSERT_TRUE(guitest::waitFor([&] { return finished; }, 300000));
    // The output is searched for by name under the output folder, since this test does not set how
    // outputs are placed there.
    QDirIterator found(m_out, { "ramp.flac" }, QDir::Files, QDirIterator::Subdirectories);
    const QString output = found.hasNext() ? found.next() : QString();
    ASSERT_TRUE(QFileInfo::exists(output))
        << w->statusBar()->currentMessage().toStdString() << " "
        << testutil::readFile(m_dir.filePath("data/log_main.txt")).toStdString();
    const testutil::RunResult probe = testutil::run(
        "ffprobe", { "-v", "error", "-show_entries", "stream=duration", "-of", "default=nw=1:nk=1", output });
    // The cut from 1.5 s to 62 s should last 62.0 - 1.5 = 60.5 s.
    EXPECT_NEAR(probe.out.trimmed().toDouble(), 60.5, 0.001) << probe.out.toStdString();
    // Decodes the output to mono signed 16-bit little-endian PCM on stdout, two bytes per sample.
    const testutil::RunResult pcm = testutil::run(
        "ffmpeg", { "-nostdin", "-v", "error", "-i", output, "-f", "s16le", "-ac", "1", "-" });
    ASSERT_GE(pcm.out.size(), 4);
    // Joins two little-endian bytes into a signed 16-bit sample, scales it to -1..1 by 32768 and
    // multiplies by 100 to undo the t/100 ramp: at 1.5 s the sample is about 0.015 × 32768 ≈ 491,
    // and 491 / 32768 × 100 ≈ 1.498, within 0.01.
    const auto secondsAt = [&](qsizetype sample) {
        const auto* p = reinterpret_cast<const uchar*>(pcm.out.constData()) + sample * 2;
        return double(qint16(quint16(p[0] | (p[1] << 8)))) / 32768.0 * 100.0;
    };
    EXPECT_NEAR(secondsAt(0), 1.5, 0.01);
    // The last whole sample is at index size / 2 - 1, and it should hold the cut's end, 62 s.
    EXPECT_NEAR(secondsAt(pcm.out.size() / 2 - 1), 62.0, 0.01);
}

TEST_F(PlayerWindowsTest, TrimmingCanBeSwitchedOff)
{
    // With trimming set to 1, both the Trim button and the T1 action are disabled, and triggering
    // the action still opens nothing.
    writeSettings([](IniDocument& ini) { ini.writeInteger("Settings", "trimming", 1); });
    auto w = open();
    ASSERT_TRUE(addAndWait(*w, { g_media->wav2s }));
    select(*w, 0);
    EXPECT_FALSE(child<QToolButton>(w.get(), "TrimBtn")->isEnabled());
    EXPECT_FALSE(child<QAction>(w.get(), "T1")->isEnabled());
    child<QAction>(w.get(), "T1")->trigger();
    EXPECT_FALSE(w->TrimmerForm()->isVisible());
}

namespace {

/// An update server: "/<release>/version.txt" holds the release, and "whatsnew.txt" two lines
/// (none under "/2-empty/").
testutil::HttpResponder::Response updateAnswer(const testutil::HttpResponder::Request& request)
{
    // The first section of the path picks the case: "hang" never answers, "2-empty" gets an empty
    // what's new, "garbage" gets a version file of "two", and any other release gets its first
    // character and a newline, so "/2-empty/version.txt" answers "2\n" and "/1/version.txt"
    // answers "1\n".
    testutil::HttpResponder::Response r;
    const QString path = request.Url.path();
    const QString release = path.section('/', 1, 1);
    if (release == "hang") {
        r.Hang = true;
    } else if (path.endsWith("/whatsnew.txt")) {
        r.Body = release == "2-empty" ? "" : "Version 2\r\n<b>New</b>: a player and a trimmer\r\n";
    } else {
        r.Body = release == "garbage" ? "two" : release.left(1).toUtf8() + "\n";
    }
    return r;
}

} // namespace

// Each case opens a new window that reads its own updateurl; the short timeout keeps the hanging
// case from holding the test.
TEST_F(PlayerWindowsTest, UpdateWindow)
{
    testutil::HttpResponder server(updateAnswer);
    for (const char* release : { "2", "1", "0", "2-empty", "garbage", "hang" }) {
        SCOPED_TRACE(release);
        writeSettings([&](IniDocument& ini) {
            ini.writeString("Settings", "updateurl", server.base() + "/" + release);
        });
        m_opened.clear();
        auto w = open();
        TUpdaterForm* updater = w->UpdaterForm();
        // Three seconds bounds the wait on the server that never answers.
        updater->SetTimeoutMs(3000);
        child<QAction>(w.get(), "CheckUpdate1")->trigger();
        ASSERT_TRUE(updater->isVisible());
        EXPECT_EQ(updater->windowTitle(), "Updater [Checking update please wait...]");
        auto* list = child<QListWidget>(updater, "ChangeList");
        auto* home = child<QPushButton>(updater, "HomeBtn");
        EXPECT_FALSE(home->isEnabled());
        const QString r = release;
        // Release 2: the title loses its waiting note, both what's-new lines are listed, markup
        // included, and Home opens the page given in open().
        if (r == "2") {
            ASSERT_TRUE(guitest::waitFor([&] { return home->isEnabled(); }, 10000));
            EXPECT_EQ(updater->windowTitle(), "Updater");
            ASSERT_EQ(list->count(), 2);
            // Shown as plain text.
            EXPECT_EQ(list->item(1)->text(), "<b>New</b>: a player and a trimmer");
            home->click();
            EXPECT_EQ(m_opened, QList<QUrl> { QUrl("https://home.example/ondrel/") });
        } else if (r == "1" || r == "0") {
            // Releases 1 and 0 both get the latest-version box, and OK on it closes the updater.
            QMessageBox* box = guitest::waitForBox(updater, "LatestVersionBox");
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text(), "You have the latest version.");
            EXPECT_EQ(box->windowTitle(), "Info");
            box->button(QMessageBox::Ok)->click();
            ASSERT_TRUE(guitest::waitFor([&] { return !updater->isVisible(); }, 5000));
        } else if (r == "2-empty") {
            // A newer version with an empty what's new gives an error box, and Home stays
            // disabled.
            QMessageBox* box = guitest::waitForBox(updater, "WhatsNewError");
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text(),
                "There seems to be a new version but Ondrel could not download what's new info!.");
            EXPECT_EQ(box->windowTitle(), "Error");
            box->button(QMessageBox::Ok)->click();
            EXPECT_FALSE(home->isEnabled());
        } else if (r == "garbage") {
            // A version file without a release number ends the check with nothing listed, no Home,
            // and a line in the main log.
            ASSERT_TRUE(
                guitest::waitFor([&] { return !updater->windowTitle().contains("please wait"); }, 10000));
            EXPECT_EQ(list->count(), 0);
            EXPECT_FALSE(home->isEnabled());
            EXPECT_TRUE(testutil::readFile(m_dir.filePath("data/log_main.txt"))
                            .contains("Update check: the version file does not hold a release number"));
        } else {
            // Closing while the server says nothing: back to the main window, no message.
            updater->close();
            EXPECT_FALSE(updater->isVisible());
            EXPECT_FALSE(updater->Check()->IsBusy());
            EXPECT_EQ(guitest::waitForBox(w.get(), {}, 500), nullptr);
        }
        // Only the newer-release case may open a URL.
        EXPECT_TRUE(m_opened.isEmpty() || r == "2");
    }
    // Only the two text files were ever asked for.
    for (const auto& request : server.requests())
        EXPECT_TRUE(
            request.Url.path().endsWith("/version.txt") || request.Url.path().endsWith("/whatsnew.txt"))
            << request.Target.toStdString();
}

// With Update set to 1 the window checks when it opens; the test first waits for the server to see
// a new request, since the check runs after the window is shown.
TEST_F(PlayerWindowsTest, UpdateCheckAtStartUp)
{
    testutil::HttpResponder server(updateAnswer);
    for (const char* release : { "2", "1", "garbage" }) {
        SCOPED_TRACE(release);
        writeSettings([&](IniDocument& ini) {
            ini.writeInteger("Settings", "Update", 1);
            ini.writeString("Settings", "updateurl", server.base() + "/" + release);
        });
        m_opened.clear();
        const qsizetype asked = server.requests().size();
        auto w = open();
        ASSERT_TRUE(guitest::waitFor([&] { return server.requests().size() > asked; }, 10000));
        if (QString(release) == "2") {
            // A newer release asks whether to go to the home page, and Yes opens the page given in
            // open().
            QMessageBox* box = guitest::waitForBox(w.get(), "NewVersionQuestion");
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text(), "There is a new version. Would you like to go homepage and download it?");
            EXPECT_EQ(box->windowTitle(), "New Version");
            box->button(QMessageBox::Yes)->click();
            EXPECT_EQ(m_opened, QList<QUrl> { QUrl("https://home.example/ondrel/") });
        } else {
            // For other answers the check finishes, and no box appears within 300 ms.
            ASSERT_TRUE(guitest::waitFor([&] { return !w->StartupUpdateCheck()->Check()->IsBusy(); }, 10000));
            EXPECT_EQ(guitest::waitForBox(w.get(), {}, 300), nullptr);
            EXPECT_TRUE(m_opened.isEmpty());
        }
    }
    // Off: nothing is asked.
    writeSettings([](IniDocument& ini) { ini.writeInteger("Settings", "Update", 0); });
    // With Update 0 no start-up check is made, so no request reaches the server.
    const qsizetype asked = server.requests().size();
    auto w = open();
    EXPECT_EQ(w->StartupUpdateCheck(), nullptr);
    EXPECT_EQ(server.requests().size(), asked);
}
