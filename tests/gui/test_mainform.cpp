// The main window driven by its controls' names on the offscreen platform: the first start,
// adding files and the list commands, the track chooser, method, codec and presets, the state
// and positions kept across a restart, a second start's hand-over, and the start-up warnings.
#include "core/branding.h"
#include "core/codeclist.h"
#include "core/inistore.h"
#include "core/settingsstore.h"
#include "engine/entrylist.h"
#include "engine/intakebatch.h"
#include "engine/singleinstance.h"
#include "guitestutil.h"
#include "mainform.h"
#include "testutil.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

// Media files made once per suite in a temporary folder that lives until TearDownTestSuite. ok
// stays false when ffmpeg is missing or any file fails to be made, and SetUp then skips every
// test.
struct Media {
    QTemporaryDir dir;
    QString wav, flac, mp3, video2;
    bool ok = false;
};
// Created in SetUpTestSuite even without ffmpeg, so SetUp can always read ok.
Media* g_media = nullptr;

// -nostdin keeps ffmpeg from reading the terminal, -v error limits output to errors, and -y
// overwrites existing files. Success means exit code 0.
bool ffmpeg(const QStringList& args)
{
    return testutil::run("ffmpeg", QStringList { "-nostdin", "-v", "error", "-y" } + args).exitCode == 0;
}

class MainFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_media = new Media;
        if (!testutil::haveProgram("ffmpeg"))
            return;
        Media& m = *g_media;
        const QString d = m.dir.path();
        // The names contain spaces, so paths must reach the tools whole. Their leading letters a,
        // b and c fix the sort order the list tests expect.
        m.wav = d + "/a one.wav";
        m.flac = d + "/b two.flac";
        m.mp3 = d + "/c three.mp3";
        m.video2 = d + "/two tracks.mkv";
        // The && chain stops at the first file that fails. The video maps three streams: the test
        // picture, an AAC track and an AC-3 track. AudioTrackChooser lists the two audio tracks as
        // 1 and 2.
        m.ok = testutil::makeTone(m.wav, 1.0) && testutil::makeTone(m.flac, 1.5, { "-c:a", "flac" })
            && testutil::makeTone(m.mp3, 1.0, { "-c:a", "libmp3lame", "-metadata", "title=Third" })
            && ffmpeg({ "-f", "lavfi", "-i", "testsrc=d=1:s=160x120:r=10", "-f", "lavfi", "-i", "sine=d=1",
                "-f", "lavfi", "-i", "sine=f=880:d=1", "-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4",
                "-c:a:0", "aac", "-c:a:1", "ac3", m.video2 });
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
        ASSERT_TRUE(m_data.isValid());
    }

    // Each window is built on this test's own data folder. Settings and positions written by one
    // window are therefore what the next open() in the same test reads. The wait for the preset
    // list is bounded at 5 s and its result is not checked.
    std::unique_ptr<TMainForm> open(IPostEncodeActions* actions = nullptr)
    {
        auto w = std::make_unique<TMainForm>(guitest::testEnvironment(m_data.path()), actions);
        w->show();
        // The first show restores the state once the window is up.
        guitest::waitFor([&] { return w->findChild<QComboBox*>("ProfilesList")->count() > 0; }, 5000);
        return w;
    }

    // Uses EXPECT rather than ASSERT, so a missing control is reported by its name.
    template <class T> static T* child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(c) << name;
        return c;
    }

    // The add may finish after AddFiles returns, so this waits until IsAdding turns false, with
    // waitFor's default timeout.
    static bool addAndWait(TMainForm& w, const QStringList& files)
    {
        w.AddFiles(files);
        return guitest::waitFor([&] { return !w.IsAdding(); });
    }

    // Compares file names only, so results do not depend on the temporary folder's path.
    static QStringList names(const TEntryList& list)
    {
        QStringList n;
        for (int r = 0; r < list.Count(); ++r)
            n << QFileInfo(list.Entry(r).SourcePath).fileName();
        return n;
    }

    // A fresh data folder per test, so no settings.ini or pos.ini carries over between tests.
    QTemporaryDir m_data;
};

TEST_F(MainFormTest, FirstStartShowsTheControlsAndTheirDefaults)
{
    auto w = open();
    EXPECT_EQ(w->windowTitle(), "Ondrel");
    // Every named control of the window is there.
    for (const char* name : { "FileList", "AudioTrackList", "FileCountLabel", "UpBtn", "DownBtn", "RemoveBtn",
             "RemoveAllBtn", "StartBtn", "StopBtn", "AddBtn", "DirectoryEdit", "SameAsSourceBtn", "OutputBtn",
             "SelectDirBtn", "OpenOut2Btn", "ProgressPanel", "ProgressList", "TotalProgressLabel",
             "TotalProgressBar", "TimeEdit", "SummaryView", "PostEncodeList", "AudioMethodList",
             "ModeSelectionList", "EncodeModePages", "ProfilesList", "AudioCodecList", "PrevCodecBtn",
             "NextCodecBtn", "CodecSettingsBtn", "AudioEffectsBtn", "SummaryLabel", "FunctionPages" })
        EXPECT_TRUE(w->findChild<QWidget*>(name)) << name;
    for (const char* name : { "AddFiles1", "AddFolder1", "AddFolderTree1", "Up1", "Down1", "Remove1",
             "RemoveAll1", "SelectAll1", "Remove2", "Clear1", "S1", "OpenDirectory1", "Homepage1" })
        EXPECT_TRUE(w->findChild<QAction*>(name)) << name;
    // The list actions keep their keyboard shortcuts: Ctrl+Up moves rows up and Shift+Delete
    // removes all.
    EXPECT_EQ(child<QAction>(w.get(), "Up1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Up));
    EXPECT_EQ(child<QAction>(w.get(), "RemoveAll1")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    EXPECT_EQ(child<QToolButton>(w.get(), "RemoveBtn")->toolTip(), "Remove seletected");

    // No settings.ini: lame, "Encode Audio", the presets page, "Do nothing", the documents folder.
    EXPECT_EQ(child<QComboBox>(w.get(), "AudioCodecList")->currentIndex(), 6);
    EXPECT_EQ(child<QComboBox>(w.get(), "AudioMethodList")->currentText(), "Encode Audio");
    EXPECT_EQ(child<QComboBox>(w.get(), "ModeSelectionList")->currentText(), "Presets");
    EXPECT_EQ(child<QStackedWidget>(w.get(), "EncodeModePages")->currentIndex(), 0);
    EXPECT_EQ(child<QComboBox>(w.get(), "PostEncodeList")->currentText(), "Do nothing");
    EXPECT_FALSE(child<QCheckBox>(w.get(), "SameAsSourceBtn")->isChecked());
    EXPECT_EQ(child<QLabel>(w.get(), "FileCountLabel")->text(), "0 file(s)");
    EXPECT_TRUE(child<QLabel>(w.get(), "SummaryLabel")->text().startsWith("Sample rate: "));
    // Idle: Start on, Stop off, the list in view.
    EXPECT_TRUE(child<QToolButton>(w.get(), "StartBtn")->isEnabled());
    EXPECT_FALSE(child<QToolButton>(w.get(), "StopBtn")->isEnabled());
    EXPECT_FALSE(child<QWidget>(w.get(), "ProgressPanel")->isVisible());
    // The shipped presets are listed, the first one shown but not applied.
    EXPECT_GT(child<QComboBox>(w.get(), "ProfilesList")->count(), 0);
    EXPECT_EQ(child<QComboBox>(w.get(), "ProfilesList")->currentIndex(), 0);
    // The help links of the branding are web addresses, and only those can be opened.
    EXPECT_FALSE(child<QAction>(w.get(), "Homepage1")->isEnabled()); // the test branding has no links
}

TEST_F(MainFormTest, ListCommands)
{
    auto w = open();
    TEntryList* list = w->EntryList();
    // ASSERT, because the row indexes below need all three rows. The files are added in the order
    // given.
    ASSERT_TRUE(addAndWait(*w, { g_media->wav, g_media->flac, g_media->mp3 }));
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(child<QLabel>(w.get(), "FileCountLabel")->text(), "3 file(s)");
    // Adding files remembers their folder as the last folder used.
    EXPECT_EQ(w->Intake()->LastFolder(), g_media->dir.path());
    // The MP3 was made with title=Third, so its tags were read during the add.
    EXPECT_EQ(list->Entry(2).Tags.Title, "Third");

    auto* view = child<QTreeView>(w.get(), "FileList");
    // Selects whole rows straight through the selection model, replacing any earlier selection.
    auto select = [&](QList<int> rows) {
        view->clearSelection();
        for (int r : rows)
            view->selectionModel()->select(
                view->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    // Down with the last row: nothing moves. Up with rows 1 and 2: both move up as a block.
    select({ 2 });
    child<QToolButton>(w.get(), "DownBtn")->click();
    EXPECT_EQ(names(*list), QStringList({ "a one.wav", "b two.flac", "c three.mp3" }));
    select({ 1, 2 });
    child<QToolButton>(w.get(), "UpBtn")->click();
    // Rows 1 and 2 (b and c) move above a together. The selection follows the moved rows, as the
    // count of 2 shows.
    EXPECT_EQ(names(*list), QStringList({ "b two.flac", "c three.mp3", "a one.wav" }));
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 2);

    // A header click sorts; the list starts sorted by its first column, so the first click on
    // it sorts descending and the second ascending.
    emit view->header()->sectionClicked(0);
    EXPECT_EQ(names(*list), QStringList({ "c three.mp3", "b two.flac", "a one.wav" }));
    emit view->header()->sectionClicked(0);
    EXPECT_EQ(names(*list), QStringList({ "a one.wav", "b two.flac", "c three.mp3" }));

    // Remove the selected row; Select All; Clear asks first, and No keeps the rows.
    select({ 1 });
    // After the ascending sort, row 1 is b two.flac.
    child<QToolButton>(w.get(), "RemoveBtn")->click();
    EXPECT_EQ(names(*list), QStringList({ "a one.wav", "c three.mp3" }));
    EXPECT_EQ(child<QLabel>(w.get(), "FileCountLabel")->text(), "2 file(s)");
    child<QAction>(w.get(), "SelectAll1")->trigger();
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 2);
    // RemoveAllBtn and Clear1 open the same RemoveAllQuestion box. The first is answered No, the
    // second Yes.
    child<QToolButton>(w.get(), "RemoveAllBtn")->click();
    ASSERT_TRUE(guitest::answerBox(w.get(), QMessageBox::No, "RemoveAllQuestion"));
    EXPECT_EQ(list->Count(), 2);
    child<QAction>(w.get(), "Clear1")->trigger();
    QMessageBox* box = guitest::waitForBox(w.get(), "RemoveAllQuestion");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Remove all from list?");
    EXPECT_EQ(box->windowTitle(), "Remove All");
    box->button(QMessageBox::Yes)->click();
    // The removal after Yes is waited for, so the test holds whether the answer is handled at once
    // or later.
    EXPECT_TRUE(guitest::waitFor([&] { return list->Count() == 0; }));
    EXPECT_EQ(child<QLabel>(w.get(), "FileCountLabel")->text(), "0 file(s)");
}

TEST_F(MainFormTest, AudioTrackChooser)
{
    auto w = open();
    // The WAV has one audio track and the MKV two, so switching rows changes the chooser's item
    // count.
    ASSERT_TRUE(addAndWait(*w, { g_media->wav, g_media->video2 }));
    ASSERT_EQ(w->EntryList()->Count(), 2);
    auto* view = child<QTreeView>(w.get(), "FileList");
    auto* tracks = child<QComboBox>(w.get(), "AudioTrackList");
    // Making row 1 current fills the chooser with the video's tracks, numbered from 1. The first
    // track is chosen by default.
    view->setCurrentIndex(view->model()->index(1, 0));
    ASSERT_EQ(tracks->count(), 2);
    EXPECT_TRUE(tracks->itemText(0).startsWith("1, "));
    EXPECT_TRUE(tracks->itemText(1).startsWith("2, "));
    EXPECT_EQ(tracks->currentIndex(), 0);

    // Choosing the second track makes it the entry's; showing the row again shows it chosen.
    tracks->setCurrentIndex(1);
    // Qt's setCurrentIndex emits no activated signal, so the test emits it as a user's choice
    // would. The entry then takes the track's ID "2" and codec "ac3".
    emit tracks->activated(1);
    EXPECT_EQ(w->EntryList()->Entry(1).AudioTrackId, "2");
    EXPECT_EQ(w->EntryList()->Entry(1).AudioCodec, "ac3");
    // Going to the one-track WAV and back checks that the choice is stored on the entry, not only
    // in the combo box.
    view->setCurrentIndex(view->model()->index(0, 0));
    EXPECT_EQ(tracks->count(), 1);
    view->setCurrentIndex(view->model()->index(1, 0));
    EXPECT_EQ(tracks->currentIndex(), 1);
}

TEST_F(MainFormTest, MethodCodecAndPresets)
{
    auto w = open();
    auto* method = child<QComboBox>(w.get(), "AudioMethodList");
    auto* codec = child<QComboBox>(w.get(), "AudioCodecList");
    auto* mode = child<QComboBox>(w.get(), "ModeSelectionList");
    auto* pages = child<QStackedWidget>(w.get(), "EncodeModePages");

    // "Copy Audio" disables what chooses and describes the codec.
    method->setCurrentIndex(1);
    emit method->activated(1);
    for (const char* name : { "AudioCodecList", "ProfilesList", "PrevCodecBtn", "NextCodecBtn",
             "CodecSettingsBtn", "AudioEffectsBtn", "SummaryLabel" })
        EXPECT_FALSE(child<QWidget>(w.get(), name)->isEnabled()) << name;
    method->setCurrentIndex(0);
    emit method->activated(0);
    EXPECT_TRUE(codec->isEnabled());

    // The settings type shows the codec page; ">" stops at the last codec.
    mode->setCurrentIndex(1);
    // Mode 1 is the settings type, and its page is index 1 of EncodeModePages.
    emit mode->activated(1);
    EXPECT_EQ(pages->currentIndex(), 1);
    // Index 20 is the last codec. From 19 the first click reaches it and the second changes
    // nothing.
    codec->setCurrentIndex(19);
    child<QToolButton>(w.get(), "NextCodecBtn")->click();
    EXPECT_EQ(codec->currentIndex(), 20);
    child<QToolButton>(w.get(), "NextCodecBtn")->click();
    EXPECT_EQ(codec->currentIndex(), 20);
    EXPECT_TRUE(child<QLabel>(w.get(), "SummaryLabel")->text().endsWith("| No options"));
    child<QToolButton>(w.get(), "PrevCodecBtn")->click();
    child<QToolButton>(w.get(), "PrevCodecBtn")->click();
    EXPECT_EQ(codec->currentIndex(), 18);
    EXPECT_TRUE(child<QLabel>(w.get(), "SummaryLabel")->text().endsWith("| Lossless")); // WavPack
    // With no codec chosen (-1), the previous button leaves the selection empty rather than
    // wrapping or jumping to an item.
    codec->setCurrentIndex(-1);
    child<QToolButton>(w.get(), "PrevCodecBtn")->click();
    EXPECT_EQ(codec->currentIndex(), -1);

    // Choosing a preset selects its codec and fills that codec's settings.
    auto* presets = child<QComboBox>(w.get(), "ProfilesList");
    // The preset is found by its text, so the test does not depend on its position in the list.
    const int flac8 = presets->findText("FLAC Level 8");
    ASSERT_GE(flac8, 0);
    presets->setCurrentIndex(flac8);
    emit presets->activated(flac8);
    // codecItemForCustomKey maps the key "flac" to its codec list item. The preset also sets the
    // FLAC compression level to 8, which the summary then shows.
    EXPECT_EQ(codec->currentIndex(), *codecItemForCustomKey("flac"));
    EXPECT_EQ(w->Settings().Codec.FLACCompList, 8);
    EXPECT_TRUE(child<QLabel>(w.get(), "SummaryLabel")->text().contains("8"));
}

TEST_F(MainFormTest, StateAndPositionsSurviveARestart)
{
    // Holds the first window's geometry to compare with the restored one.
    QRect geometry;
    {
        auto w = open();
        // Every value differs from the defaults seen in the first-start test (codec 6, page 0,
        // post action 0, preset 0). A restore that silently falls back to defaults would therefore
        // fail.
        child<QComboBox>(w.get(), "AudioMethodList")->setCurrentIndex(2);
        child<QComboBox>(w.get(), "AudioCodecList")->setCurrentIndex(13);
        child<QComboBox>(w.get(), "ModeSelectionList")->setCurrentIndex(1);
        // The mode and post-action lists get an emitted activated, like a user's choice. The other
        // lists only have their index set.
        emit child<QComboBox>(w.get(), "ModeSelectionList")->activated(1);
        child<QCheckBox>(w.get(), "SameAsSourceBtn")->click();
        child<QComboBox>(w.get(), "PostEncodeList")->setCurrentIndex(2);
        emit child<QComboBox>(w.get(), "PostEncodeList")->activated(2);
        child<QComboBox>(w.get(), "ProfilesList")->setCurrentIndex(3);
        // A path containing a space checks that the folder is stored and read back whole.
        child<QLineEdit>(w.get(), "DirectoryEdit")->setText("/srv/music out");
        ASSERT_TRUE(addAndWait(*w, { g_media->flac }));
        w->setGeometry(40, 50, 700, 500);
        // The window may apply the new geometry after setGeometry returns, so the test waits up to
        // 2 s. It then records whatever geometry the window actually has.
        guitest::waitFor([&] { return w->geometry() == QRect(40, 50, 700, 500); }, 2000);
        geometry = w->geometry();
        // The files are read only after this window is closed and destroyed at the end of the
        // block.
        w->close();
    }
    // What a restart reads back.
    const IniDocument pos = IniFile(m_data.filePath("pos.ini")).read();
    EXPECT_TRUE(pos.hasKey("FormStore", "MainForm"));
    const MainState stored = LoadMainWindowState(m_data.path());
    EXPECT_EQ(stored.AudioMethodList, 2);
    EXPECT_EQ(stored.AudioCodecList, 13);
    EXPECT_EQ(stored.EncodeModePages, 1);
    EXPECT_TRUE(stored.SameAsSourceBtn);
    EXPECT_EQ(stored.PostEncodeList, 2);
    EXPECT_EQ(stored.ProfilesList, 3);
    EXPECT_EQ(stored.DirectoryEdit, "/srv/music out");
    EXPECT_EQ(stored.LastFolder, g_media->dir.path());

    // A second window on the same data folder must show every stored value, including page 1 for
    // mode 1.
    auto w = open();
    EXPECT_EQ(child<QComboBox>(w.get(), "AudioMethodList")->currentIndex(), 2);
    EXPECT_EQ(child<QComboBox>(w.get(), "AudioCodecList")->currentIndex(), 13);
    EXPECT_EQ(child<QComboBox>(w.get(), "ModeSelectionList")->currentIndex(), 1);
    EXPECT_EQ(child<QStackedWidget>(w.get(), "EncodeModePages")->currentIndex(), 1);
    EXPECT_TRUE(child<QCheckBox>(w.get(), "SameAsSourceBtn")->isChecked());
    // With SameAsSourceBtn checked, the directory edit is disabled but keeps its text.
    EXPECT_FALSE(child<QLineEdit>(w.get(), "DirectoryEdit")->isEnabled());
    EXPECT_EQ(child<QComboBox>(w.get(), "PostEncodeList")->currentIndex(), 2);
    EXPECT_EQ(child<QComboBox>(w.get(), "ProfilesList")->currentIndex(), 3);
    EXPECT_EQ(child<QLineEdit>(w.get(), "DirectoryEdit")->text(), "/srv/music out");
    EXPECT_EQ(w->Intake()->LastFolder(), g_media->dir.path());
    EXPECT_EQ(w->geometry().size(), geometry.size());
    EXPECT_EQ(w->geometry().topLeft(), geometry.topLeft());
}

TEST_F(MainFormTest, ShutdownActionsAreNotRestored)
{
    // settings.ini is written before the window opens. Post 3 is not restored, so the list starts
    // at 0. Codec 99 lies past the last codec item (20), so the default 6 is used. The page stays
    // at 0.
    ASSERT_EQ(IniFile(settingsIniPath(m_data.path())).update([](IniDocument& ini) {
        ini.writeInteger("Settings", "Post", 3);
        ini.writeInteger("Settings", "Codec", 99);
        ini.writeInteger("seetings", "modesliderindex", 7);
    }),
        IniFileError::None);
    auto w = open();
    EXPECT_EQ(child<QComboBox>(w.get(), "PostEncodeList")->currentIndex(), 0);
    EXPECT_EQ(child<QComboBox>(w.get(), "AudioCodecList")->currentIndex(), 6);
    EXPECT_EQ(child<QStackedWidget>(w.get(), "EncodeModePages")->currentIndex(), 0);
}

TEST_F(MainFormTest, DroppedFolderWithTroubleAddsWhatItCan)
{
    // A folder tree with one file at each level, plus entries that make a folder walk fail or
    // loop.
    QTemporaryDir drop;
    const QString sub = drop.filePath("sub");
    QDir().mkpath(sub);
    QFile::copy(g_media->wav, drop.filePath("x.wav"));
    QFile::copy(g_media->mp3, sub + "/y.mp3");
    // A loop back to the top, a dangling link and, unless root reads everything, a closed folder.
    QFile::link(drop.path(), sub + "/loop");
    QFile::link(drop.filePath("gone.flac"), drop.filePath("dangling.flac"));
    const QString closed = drop.filePath("closed");
    QDir().mkpath(closed);
    QFile::copy(g_media->flac, closed + "/z.flac");
    // Clearing every permission stops anyone but root from listing the folder.
    QFile::setPermissions(closed, QFile::Permissions());

    auto w = open();
    // The second path does not exist. The drop must still add what it can from the first.
    w->DropItems({ drop.path(), g_media->wav + ".missing" });
    ASSERT_TRUE(guitest::waitFor([&] { return !w->IsAdding() && w->EntryList()->Count() >= 2; }));
    QStringList n = names(*w->EntryList());
    n.sort();
    // Root ignores the permissions, so it also reads z.flac. The exact lists show that the loop
    // added no file twice and the dangling link added nothing.
    if (::geteuid() == 0)
        EXPECT_EQ(n, QStringList({ "x.wav", "y.mp3", "z.flac" }));
    else
        EXPECT_EQ(n, QStringList({ "x.wav", "y.mp3" }));
    // The dropped folder becomes the last folder.
    EXPECT_EQ(w->Intake()->LastFolder(), drop.path());
    EXPECT_TRUE(child<QToolButton>(w.get(), "StartBtn")->isEnabled());
    // Restores the permissions so QTemporaryDir can delete the folder.
    QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(MainFormTest, LongBatchShowsProgressAndAborts)
{
    QTemporaryDir many;
    // 400 hard links to the same WAV make a batch long enough to abort midway, without copying
    // data. The names are zero-padded to three digits, 000.wav to 399.wav.
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(
            ::link(QFile::encodeName(g_media->wav).constData(),
                QFile::encodeName(many.filePath(QString("%1.wav").arg(i, 3, 10, QChar('0')))).constData()),
            0);
    auto w = open();
    // The progress dialog already exists before any batch starts and is found by its object name.
    auto* progress = w->findChild<QDialog*>("ProgressForm");
    ASSERT_TRUE(progress);
    // Looked at from the batch's own signals, so the test reads the same whether the batch runs
    // inside the add command or after it has returned.
    bool visible = false, startEnabled = true, addEnabled = true, aborted = false;
    QString current;
    QElapsedTimer clock;
    clock.start();
    // Runs for each file the batch reports. Once 800 ms have passed, it takes one snapshot of the
    // window and presses Abort. The aborted flag keeps it from doing this a second time.
    QObject::connect(w->Intake(), &TIntakeBatch::CurrentFile, w.get(), [&] {
        if (aborted || clock.elapsed() < 800)
            return;
        aborted = true;
        visible = progress->isVisible();
        startEnabled = w->findChild<QToolButton*>("StartBtn")->isEnabled();
        addEnabled = w->findChild<QToolButton*>("AddBtn")->isEnabled();
        current = w->findChild<QLabel*>("CurrentFileLabel")->text();
        w->findChild<QPushButton*>("AbortBtn")->click();
    });
    w->AddFolder(many.path());
    // 120 s bounds the wait in case the abort is never reached.
    ASSERT_TRUE(guitest::waitFor([&] { return aborted && !w->IsAdding(); }, 120000));
    EXPECT_TRUE(visible);
    EXPECT_EQ(progress->windowTitle(), "Adding Files");
    EXPECT_EQ(progress->windowModality(), Qt::WindowModal);
    // While adding, Start and Add were off. After the abort, Start is back on.
    EXPECT_FALSE(startEnabled);
    EXPECT_FALSE(addEnabled);
    EXPECT_TRUE(current.endsWith(".wav")) << current.toStdString();
    EXPECT_FALSE(progress->isVisible());
    // Some files, but not all 400, were added before the abort.
    EXPECT_GT(w->EntryList()->Count(), 0);
    EXPECT_LT(w->EntryList()->Count(), 400);
    EXPECT_TRUE(child<QToolButton>(w.get(), "StartBtn")->isEnabled());
    // After the abort, the count label matches the list's own count text.
    EXPECT_EQ(child<QLabel>(w.get(), "FileCountLabel")->text(), w->EntryList()->FileCountText());
    // The main log in the data folder records the additions.
    EXPECT_TRUE(testutil::readFile(m_data.filePath("log_main.txt")).contains("Added "));
}

TEST_F(MainFormTest, SecondStartHandsItsPathsToTheFirst)
{
    // The first instance is this test's window; the second is the real program.
    auto w = open();
    // The test claims the single-instance socket for this data folder itself. The real program
    // started below then finds a first instance and hands over its paths.
    TSingleInstance instance(TSingleInstance::SocketPathFor(m_data.path()));
    ASSERT_EQ(instance.Claim(), TSingleInstance::Role::First);
    // Connects pathsReceived to the window's handler, so handed-over paths reach the list.
    QObject::connect(&instance, &TSingleInstance::pathsReceived, w.get(), &TMainForm::AcceptHandOver);

    QProcess second;
    // Running from the media folder lets "a one.wav" be relative. The second start must make it
    // absolute before handing it over.
    second.setWorkingDirectory(g_media->dir.path());
    second.start(testutil::binDir() + "/ondrel", { "--data-dir", m_data.path(), "a one.wav", g_media->mp3 });
    ASSERT_TRUE(second.waitForStarted(10000));
    // The second start exits once it has handed its paths over. Its stderr is shown if it hangs or
    // fails.
    ASSERT_TRUE(guitest::waitFor([&] { return second.state() == QProcess::NotRunning; }, 60000))
        << second.readAllStandardError().constData();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
    ASSERT_TRUE(guitest::waitFor([&] { return w->EntryList()->Count() == 2 && !w->IsAdding(); }));
    // Relative paths were made absolute by the second start.
    EXPECT_EQ(names(*w->EntryList()), QStringList({ "a one.wav", "c three.mp3" }));
    EXPECT_EQ(w->EntryList()->Entry(0).SourcePath, g_media->wav);
}

TEST_F(MainFormTest, TemporaryFolderThatCannotBeMadeWarnsAfterTheWindow)
{
    // A temp folder below /proc cannot be created, which triggers the warning.
    ASSERT_EQ(IniFile(settingsIniPath(m_data.path())).update([](IniDocument& ini) {
        ini.writeString("Settings", "Temp", "/proc/ondrel-cannot-exist/tmp");
    }),
        IniFileError::None);
    auto w = open();
    QMessageBox* box = guitest::waitForBox(w.get(), "TempFolderWarning");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Warning");
    EXPECT_EQ(box->text(), "Temporary files folder doesn't exist. Please specify a valid path.");
    // The warning comes after the window is shown, which is checked while the box is still open.
    EXPECT_TRUE(w->isVisible());
    box->button(QMessageBox::Ok)->click();
    // The log also names the folder that could not be found.
    EXPECT_TRUE(
        testutil::readFile(m_data.filePath("log_main.txt")).contains("Cannot find temp folder: /proc/"));
}

} // namespace

namespace {

// Start-up without a window: the branding file and the programs the window cannot run without.
TEST(Startup, FatalMessagesAndBrandingName)
{
    // Reading a branding file can change the application name, so it is saved here and restored at
    // the end.
    const QString applicationName = QCoreApplication::applicationName();
    QTemporaryDir program;
    // No branding file: one fatal message naming it.
    TStartup missing = ReadBrandingAndFolders(program.path(), program.filePath("data"));
    ASSERT_EQ(missing.Fatal.size(), 1);
    EXPECT_TRUE(missing.Fatal[0].contains("quarn.dll")) << missing.Fatal[0].toStdString();

    // A damaged one: the line is named.
    testutil::writeFile(program.filePath("quarn.dll"), ScrambleBrandingText("[SYSTEM]\n") + "\nnot hex\n");
    TStartup damaged = ReadBrandingAndFolders(program.path(), program.filePath("data"));
    ASSERT_EQ(damaged.Fatal.size(), 1);
    EXPECT_TRUE(damaged.Fatal[0].contains("line 3")) << damaged.Fatal[0].toStdString();

    // A title that is no safe folder name is the caption, but the folders keep "Ondrel".
    testutil::writeFile(program.filePath("quarn.dll"), ScrambleBrandingText("[SYSTEM]\nName=../Escape\n"));
    // The odd title is kept as the caption, while both folders end in Ondrel. The data folder
    // argument is empty here.
    TStartup odd = ReadBrandingAndFolders(program.path(), QString());
    EXPECT_TRUE(odd.Fatal.isEmpty());
    EXPECT_EQ(odd.Env.Title, "../Escape");
    EXPECT_TRUE(odd.Env.DataFolder.endsWith("/Ondrel")) << odd.Env.DataFolder.toStdString();
    EXPECT_TRUE(odd.Env.DocumentsFolder.endsWith("/Ondrel/")) << odd.Env.DocumentsFolder.toStdString();

    // An empty program folder lacks our own tools: each is a fatal message of its own.
    CheckBackends(odd);
    EXPECT_TRUE(odd.Fatal.contains("Can't find tagger. Please re-install."))
        << odd.Fatal.join('|').toStdString();
    EXPECT_TRUE(odd.Fatal.contains("Can't find quillon. Please re-install."));
    QCoreApplication::setApplicationName(applicationName);
}

TEST(Startup, CommandLine)
{
    // Paths and the data folder are made absolute against "/w". After "--", even names that look
    // like options are paths.
    const TCommandLine c
        = ParseCommandLine({ "a.flac", "--data-dir", "d", "--", "--odd.mp3", "/x/y.wav" }, "/w");
    EXPECT_TRUE(c.Error.isEmpty());
    EXPECT_EQ(c.DataDir, "/w/d");
    EXPECT_EQ(c.Paths, QStringList({ "/w/a.flac", "/w/--odd.mp3", "/x/y.wav" }));
    // An unknown option, or --data-dir without its value, gives an error text.
    EXPECT_FALSE(ParseCommandLine({ "--bogus" }, "/w").Error.isEmpty());
    EXPECT_FALSE(ParseCommandLine({ "--data-dir" }, "/w").Error.isEmpty());
    EXPECT_TRUE(ParseCommandLine({ "--help" }, "/w").Help);
    EXPECT_TRUE(ParseCommandLine({ "-h" }, "/w").Help);
    EXPECT_TRUE(ParseCommandLine({ "--version" }, "/w").Version);
    EXPECT_EQ(ParseCommandLine({ "--", "-h" }, "/w").Paths, QStringList({ "/w/-h" }));
}

TEST(Startup, HelpAndBadOptionOfTheProgram)
{
    // Runs the built program itself: --help exits with 0 and mentions --data-dir. An unknown
    // option exits with 2 and names it on stderr.
    const auto help = testutil::run(testutil::binDir() + "/ondrel", { "--help" });
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--data-dir"));
    const auto bad = testutil::run(testutil::binDir() + "/ondrel", { "--bogus" });
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("Unknown option --bogus"));
}

} // namespace
