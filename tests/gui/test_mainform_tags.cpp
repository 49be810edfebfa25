// The main window's tag commands. The tag-loss preview: Start on a source whose composer a WAV
// output cannot carry shows the files and fields first; Cancel leaves the job unstarted, Continue
// runs it, and "Don't show again" is stored so that the next Start runs at once. "Look up album"
// on a selected row fills its tags from a release served on 127.0.0.1.
#include "core/inistore.h"
#include "core/settingsstore.h"
#include "engine/entrylist.h"
#include "engine/job.h"
#include "guitestutil.h"
#include "httpresponder.h"
#include "mainform.h"
#include "testutil.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

class MainFormTagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testutil::haveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is needed";
        m_out = m_dir.filePath("out");
        ASSERT_EQ(IniFile(settingsIniPath(m_dir.filePath("data"))).update([&](IniDocument& ini) {
            ini.writeString("Settings", "OutDir", m_out);
            ini.writeInteger("Settings", "Codec", 20); // WAV: no composer in its INFO chunk
            ini.writeInteger("Settings", "Process", 0);
            ini.writeInteger("Settings", "playwav", 0);
            ini.writeInteger("Settings", "Update", 0);
            ini.writeInteger("Settings", "skiplist", 2); // overwrite: each run makes its output
            ini.writeInteger("Settings", "folder", 0); // outputs straight into the output folder
            ini.writeString("Settings", "Temp", m_dir.filePath("tmp"));
        }),
            IniFileError::None);
        m_source = m_dir.filePath("Tone.flac");
        ASSERT_TRUE(testutil::makeTone(
            m_source, 0.5, { "-c:a", "flac", "-metadata", "title=Tone", "-metadata", "composer=Writer" }));
    }

    template <class T> static T* child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(c) << name;
        return c;
    }

    static QDialog* waitForPreview(QWidget* w)
    {
        QDialog* form = nullptr;
        guitest::waitFor(
            [&] {
                form = w->findChild<QDialog*>("TagLossForm");
                return form && form->isVisible();
            },
            10000);
        return form && form->isVisible() ? form : nullptr;
    }

    QTemporaryDir m_dir;
    QString m_out;
    QString m_source;
    guitest::RecordingActions m_actions;
};

TEST_F(MainFormTagsTest, ConfirmCancelAndDontShowAgain)
{
    auto w = std::make_unique<TMainForm>(guitest::testEnvironment(m_dir.filePath("data")), &m_actions);
    w->show();
    ASSERT_TRUE(
        guitest::waitFor([&] { return w->findChild<QComboBox*>("ProfilesList")->count() > 0; }, 5000));
    w->AddFiles({ m_source });
    ASSERT_TRUE(guitest::waitFor([&] { return !w->IsAdding(); }));
    ASSERT_EQ(w->EntryList()->Count(), 1);

    int started = 0;
    int finished = 0;
    QObject::connect(w->Job(), &TJob::phaseChanged, [&](JobPhase p) { started += p == JobPhase::Planning; });
    QObject::connect(w->Job(), &TJob::finished, [&] { ++finished; });
    auto* start = child<QToolButton>(w.get(), "StartBtn");

    // Cancel: the files and their lost fields were shown; nothing started.
    start->click();
    QDialog* form = waitForPreview(w.get());
    ASSERT_TRUE(form);
    auto* list = child<QTreeWidget>(form, "TagLossList");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Tone.flac");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Composer");
    // A second Start while the preview is open does nothing.
    start->click();
    child<QPushButton>(form, "CancelBtn")->click();
    ASSERT_TRUE(guitest::waitFor([&] { return !w->findChild<QDialog*>("TagLossForm"); }, 5000));
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(w->Job()->IsBusy());
    EXPECT_FALSE(QDir(m_out).exists("Tone.wav"));

    // Continue with "Don't show again": the job runs, and the choice is stored.
    start->click();
    form = waitForPreview(w.get());
    ASSERT_TRUE(form);
    child<QCheckBox>(form, "DontShowAgainBtn")->setChecked(true);
    child<QPushButton>(form, "ContinueBtn")->click();
    ASSERT_TRUE(guitest::waitFor([&] { return finished == 1; }, 120000));
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(QDir(m_out).exists("Tone.wav"));
    EXPECT_FALSE(LoadProgramSettings(m_dir.filePath("data")).TagLossPreviewBtn);

    // The next Start runs at once, in this window and in the next one.
    start->click();
    ASSERT_TRUE(guitest::waitFor([&] { return finished == 2; }, 120000));
    EXPECT_FALSE(w->findChild<QDialog*>("TagLossForm"));
    EXPECT_EQ(started, 2);
}

TEST_F(MainFormTagsTest, LookUpAlbumFillsTheSelectedRows)
{
    const QString id = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000a");
    testutil::HttpResponder server([&](const testutil::HttpResponder::Request& r) {
        testutil::HttpResponder::Response answer;
        answer.ContentType = "application/json";
        if (r.Url.path() == "/ws/2/release/" + id)
            answer.Body = QStringLiteral(R"({ "id": "%1", "title": "Found Album", "date": "2004-01-01",
                "artist-credit": [ { "name": "Found Band" } ],
                "media": [ { "tracks": [ { "title": "First" }, { "title": "Second" } ] } ] })")
                              .arg(id)
                              .toUtf8();
        else
            answer.Status = 404;
        return answer;
    });
    ASSERT_EQ(IniFile(settingsIniPath(m_dir.filePath("data"))).update([&](IniDocument& ini) {
        ini.writeString("Settings", "mbserver", QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    }),
        IniFileError::None);
    const QString tagged = m_dir.filePath("Tagged.flac");
    ASSERT_TRUE(testutil::makeTone(tagged, 0.3,
        { "-c:a", "flac", "-metadata", "album=Old", "-metadata", "track=2", "-metadata",
            "MUSICBRAINZ_ALBUMID=" + id }));

    auto w = std::make_unique<TMainForm>(guitest::testEnvironment(m_dir.filePath("data")), &m_actions);
    w->show();
    w->AddFiles({ m_source, tagged });
    ASSERT_TRUE(guitest::waitFor([&] { return !w->IsAdding() && w->EntryList()->Count() == 2; }));
    const int row = w->EntryList()->Entry(0).SourcePath == tagged ? 0 : 1;
    auto* list = child<QTreeView>(w.get(), "FileList");
    list->selectionModel()->select(
        list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    // The list's own menu and Edit > Tags hold the command.
    auto* action = child<QAction>(w.get(), "LookUpAlbum2");
    ASSERT_TRUE(action);
    EXPECT_TRUE(child<QMenu>(w.get(), "FileListMenu")->actions().contains(action));
    EXPECT_TRUE(child<QMenu>(w.get(), "Tags1")->actions().contains(child<QAction>(w.get(), "LookUpAlbum1")));
    action->trigger();
    ASSERT_TRUE(
        guitest::waitFor([&] { return w->EntryList()->Entry(row).Tags.Album == "Found Album"; }, 30000));
    const TTagInfo& t = w->EntryList()->Entry(row).Tags;
    EXPECT_EQ(t.Title, "Second");
    EXPECT_EQ(t.AlbumArtist, "Found Band");
    EXPECT_EQ(t.Date, "2004");
    // Shown in the list; the row that was not selected is left alone.
    const QAbstractItemModel* model = list->model();
    bool shown = false;
    for (int c = 0; c < model->columnCount(); ++c)
        shown = shown || model->index(row, c).data().toString() == "Found Album";
    EXPECT_TRUE(shown);
    EXPECT_EQ(w->EntryList()->Entry(1 - row).Tags.Title, "Tone");
    EXPECT_TRUE(w->statusBar()->currentMessage().contains("1 file(s)"));
}

} // namespace
