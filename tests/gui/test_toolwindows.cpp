// The tag editor, the custom and merge tag windows, the file information window, the log window
// with its bundle, and the about and components windows, driven by their controls' names on the
// offscreen platform, with real jobs (WavPack through the tag writer) on files made at test time.
#include "core/inistore.h"
#include "core/settingsstore.h"
#include "core/tageditfields.h"
#include "engine/entrylist.h"
#include "engine/job.h"
#include "guitestutil.h"
#include "infoform.h"
#include "logform.h"
#include "mainform.h"
#include "tageditorform.h"
#include "testutil.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

class ToolWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testutil::haveProgram("ffmpeg") || !testutil::haveProgram("wavpack"))
            GTEST_SKIP() << "ffmpeg and wavpack are needed";
        m_out = m_dir.filePath("out");
        m_temp = m_dir.filePath("tmp");
        // WavPack outputs get their tags from the tag-info file that `tagger` reads.
        ASSERT_EQ(IniFile(settingsIniPath(data())).update([&](IniDocument& ini) {
            ini.writeString("Settings", "OutDir", m_out);
            ini.writeInteger("Settings", "Codec", 18);
            ini.writeInteger("Settings", "Process", 1);
            ini.writeInteger("Settings", "playwav", 0);
            ini.writeInteger("Settings", "Update", 0);
            ini.writeString("Settings", "Temp", m_temp);
            ini.writeInteger("seetings", "modesliderindex", 1);
        }),
            IniFileError::None);
    }

    QString data() const { return m_dir.filePath("data"); }

    std::unique_ptr<TMainForm> open()
    {
        auto w = std::make_unique<TMainForm>(guitest::testEnvironment(data()), &m_actions);
        w->show();
        testutil::waitUntil([&] { return w->findChild<QComboBox*>("ProfilesList")->count() > 0; }, 5000);
        return w;
    }

    /// FLAC sources with a title, artist and date of their own; extra metadata goes to every file.
    QStringList makeSources(int count, const QStringList& extra = {})
    {
        QStringList files;
        QDir().mkpath(m_dir.filePath("src"));
        for (int i = 0; i < count; ++i) {
            const QString f = m_dir.filePath(QString("src/%1 - Tone.flac").arg(i + 1, 2, 10, QChar('0')));
            QStringList args = { "-c:a", "flac", "-metadata", QString("title=Tone %1").arg(i + 1),
                "-metadata", "artist=Source Artist", "-metadata", "date=2001" };
            for (const QString& e : extra)
                args << "-metadata" << e;
            EXPECT_TRUE(testutil::makeTone(f, 1.0, args));
            files << f;
        }
        return files;
    }

    static bool addAndWait(TMainForm& w, const QStringList& files)
    {
        w.AddFiles(files);
        return testutil::waitUntil([&] { return !w.IsAdding(); }, 60000);
    }

    static void selectRow(TMainForm& w, int row)
    {
        auto* view = w.findChild<QTreeView*>("FileList");
        view->clearSelection();
        view->setCurrentIndex(view->model()->index(row, 0));
        view->selectionModel()->select(
            view->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    /// Runs a job from the Start button and returns the tag-info files it planned, by name
    /// ("0tag.txt"), read while the job runs (they are deleted at its end).
    std::map<QString, QString> runJobAndReadTagInfo(TMainForm& w)
    {
        std::map<QString, QString> files;
        bool finished = false;
        const auto phase = QObject::connect(w.Job(), &TJob::phaseChanged, [&](JobPhase p) {
            if (p != JobPhase::Running)
                return;
            QDirIterator it(m_temp, { "*tag.txt" }, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                files[QFileInfo(path).fileName()] = QString::fromUtf8(testutil::readFile(path));
            }
        });
        const auto end = QObject::connect(w.Job(), &TJob::finished, [&] { finished = true; });
        w.findChild<QToolButton*>("StartBtn")->click();
        // The outputs may not carry every field the entries hold: the user goes on.
        if (auto* preview = w.findChild<QDialog*>("TagLossForm"))
            preview->findChild<QAbstractButton*>("ContinueBtn")->click();
        EXPECT_TRUE(testutil::waitUntil([&] { return finished; }, 300000));
        QObject::disconnect(phase);
        QObject::disconnect(end);
        EXPECT_TRUE(w.Job()->LastResult().outputsOk);
        return files;
    }

    /// The value of a key in a tag-info text ("Title=..." up to the line end).
    static QString tagValue(const QString& text, const QString& key)
    {
        for (const QString& line : text.split(QStringLiteral("\r\n")))
            if (line.startsWith(key + '='))
                return line.mid(key.size() + 1);
        return QStringLiteral("<missing>");
    }

    QStringList outputs() const
    {
        QStringList found;
        QDirIterator it(m_out, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QFileInfo(it.next()).fileName();
        found.sort();
        return found;
    }

    template <class T> static T* child(QObject* w, const char* name)
    {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(c) << name;
        return c;
    }

    QTemporaryDir m_dir;
    QString m_out;
    QString m_temp;
    guitest::RecordingActions m_actions;
};

TEST_F(ToolWindowsTest, TagEditorChangesTheEntryAndTheJobWritesIt)
{
    auto w = open();
    // An album with a line break and a control character, as a source may carry.
    ASSERT_TRUE(addAndWait(*w, makeSources(2, { QString("album=one\ntwo") + QChar(1) + "three" })));
    TEntryList* list = w->EntryList();
    ASSERT_EQ(list->Count(), 2);
    const TTagInfo before = list->Entry(0).Tags;

    // No row selected: the editor does not open.
    auto* editor = child<TTagEditorForm>(w.get(), "TagEditorForm");
    w->findChild<QTreeView*>("FileList")->clearSelection();
    child<QAction>(w.get(), "E3")->trigger();
    EXPECT_FALSE(editor->isVisible());

    // The "Tags" button's menu opens the editor for the selected row; the main window waits.
    selectRow(*w, 0);
    QMenu* menu = child<QToolButton>(w.get(), "TagEditorBtn")->menu();
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->text();
    EXPECT_EQ(
        items, QStringList({ "Edit custom tags", "Edit selected file's tags", "Edit merged file tags" }));
    child<QAction>(w.get(), "E3")->trigger();
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), "Tag Editor");
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    EXPECT_EQ(editor->EditedEntry(), 0);
    auto* rows = child<QTableWidget>(editor, "TagList");
    auto* edit = child<QLineEdit>(editor, "TagEditEdit");
    ASSERT_EQ(rows->rowCount(), 18);
    EXPECT_EQ(rows->item(0, 0)->text(), "Title");
    EXPECT_EQ(rows->item(0, 1)->text(), "Tone 1");
    EXPECT_EQ(rows->item(4, 1)->text(), "2001");
    // The album shows on one line; its value is kept as it is.
    ASSERT_TRUE(before.Album.contains('\n'));
    EXPECT_EQ(rows->item(2, 1)->text(), SingleLineDisplay(before.Album));
    EXPECT_TRUE(rows->item(2, 1)->text().startsWith(QString("one") + QChar(0x240A) + "two"));
    EXPECT_FALSE(edit->isVisible());

    auto clickValue = [&](int row) {
        rows->scrollToItem(rows->item(row, 1));
        QTest::mouseClick(
            rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->item(row, 1)).center());
    };
    // A click opens the edit over the value cell; Enter writes it, Escape does not.
    clickValue(0);
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), "Tone 1");
    EXPECT_EQ(edit->geometry(), rows->visualItemRect(rows->item(0, 1)));
    edit->selectAll();
    QTest::keyClicks(edit, "Edited: Title");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(rows->item(0, 1)->text(), "Edited: Title");
    clickValue(3);
    QTest::keyClicks(edit, "never");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_TRUE(editor->isVisible()); // Escape is not the editor's shortcut
    EXPECT_EQ(rows->item(3, 1)->text(), "");

    // Date takes digits only.
    clickValue(4);
    edit->selectAll();
    QTest::keyClicks(edit, "19x8-7.");
    EXPECT_EQ(edit->text(), "1987");
    // A very long artist, still being typed when Apply is pressed, is applied whole.
    clickValue(1);
    EXPECT_EQ(rows->item(4, 1)->text(), "1987"); // the date was written when the edit moved on
    const QString longArtist = QString(100000, QChar('a')) + "Z";
    edit->setText(longArtist);
    QTest::mouseClick(child<QPushButton>(editor, "ApplyBtn"), Qt::LeftButton);
    EXPECT_TRUE(editor->isVisible()); // Apply keeps the window open
    EXPECT_FALSE(edit->isVisible());
    EXPECT_LE(rows->item(1, 1)->text().size(), 4096); // shown cut, kept whole

    TTagInfo t = list->Entry(0).Tags;
    EXPECT_EQ(t.Title, "Edited: Title");
    EXPECT_EQ(t.FileTitle, "Edited Title");
    EXPECT_EQ(t.Date, "1987");
    EXPECT_EQ(t.Artist, longArtist);
    EXPECT_EQ(t.Album, before.Album);
    EXPECT_EQ(t.EntryKind, before.EntryKind);
    EXPECT_EQ(list->data(list->index(0, 7)).toString(), "Edited: Title"); // the "Title" column

    // Cancel after Apply keeps what was applied; the main window is usable again.
    clickValue(0);
    QTest::keyClicks(edit, " not kept");
    child<QPushButton>(editor, "CancelBtn")->click();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->EditedEntry(), -1);
    EXPECT_EQ(list->Entry(0).Tags.Title, "Edited: Title");

    // The list's context menu item opens it too; Save commits the typed value and closes.
    selectRow(*w, 1);
    child<QAction>(w.get(), "E4")->trigger();
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(rows->item(0, 1)->text(), "Tone 2");
    clickValue(17);
    QTest::keyClicks(edit, "Album Composer");
    child<QPushButton>(editor, "SaveBtn")->click();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(list->Entry(1).Tags.AlbumComposer, "Album Composer");
    EXPECT_EQ(list->Entry(1).Tags.Title, "Tone 2");

    // The job plans the edited values into the tag-info file of entry 0 only.
    const std::map<QString, QString> planned = runJobAndReadTagInfo(*w);
    ASSERT_EQ(planned.size(), 2u);
    const QString first = planned.at("0tag.txt");
    EXPECT_EQ(tagValue(first, "Title"), "Edited: Title");
    EXPECT_EQ(tagValue(first, "Date"), "1987");
    EXPECT_EQ(tagValue(first, "Artist"), longArtist);
    // Control characters of a value never reach the file as such: no value can add a key.
    EXPECT_EQ(tagValue(first, "Album"), "one two three");
    EXPECT_EQ(tagValue(planned.at("1tag.txt"), "Title"), "Tone 2");
    EXPECT_EQ(tagValue(planned.at("1tag.txt"), "Artist"), "Source Artist");

    // The output carries the edited title; the source is untouched.
    ASSERT_EQ(outputs(), QStringList({ "01 - Tone.wv", "02 - Tone.wv" }));
    QDirIterator it(m_out, { "01 - Tone.wv" }, QDir::Files, QDirIterator::Subdirectories);
    const QString output = it.next();
    const auto tags = testutil::run(testutil::binDir() + "/ondrel-cli", { "tags", output });
    EXPECT_TRUE(tags.out.contains("Edited: Title")) << tags.out.constData();
    const auto source
        = testutil::run(testutil::binDir() + "/ondrel-cli", { "tags", list->Entry(0).SourcePath });
    EXPECT_TRUE(source.out.contains("\"Tone 1\"")) << source.out.constData();
}

TEST_F(ToolWindowsTest, CustomTagsOverrideEveryEntryAndTheBoxesAreKept)
{
    auto w = open();
    ASSERT_TRUE(addAndWait(*w, makeSources(3)));

    child<QAction>(w.get(), "E2")->trigger();
    auto* form = child<QDialog>(w.get(), "TagForm");
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "Tag Editor");
    EXPECT_EQ(form->windowModality(), Qt::WindowModal);
    auto* use = child<QCheckBox>(form, "UseValuesBtn");
    EXPECT_EQ(use->text(), "Applying custom tags to all files in the list");
    EXPECT_FALSE(use->isChecked());
    // Unchecked: the value controls are off and keep their first values.
    const char* const edits[] = { "ArtistEdit", "AlbumEdit", "PerformerEdit", "GenreEdit", "DateEdit" };
    for (const char* name : edits)
        EXPECT_FALSE(child<QLineEdit>(form, name)->isEnabled()) << name;
    EXPECT_EQ(child<QLineEdit>(form, "ArtistEdit")->text(), " ");
    EXPECT_EQ(child<QLineEdit>(form, "DateEdit")->text(), "2014");

    use->click();
    for (const char* name : edits)
        EXPECT_TRUE(child<QLineEdit>(form, name)->isEnabled()) << name;
    child<QLineEdit>(form, "ArtistEdit")->setText("Custom Artist");
    child<QLineEdit>(form, "GenreEdit")->setText("Jazz");
    auto* date = child<QLineEdit>(form, "DateEdit");
    date->clear();
    QTest::keyClicks(date, "19a9-9");
    EXPECT_EQ(date->text(), "1999");
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(IniFile(settingsIniPath(data())).read().readInteger("settings", "customtag", -1), 1);

    // Every entry's planned tags take the custom values; titles stay each entry's own.
    const std::map<QString, QString> planned = runJobAndReadTagInfo(*w);
    ASSERT_EQ(planned.size(), 3u);
    int i = 0;
    for (const auto& [name, text] : planned) {
        EXPECT_EQ(tagValue(text, "Artist"), "Custom Artist") << name.toStdString();
        EXPECT_EQ(tagValue(text, "Genre"), "Jazz");
        EXPECT_EQ(tagValue(text, "Date"), "1999");
        EXPECT_EQ(tagValue(text, "Album"), " "); // the untouched single blank counts as a value
        EXPECT_EQ(tagValue(text, "Title"), QString("Tone %1").arg(++i));
    }
    EXPECT_EQ(outputs(), QStringList({ "01 - Tone.wv", "02 - Tone.wv", "03 - Tone.wv" }));

    // The merge tag window: its own box and the title and artwork controls.
    child<QAction>(w.get(), "E5")->trigger();
    auto* merge = child<QDialog>(w.get(), "MergeTagForm");
    ASSERT_TRUE(merge->isVisible());
    EXPECT_EQ(merge->windowTitle(), "Merge Tag Editor");
    auto* mergeUse = child<QCheckBox>(merge, "UseValuesBtn");
    EXPECT_EQ(mergeUse->text(), "Write these tags to merged file");
    EXPECT_FALSE(child<QLineEdit>(merge, "TitleEdit")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(merge, "ArtworkPathEdit")->isEnabled());
    mergeUse->click();
    EXPECT_TRUE(child<QLineEdit>(merge, "ArtworkPathEdit")->isEnabled());
    child<QPushButton>(merge, "CloseBtn")->click();
    EXPECT_FALSE(merge->isVisible());
    EXPECT_EQ(IniFile(settingsIniPath(data())).read().readInteger("settings", "mergetag", -1), 1);

    // After a restart both boxes are checked again; the values start over.
    w.reset();
    w = open();
    form = child<QDialog>(w.get(), "TagForm");
    EXPECT_TRUE(child<QCheckBox>(form, "UseValuesBtn")->isChecked());
    EXPECT_TRUE(child<QLineEdit>(form, "ArtistEdit")->isEnabled());
    EXPECT_EQ(child<QLineEdit>(form, "ArtistEdit")->text(), " ");
    EXPECT_TRUE(child<QCheckBox>(child<QDialog>(w.get(), "MergeTagForm"), "UseValuesBtn")->isChecked());
}

TEST_F(ToolWindowsTest, InfoWindowShowsARealFileAndExportsItsPages)
{
    auto w = open();
    const QStringList sources = makeSources(2);
    ASSERT_TRUE(addAndWait(*w, sources));
    selectRow(*w, 0);
    child<QToolButton>(w.get(), "InfoBtn")->click();
    auto* info = child<TInfoForm>(w.get(), "InfoForm");
    ASSERT_TRUE(info->isVisible());
    EXPECT_EQ(info->windowTitle(), "File Info [ESC to close]");
    EXPECT_EQ(info->windowModality(), Qt::NonModal);
    EXPECT_TRUE(w->isEnabled());

    auto* tree = child<QTreeWidget>(info, "InfoList");
    ASSERT_TRUE(testutil::waitUntil([&] { return !info->IsLoading(); }, 60000));
    ASSERT_GT(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "General");
    QStringList general;
    for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i)
        general << tree->topLevelItem(0)->child(i)->text(0);
    EXPECT_TRUE(general.contains("Format: FLAC")) << general.join(" | ").toStdString();
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Audio");
    EXPECT_TRUE(
        child<QPlainTextEdit>(info, "FFProbeList")->toPlainText().contains("\"codec_name\": \"flac\""));
    auto* tags = child<QTreeWidget>(info, "TagList");
    ASSERT_EQ(tags->topLevelItemCount(), 19);
    EXPECT_EQ(tags->topLevelItem(0)->text(1), "Tone 1");
    EXPECT_EQ(tags->topLevelItem(18)->text(0), "Artwork type");

    // Each page exports as UTF-8 text with a byte order mark.
    const QString report = m_dir.filePath("mediainfo.txt");
    ASSERT_TRUE(info->ExportPage(0, report));
    const QByteArray reportBytes = testutil::readFile(report);
    EXPECT_TRUE(reportBytes.startsWith("\xEF\xBB\xBFGeneral\n"));
    EXPECT_EQ(QString::fromUtf8(reportBytes.mid(3)).split('\n', Qt::SkipEmptyParts),
        QStringList(info->ReportLines()).filter(QRegularExpression(".")));
    ASSERT_TRUE(info->ExportPage(1, m_dir.filePath("ffprobe.txt")));
    EXPECT_TRUE(testutil::readFile(m_dir.filePath("ffprobe.txt")).contains("\"streams\""));
    ASSERT_TRUE(info->ExportPage(2, m_dir.filePath("tags.txt")));
    EXPECT_TRUE(
        testutil::readFile(m_dir.filePath("tags.txt")).startsWith("\xEF\xBB\xBFTitle: Tone 1\nArtist: "));

    // Escape closes and empties the window.
    QTest::keyClick(info, Qt::Key_Escape);
    EXPECT_FALSE(info->isVisible());
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(tags->topLevelItemCount(), 0);

    // A file that vanished since it was added: its stored tags, no reports, and a clear word.
    ASSERT_TRUE(QFile::remove(sources[1]));
    selectRow(*w, 1);
    child<QAction>(w.get(), "Info1")->trigger();
    ASSERT_TRUE(info->isVisible());
    EXPECT_FALSE(info->IsLoading());
    EXPECT_EQ(tags->topLevelItemCount(), 19);
    EXPECT_EQ(tags->topLevelItem(0)->text(1), "Tone 2");
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_TRUE(child<QPlainTextEdit>(info, "FFProbeList")->toPlainText().isEmpty());
    EXPECT_TRUE(child<QLabel>(info, "StatusLabel")->text().contains("does not exist"))
        << child<QLabel>(info, "StatusLabel")->text().toStdString();
    // With no report there is nothing to export, on every page.
    EXPECT_FALSE(info->ExportPage(2, m_dir.filePath("none.txt")));
    EXPECT_FALSE(QFile::exists(m_dir.filePath("none.txt")));
    child<QPushButton>(info, "CloseBtn")->click();
    EXPECT_FALSE(info->isVisible());
}

TEST_F(ToolWindowsTest, LogWindowPagesAndTheBundleOnTheDesktop)
{
    // The desktop folder comes from the user's folder settings; it does not exist yet.
    const QString config = m_dir.filePath("config");
    const QString desktop = m_dir.filePath("home/My Desktop");
    QDir().mkpath(config);
    ASSERT_TRUE(
        testutil::writeFile(config + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desktop.toUtf8() + "\"\n"));
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    struct Restore {
        QByteArray value;
        ~Restore() { value.isEmpty() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", value); }
    } restore { oldConfig };

    auto w = open();
    auto log = [&](const char* name, const QByteArray& text) {
        ASSERT_TRUE(testutil::writeFile(QDir(data()).filePath(name), text));
    };
    log("log_main.txt", "main line\n");
    log("log_encoder1.txt", "first encoder\n");
    log("log_encoder2.txt", "second encoder\n");
    log("log_encoder16.txt", "last encoder\n");
    log("log_cmd.txt", "a command\n");
    log("log_deleted.txt", "deleted\n");
    log("log_comp.txt", "compression\n");

    child<QToolButton>(w.get(), "LogsBtn")->click();
    auto* form = child<TLogForm>(w.get(), "LogForm");
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "Logs/Outputs");
    EXPECT_TRUE(w->isEnabled());
    auto* pages = child<QTabWidget>(form, "LogPages");
    QStringList captions;
    for (int i = 0; i < pages->count(); ++i)
        captions << pages->tabText(i);
    EXPECT_EQ(
        captions, QStringList({ "Main", "Encoders", "Deleted", "Command lines", "Compression", "Merge" }));
    EXPECT_EQ(child<QPlainTextEdit>(form, "OutputList")->toPlainText(), "main line\n");
    EXPECT_EQ(child<QPlainTextEdit>(form, "EncoderOutput")->toPlainText(), "first encoder\n");
    EXPECT_EQ(child<QPlainTextEdit>(form, "CommandLinesList")->toPlainText(), "a command\n");
    EXPECT_EQ(child<QPlainTextEdit>(form, "MergeLog")->toPlainText(), "");

    // The encoder list chooses the slot; Clear on it deletes that slot's log only.
    auto* encoders = child<QComboBox>(form, "EncodersList");
    ASSERT_EQ(encoders->count(), 16);
    EXPECT_EQ(encoders->itemText(2), "Encoder 3 output");
    pages->setCurrentIndex(1);
    encoders->setCurrentIndex(1);
    emit encoders->activated(1);
    EXPECT_EQ(child<QPlainTextEdit>(form, "EncoderOutput")->toPlainText(), "second encoder\n");
    child<QPushButton>(form, "ClearBtn")->click();
    EXPECT_EQ(child<QPlainTextEdit>(form, "EncoderOutput")->toPlainText(), "");
    EXPECT_FALSE(QFile::exists(QDir(data()).filePath("log_encoder2.txt")));
    EXPECT_TRUE(QFile::exists(QDir(data()).filePath("log_encoder1.txt")));

    // Reload shows what was written since; Save writes the page shown.
    log("log_cmd.txt", "a command\nanother command\n");
    child<QPushButton>(form, "ReLoadBtn")->click();
    EXPECT_EQ(child<QPlainTextEdit>(form, "CommandLinesList")->toPlainText(), "a command\nanother command\n");
    pages->setCurrentIndex(3);
    ASSERT_TRUE(form->SavePage(m_dir.filePath("cmd.txt")));
    EXPECT_EQ(testutil::readFile(m_dir.filePath("cmd.txt")),
        "\xEF\xBB\xBF"
        "a command\nanother command\n");

    // "Create log.zip" of the menu reads the files again and puts every log on the desktop.
    log("log_merge.txt", "merged\n");
    QTest::keyClick(form, Qt::Key_Escape); // the window need not be open
    EXPECT_FALSE(form->isVisible());
    child<QAction>(w.get(), "C2")->trigger();
    QMessageBox* box = guitest::waitForBox(w.get(), "BundleInfo");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Created logs.zip in desktop folder.");
    EXPECT_EQ(box->windowTitle(), "Info");
    box->button(QMessageBox::Ok)->click();
    const QString zip = desktop + "/logs.zip";
    const auto tested = testutil::run("unzip", { "-t", zip });
    EXPECT_EQ(tested.exitCode, 0) << tested.out.constData();
    for (const char* name :
        { "Ondrel.txt", "encoder1.txt", "encoder16.txt", "deleted.txt", "cmd.txt", "comp.txt", "merge.txt" })
        EXPECT_TRUE(tested.out.contains(QByteArray("testing: ") + name)) << name << "\n"
                                                                         << tested.out.constData();
    EXPECT_FALSE(tested.out.contains("encoder2.txt"));
    EXPECT_FALSE(tested.out.contains("settings"));
    EXPECT_EQ(testutil::run("unzip", { "-p", zip, "merge.txt" }).out, "merged\n");

    // A desktop that cannot be made: a clear message, nothing else written.
    QDir(desktop).removeRecursively();
    ASSERT_TRUE(testutil::writeFile(desktop, "in the way"));
    child<QAction>(w.get(), "C2")->trigger();
    box = guitest::waitForBox(w.get(), "BundleError");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().startsWith("logs.zip was not created.")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(desktop)) << box->text().toStdString();
    box->button(QMessageBox::Ok)->click();
    EXPECT_EQ(testutil::readFile(desktop), "in the way");

    // Clear All empties every page and deletes every log.
    child<QToolButton>(w.get(), "LogsBtn")->click();
    child<QPushButton>(form, "ClearAllBtn")->click();
    EXPECT_EQ(child<QPlainTextEdit>(form, "OutputList")->toPlainText(), "");
    for (const char* name :
        { "log_main.txt", "log_encoder1.txt", "log_encoder16.txt", "log_cmd.txt", "log_merge.txt" })
        EXPECT_FALSE(QFile::exists(QDir(data()).filePath(name))) << name;
    // Save does nothing while the "Main" page is empty.
    EXPECT_FALSE(form->SavePage(m_dir.filePath("empty.txt")));
    EXPECT_FALSE(QFile::exists(m_dir.filePath("empty.txt")));
}

TEST_F(ToolWindowsTest, AboutAndComponentsWindows)
{
    // A program folder of its own, with a components list that has lines to skip.
    const QString program = m_dir.filePath("program");
    QDir().mkpath(program);
    ASSERT_TRUE(testutil::writeFile(program + "/components.txt",
        "Qt (LGPL-3.0-only)|0.0.1\n\nthree|fields|here\nlame (LGPL-2.0-or-later)|0.1\n"));
    TAppEnvironment env = guitest::testEnvironment(data());
    env.ProgramFolder = program;
    env.Branding.Version = "1.2.3";
    env.Branding.Copyright = "The Ondrel developers";
    TMainForm w(env, &m_actions);
    w.show();

    child<QAction>(&w, "About1")->trigger();
    auto* about = child<QDialog>(&w, "AboutForm");
    ASSERT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), "About");
    EXPECT_EQ(child<QLabel>(&w, "LabelAppName")->text(), "Ondrel");
    EXPECT_EQ(child<QLabel>(&w, "LabelVersion")->text(), "Version 1.2.3");
    EXPECT_EQ(child<QLabel>(&w, "LabelCopyRight")->text(),
        QString::fromUtf8("Copyright © %1 The Ondrel developers").arg(QDate::currentDate().year()));
    QTest::keyClick(about, Qt::Key_Escape);
    EXPECT_FALSE(about->isVisible());

    child<QAction>(&w, "C1")->trigger();
    auto* components = child<QDialog>(&w, "ComponentsForm");
    ASSERT_TRUE(components->isVisible());
    EXPECT_EQ(components->windowTitle(), "Components");
    auto* list = child<QTreeWidget>(components, "ComponentsList");
    ASSERT_GE(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), "Component Name");
    EXPECT_EQ(list->headerItem()->text(1), "Version");
    // Qt tells its version at run time; the backends found here answer theirs a moment later.
    EXPECT_EQ(list->topLevelItem(0)->text(1), QString::fromLatin1(qVersion()));
    auto rowOf = [&](const QString& prefix) -> QTreeWidgetItem* {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0).startsWith(prefix))
                return list->topLevelItem(i);
        return nullptr;
    };
    EXPECT_FALSE(rowOf("three"));
    EXPECT_TRUE(testutil::waitUntil([&] { return rowOf("ffmpeg (") != nullptr; }, 60000));
    if (testutil::haveProgram("lame")) {
        ASSERT_TRUE(rowOf("lame ("));
        EXPECT_NE(rowOf("lame (")->text(1), "0.1");
    }
    child<QPushButton>(components, "CloseBtn")->click();
    EXPECT_FALSE(components->isVisible());
}

} // namespace
