// The "CD Ripper" page with a disc image made at test time, a CDDB server and a cover server on
// 127.0.0.1 and the real encoders: read the disc, look it up, edit a title, choose tracks, rip,
// and find the encoded files named and tagged with the looked-up and edited titles.
#include "core/inistore.h"
#include "core/settingsstore.h"
#include "directarsum.h"
#include "discimage.h"
#include "engine/job.h"
#include "engine/joboutcome.h"
#include "engine/progresslist.h"
#include "guitestutil.h"
#include "httpresponder.h"
#include "mainform.h"
#include "ripform.h"
#include "testutil.h"

#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using testutil::HttpResponder;

namespace {

// Drives the rip page of the main window against local HTTP responders that stand in for the CDDB,
// MusicBrainz, cover and AccurateRip servers, using a disc image the fixture builds in a temporary
// folder. Each test writes the settings with open(), which builds and shows the window, then reads
// the disc with readDisc() and checks the track list before acting through named child widgets.
// Rips are observed through the job's finished signal, and the outputs are checked with metaflac,
// ffmpeg and ffprobe. kKey is the fixed value written as the cover service key.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// Builds a 200-style responder answer from a body and content type; callers change Status or Close
// afterwards when they need another outcome.
HttpResponder::Response text(const QByteArray& body, const QByteArray& type = "text/plain; charset=UTF-8")
{
    HttpResponder::Response r;
    r.Body = body;
    r.ContentType = type;
    return r;
}

// Encodes a 300x300 solid image as JPEG in memory; the same bytes are served as the cover and
// later compared with the picture embedded in the FLAC file.
QByteArray jpeg()
{
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

QMap<QString, QString> flacTags(const QString& path)
{
    QMap<QString, QString> tags;
    // metaflac prints one NAME=value line per Vorbis comment; keys are upper-cased so lookups do
    // not depend on the encoder's case.
    const auto r = testutil::run("metaflac", { "--export-tags-to=-", path });
    for (const QString& line : QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf('=');
        // Lines with no '=' or with an empty name are skipped; a repeated name keeps its last
        // value, since QMap::insert replaces.
        if (eq > 0)
            tags.insert(line.left(eq).toUpper(), line.mid(eq + 1));
    }
    return tags;
}

QByteArray pcm(const QString& path)
{
    // Decodes the first audio stream to raw signed 16-bit little-endian samples on stdout, so it
    // can be compared byte for byte with the disc's track data.
    return testutil::run(
        "ffmpeg", { "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-" })
        .out;
}

template <class T> T* child(QWidget* w, const char* name)
{
    // Looks the widget up by object name; a missing one records a non-fatal failure naming it and
    // yields null.
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(c) << name;
    return c;
}

class RipPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rip and the checks run these external tools, so the whole test is skipped when any
        // is absent.
        for (const char* p : { "sox", "ffmpeg", "flac", "metaflac" })
            if (!testutil::haveProgram(p))
                GTEST_SKIP() << p << " is not installed";
        ASSERT_TRUE(m_dir.isValid());
        // The disc image and its cue sheet are written into the temporary folder before each test.
        ASSERT_TRUE(m_disc.make(m_dir.path()));
    }

    /// The window with its settings: FLAC, two processes, the servers given, the rip page shown.
    std::unique_ptr<TMainForm> open(const QString& cddb, const QString& covers, const QString& out,
        const std::function<void(IniDocument&)>& more = {})
    {
        // Settings live under the temporary folder's data directory and are written before the
        // window is built, so they are in place when it starts.
        const QString data = m_dir.filePath("data");
        EXPECT_EQ(IniFile(settingsIniPath(data)).update([&](IniDocument& ini) {
            ini.writeString("Settings", "OutDir", out);
            ini.writeInteger("Settings", "Codec", 13);
            ini.writeInteger("Settings", "Process", 1);
            ini.writeInteger("Settings", "playwav", 0);
            ini.writeInteger("Settings", "Update", 0);
            ini.writeString("Settings", "Temp", m_dir.filePath("tmp"));
            ini.writeString("Settings", "cdserver", cddb);
            ini.writeString("Settings", "cdemail", "tester@example.org");
            // Cover lookup is turned on only when a cover server is given.
            ini.writeInteger("Settings", "cdcover", covers.isEmpty() ? 0 : 1);
            ini.writeString("Settings", "lastfmserver", covers);
            ini.writeString("Settings", "lastfmkey", kKey);
            ini.writeInteger("seetings", "modesliderindex", 1);
            // Lets a test add or override settings in the same update.
            if (more)
                more(ini);
        }),
            IniFileError::None);
        auto w = std::make_unique<TMainForm>(guitest::testEnvironment(data), &m_actions);
        w->show();
        // Waits up to five seconds for the profile list to fill before switching to the rip tab.
        guitest::waitFor([&] { return w->findChild<QComboBox*>("ProfilesList")->count() > 0; }, 5000);
        child<QTabWidget>(w.get(), "FunctionPages")->setCurrentWidget(w->RipForm());
        return w;
    }

    /// Opens the disc image on the page and waits until it is read.
    static QTreeWidget* readDisc(TMainForm& w, const QString& cue)
    {
        // Reading runs in the background; the wait allows up to a minute and only records a
        // failure on timeout, so the track list is still returned.
        w.RipForm()->OpenDiscImage(cue);
        EXPECT_TRUE(guitest::waitFor([&] { return !w.RipForm()->IsReading(); }, 60000));
        return child<QTreeWidget>(w.RipForm(), "TracksList");
    }

    // Holds the disc image, the data and temp folders and every output folder; all are removed
    // with the fixture.
    QTemporaryDir m_dir;
    testutil::TestDisc m_disc;
    guitest::RecordingActions m_actions;
};

} // namespace

TEST_F(RipPageTest, ReadsLooksUpEditsRipsAndEncodes)
{
    HttpResponder cddb([](const HttpResponder::Request& r) {
        // A CDDB query carries the disc id, the track count, each track's start frame and the disc
        // length in seconds, so this only matches the values the test disc yields.
        if (r.query("cmd").startsWith("cddb query 07000502 2 150 375 7"))
            return text(testutil::TestDisc::queryAnswer());
        if (r.query("cmd") == "cddb read rock 07000502")
            return text(testutil::TestDisc::record());
        return text("500 Unexpected\r\n");
    });
    const QByteArray cover = jpeg();
    QString coverBase;
    HttpResponder covers([&](const HttpResponder::Request& r) {
        // The album lookup answers with XML whose image URL points back at this same responder.
        if (r.Url.path() == "/2.0/" && r.query("artist") == "The Band" && r.query("album") == "The Record")
            return text("<lfm status=\"ok\">\n<album>\n<image size=\"extralarge\">" + coverBase.toUtf8()
                    + "/art/cover.jpg</image>\n</album>\n</lfm>\n",
                "text/xml; charset=utf-8");
        if (r.Url.path() == "/art/cover.jpg")
            return text(cover, "image/jpeg");
        return text("");
    });
    // The responder's address is known only once it exists, so the lambda reads coverBase by
    // reference and it is filled in here.
    coverBase = covers.base();

    // The titles in file names lose ':' and '?' (compare "Opening: Part 1?" in the tags), while
    // the tags keep them.
    const QString first = "01 - The Band - The Record - Opening Part 1.flac";
    const QString second = "02 - Guest - The Record - Closing Again.flac";
    struct Case {
        const char* name;
        int uncheckRow; ///< the row left unchecked, or -1
        QStringList outputs;
    };
    const Case cases[] = {
        { "every track", -1, { first, second } },
        { "first track unchecked", 0, { second } },
    };
    // Each case builds a fresh window and its own output folder: uncheckRow -1 gives "out-0", row
    // 0 gives "out-1".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = m_dir.filePath(QString("out-%1").arg(c.uncheckRow + 1));
        auto w = open(cddb.base(), covers.base(), out);
        TRipForm* page = w->RipForm();
        QTreeWidget* tracks = readDisc(*w, m_disc.Cue);
        ASSERT_EQ(tracks->topLevelItemCount(), 2);
        EXPECT_EQ(tracks->topLevelItem(0)->text(1), "Opening: Part 1?");
        EXPECT_EQ(tracks->topLevelItem(1)->text(3), "Guest");
        EXPECT_EQ(tracks->topLevelItem(1)->text(2), "The Record");
        // The message label stays hidden when the lookup succeeded.
        EXPECT_FALSE(child<QLabel>(page, "CDMessageLabel")->isVisible());
        // The downloaded cover is shown and will be embedded.
        const QString coverFile = page->DiscFolder() + "/cdcover.jpg";
        // The cover is stored in the disc's working folder, and the label's tooltip names that
        // file.
        EXPECT_EQ(child<QLabel>(page, "CoverImg")->toolTip(), coverFile);

        // A new title for the second track: the clicked row only.
        tracks->setCurrentItem(tracks->topLevelItem(1));
        auto* title = child<QLineEdit>(page, "TitleEdit");
        ASSERT_TRUE(title->isEnabled());
        EXPECT_EQ(title->text(), "Closing");
        title->selectAll();
        QTest::keyClicks(title, "Closing Again");
        // Typing in the title field changes only the current row; the next line checks the other
        // row is untouched.
        EXPECT_EQ(tracks->topLevelItem(1)->text(1), "Closing Again");
        EXPECT_EQ(tracks->topLevelItem(0)->text(1), "Opening: Part 1?");
        if (c.uncheckRow >= 0)
            tracks->topLevelItem(c.uncheckRow)->setCheckState(0, Qt::Unchecked);

        bool finished = false;
        JobResult result;
        // The slot copies the result and sets a flag that the wait below polls.
        QObject::connect(w->Job(), &TJob::finished, [&](const JobResult& r) {
            result = r;
            finished = true;
        });
        bool progressShown = false;
        QObject::connect(page, &TRipForm::rippingChanged, [&](bool ripping) {
            // Records whether the progress panel was visible at any moment the page reported
            // ripping as started.
            progressShown
                = progressShown || (ripping && child<QWidget>(page, "ProgressStatePanel")->isVisible());
        });
        child<QToolButton>(page, "RipBtn")->click();
        // Ripping and encoding may take up to five minutes.
        ASSERT_TRUE(guitest::waitFor([&] { return finished; }, 300000));
        EXPECT_TRUE(progressShown);
        EXPECT_TRUE(result.outputsOk);
        // One converted file per checked track.
        EXPECT_EQ(result.count(FileStatus::Converted), c.outputs.size());

        // The listing is sorted by name and must equal the expected names exactly, so an unchecked
        // track leaves no file.
        EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), c.outputs);
        if (c.uncheckRow < 0) {
            // The encoded audio must decode to exactly the samples of the disc's first track.
            EXPECT_TRUE(pcm(out + "/" + first) == m_disc.Track1);
            const auto tags = flacTags(out + "/" + first);
            EXPECT_EQ(tags.value("TITLE"), "Opening: Part 1?");
            EXPECT_EQ(tags.value("ARTIST"), "The Band");
            EXPECT_EQ(tags.value("DATE"), "2020");
            EXPECT_EQ(tags.value("TRACKNUMBER"), "1");
        }
        const QString edited = out + "/" + second;
        EXPECT_TRUE(pcm(edited) == m_disc.Track2);
        const auto tags = flacTags(edited);
        EXPECT_EQ(tags.value("TITLE"), "Closing Again");
        EXPECT_EQ(tags.value("ARTIST"), "Guest");
        EXPECT_EQ(tags.value("ALBUM"), "The Record");
        EXPECT_EQ(tags.value("GENRE"), "Test");
        const QString exported = m_dir.filePath("picture.jpg");
        // An earlier case leaves its exported picture behind, so it is removed first; otherwise a
        // failed export would still compare equal.
        QFile::remove(exported);
        testutil::run("metaflac", { "--export-picture-to=" + exported, edited });
        EXPECT_TRUE(testutil::readFile(exported) == cover);

        // The WAVs are gone once encoded; the page shows its tracks again.
        EXPECT_TRUE(QDir(page->DiscFolder()).entryList({ "*.wav" }, QDir::Files).isEmpty());
        // Page 0 of the stack is the track list, shown again once the rip ends.
        EXPECT_EQ(child<QStackedWidget>(page, "CDRipperStack")->currentIndex(), 0);
        EXPECT_EQ(w->windowTitle(), w->Environment().Title);
        const QString folder = page->DiscFolder();
        // Destroying the window must delete the disc's working folder.
        w.reset();
        EXPECT_FALSE(QDir(folder).exists());
    }
}

TEST_F(RipPageTest, FailedLookupsKeepDefaultTitlesWithAMessage)
{
    HttpResponder::Response closed;
    // This answer closes the connection without sending a reply.
    closed.Close = true;
    struct Row {
        const char* name;
        HttpResponder::Response answer;
        const char* message;
    };
    // Each row pairs an answer with text the message must contain; the garbage row's text is the
    // common ending, so it only checks that.
    const Row rows[] = {
        { "garbage", text("\x01\x02 this is no CDDB answer\r\n<html>"), "default titles" },
        { "no match", text("202 No match for disc ID 07000502.\r\n"),
            "No CDDB match for disc 07000502 (202)" },
        { "closed", closed, "could not be asked" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HttpResponder cddb([&](const HttpResponder::Request&) { return row.answer; });
        auto w = open(cddb.base(), QString(), m_dir.filePath("out"));
        QTreeWidget* tracks = readDisc(*w, m_disc.Cue);
        ASSERT_EQ(tracks->topLevelItemCount(), 2);
        for (int r = 0; r < 2; ++r) {
            // With no usable lookup every row keeps the default title and stays checked, and
            // ripping stays possible.
            EXPECT_EQ(tracks->topLevelItem(r)->text(1), "Unkown");
            EXPECT_EQ(tracks->topLevelItem(r)->checkState(0), Qt::Checked);
        }
        auto* message = child<QLabel>(w->RipForm(), "CDMessageLabel");
        EXPECT_TRUE(message->isVisible());
        EXPECT_TRUE(message->text().contains(row.message)) << message->text().toStdString();
        EXPECT_TRUE(message->text().contains("default titles")) << message->text().toStdString();
        EXPECT_TRUE(child<QToolButton>(w->RipForm(), "RipBtn")->isEnabled());
    }
}

TEST_F(RipPageTest, EditsReachTheSelectedRowsAndNothingCheckedRipsNothing)
{
    HttpResponder cddb([](const HttpResponder::Request& r) {
        // Any query gets the match list and every other command gets the record, so the lookup
        // succeeds whatever category is asked.
        if (r.query("cmd").startsWith("cddb query"))
            return text(testutil::TestDisc::queryAnswer());
        return text(testutil::TestDisc::record());
    });
    auto w = open(cddb.base(), QString(), m_dir.filePath("out"));
    TRipForm* page = w->RipForm();
    QTreeWidget* tracks = readDisc(*w, m_disc.Cue);
    ASSERT_EQ(tracks->topLevelItemCount(), 2);

    // Both rows selected, the first clicked: the album goes to both, the title to the first only.
    tracks->setCurrentItem(tracks->topLevelItem(0));
    // The clicked row stays current while both rows become selected.
    tracks->selectAll();
    auto* album = child<QLineEdit>(page, "AlbumEdit");
    album->selectAll();
    // Album edits go to every selected row; the title edit below goes only to the current one.
    QTest::keyClicks(album, "Other Album");
    auto* title = child<QLineEdit>(page, "TitleEdit");
    title->selectAll();
    QTest::keyClicks(title, "First");
    EXPECT_EQ(page->Tracks()[0].TagInfo.Album, "Other Album");
    EXPECT_EQ(page->Tracks()[1].TagInfo.Album, "Other Album");
    EXPECT_EQ(tracks->topLevelItem(1)->text(2), "Other Album");
    EXPECT_EQ(page->Tracks()[0].TagInfo.Title, "First");
    EXPECT_EQ(page->Tracks()[1].TagInfo.Title, "Closing");
    // Clicking the other row shows its own values and changes nothing.
    tracks->setCurrentItem(tracks->topLevelItem(1));
    // Changing the current row loads that row's values into the fields without writing them to any
    // track.
    EXPECT_EQ(title->text(), "Closing");
    EXPECT_EQ(page->Tracks()[0].TagInfo.Title, "First");

    // No track checked: Rip does nothing visible.
    for (int r = 0; r < 2; ++r)
        tracks->topLevelItem(r)->setCheckState(0, Qt::Unchecked);
    bool started = false;
    // Set only if the page ever reports ripping as started.
    QObject::connect(page, &TRipForm::rippingChanged, [&](bool ripping) { started = started || ripping; });
    child<QToolButton>(page, "RipBtn")->click();
    EXPECT_FALSE(started);
    EXPECT_FALSE(page->IsRipping());
    EXPECT_EQ(child<QStackedWidget>(page, "CDRipperStack")->currentIndex(), 0);
    // No message box may appear within 300 milliseconds either.
    EXPECT_EQ(guitest::waitForBox(page, {}, 300), nullptr);
    EXPECT_FALSE(w->Job()->IsBusy());
}

TEST_F(RipPageTest, SeveralMusicBrainzReleasesAreOfferedToChooseFrom)
{
    // The disc id of the test disc, computed with Python's hashlib from its frames.
    const QString discId = "6qQ_WdlY8fkTLk6FeHdrGLat2.4-";
    // Two releases carry the disc id; the second has it on its second of two media, which is why
    // the chooser labels it "(disc 2/2)".
    const QByteArray answer = QStringLiteral(R"({"releases":[
      {"id":"11111111-1111-4111-8111-111111111111","title":"Single","artist-credit":[{"name":"Solo"}],
       "media":[{"discs":[{"id":"%1"}],"tracks":[{"title":"A"},{"title":"B"}]}]},
      {"id":"22222222-2222-4222-8222-222222222222","title":"The Set","artist-credit":[{"name":"Various"}],
       "media":[{"discs":[]},{"discs":[{"id":"%1"}],"tracks":[{"title":"Second One"},{"title":"Second Two"}]}]}]})")
                                  .arg(discId)
                                  .toUtf8();
    HttpResponder mb([&](const HttpResponder::Request& r) {
        // Only a lookup path ending in the disc id gets the releases; any other request gets an
        // empty object.
        return r.Url.path().endsWith(discId) ? text(answer, "application/json")
                                             : text("{}", "application/json");
    });
    const struct {
        const char* name;
        bool accept;
        const char* title;
        const char* albumArtist;
    } cases[] = { { "second chosen", true, "Second One", "Various" }, { "cancelled", false, "A", "Solo" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No CDDB server is given; the metadata source setting switches the lookup to the
        // MusicBrainz responder.
        auto w = open(QString(), QString(), m_dir.filePath("out"), [&](IniDocument& ini) {
            ini.writeInteger("Settings", "cdmetasource", 1);
            ini.writeString("Settings", "mbserver", mb.base());
        });
        w->RipForm()->OpenDiscImage(m_disc.Cue);
        QDialog* chooser = nullptr;
        ASSERT_TRUE(guitest::waitFor(
            [&] { return (chooser = w->RipForm()->findChild<QDialog*>("ReleaseChooser")) != nullptr; },
            60000));
        auto* list = child<QListWidget>(chooser, "ReleaseList");
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(1)->text(), "Various - The Set (disc 2/2)");
        // The page keeps reporting that it is reading while the chooser waits for an answer.
        EXPECT_TRUE(w->RipForm()->IsReading());
        if (c.accept) {
            list->setCurrentRow(1);
            chooser->accept();
        } else {
            chooser->reject();
        }
        ASSERT_TRUE(guitest::waitFor([&] { return !w->RipForm()->IsReading(); }, 60000));
        auto* tracks = child<QTreeWidget>(w->RipForm(), "TracksList");
        ASSERT_EQ(tracks->topLevelItemCount(), 2);
        EXPECT_EQ(tracks->topLevelItem(0)->text(1), c.title);
        EXPECT_EQ(w->RipForm()->Tracks().value(0).TagInfo.AlbumArtist, c.albumArtist);
    }
}

TEST_F(RipPageTest, VerifiesRippedTracksWithAccurateRip)
{
    // The database file of the disc: track 1 as ripped (v2), track 2 as nobody rips it.
    QByteArray file(13 + 2 * 9, '\0');
    file[0] = 2;
    // The two disc ids here must match the ones in the URL path below.
    qToLittleEndian<quint32>(0x258, file.data() + 1);
    qToLittleEndian<quint32>(0x628, file.data() + 5);
    qToLittleEndian<quint32>(0x07000502, file.data() + 9);
    // Track 1 gets confidence 4 and the v2 sum of its real samples, so it verifies.
    file[13] = 4;
    qToLittleEndian<quint32>(testutil::directArSums(m_disc.Track1, true, false).V2, file.data() + 14);
    file[22] = 7;
    // Track 2's sum is not its real one, so it must show as a mismatch.
    qToLittleEndian<quint32>(0x0badf00d, file.data() + 23);
    HttpResponder cddb([](const HttpResponder::Request&) { return text("202 No match\r\n"); });
    const struct {
        const char* name;
        int status;
        QStringList texts;
    } rows[] = {
        { "recorded answer", 200, { "Accurately ripped (confidence 4)", "Mismatch" } },
        { "server busy", 503, { "Not verified", "Not verified" } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HttpResponder ar([&](const HttpResponder::Request& r) {
            HttpResponder::Response a = text(file, "application/octet-stream");
            // The three directories are the last three hex digits of the first disc id, reversed
            // (0x258 gives 8/5/2); any other path gets 404.
            a.Status = r.Url.path() == "/accuraterip/8/5/2/dBAR-002-00000258-00000628-07000502.bin"
                ? row.status
                : 404;
            return a;
        });
        const QString out = m_dir.filePath(QStringLiteral("out-") + row.name);
        auto w = open(cddb.base(), QString(), out, [&](IniDocument& ini) {
            ini.writeInteger("Settings", "accuraterip", 1);
            ini.writeString("Settings", "arserver", ar.base());
        });
        QTreeWidget* tracks = readDisc(*w, m_disc.Cue);
        ASSERT_EQ(tracks->topLevelItemCount(), 2);
        // Column 5 of the track list holds the verification result once AccurateRip is turned on.
        EXPECT_EQ(tracks->headerItem()->text(5), "AccurateRip");
        bool finished = false;
        JobResult result;
        QObject::connect(w->Job(), &TJob::finished, [&](const JobResult& r) {
            result = r;
            finished = true;
        });
        child<QToolButton>(w->RipForm(), "RipBtn")->click();
        ASSERT_TRUE(guitest::waitFor([&] { return finished; }, 300000));
        // Whatever the database says, both tracks are encoded.
        EXPECT_TRUE(result.outputsOk);
        EXPECT_EQ(result.count(FileStatus::Converted), 2);
        // The verdict arrives after the job finishes, so the test waits for the last row's cell to
        // fill.
        ASSERT_TRUE(guitest::waitFor([&] { return !tracks->topLevelItem(1)->text(5).isEmpty(); }, 30000));
        EXPECT_EQ(
            (QStringList { tracks->topLevelItem(0)->text(5), tracks->topLevelItem(1)->text(5) }), row.texts);
        // The database file is fetched once per rip, not once per track.
        EXPECT_EQ(ar.requests().size(), 1);
    }
}

// With the built-in ReplayGain scanner the rip's job measures every ripped track in its slot and
// passes the disc as one album at the end: the progress list shows each step, and the Opus
// outputs (whose encoder has no gain program) carry their gains.
TEST_F(RipPageTest, BuiltInScannerMeasuresTheRippedTracks)
{
    // Opus output and reading its tags need these two more programs.
    if (!testutil::haveProgram("opusenc") || !testutil::haveProgram("ffprobe"))
        GTEST_SKIP() << "opusenc or ffprobe is not installed";
    HttpResponder cddb([](const HttpResponder::Request& r) {
        if (r.query("cmd").startsWith("cddb query 07000502"))
            return text(testutil::TestDisc::queryAnswer());
        if (r.query("cmd") == "cddb read rock 07000502")
            return text(testutil::TestDisc::record());
        return text("500 Unexpected\r\n");
    });
    const QString out = m_dir.filePath("out");
    auto w = open(cddb.base(), QString(), out, [](IniDocument& ini) {
        ini.writeInteger("Settings", "Codec", 9); // Opus
        // ReplayGain on with the built-in scanner, as the comment above says.
        ini.writeInteger("Settings", "RG", 1);
        ini.writeInteger("Settings", "rgscan", 1);
    });
    QTreeWidget* tracks = readDisc(*w, m_disc.Cue);
    ASSERT_EQ(tracks->topLevelItemCount(), 2);
    bool finished = false;
    JobResult result;
    QObject::connect(w->Job(), &TJob::finished, [&](const JobResult& r) {
        result = r;
        finished = true;
    });
    child<QToolButton>(w->RipForm(), "RipBtn")->click();
    ASSERT_TRUE(guitest::waitFor([&] { return finished; }, 300000));
    EXPECT_TRUE(result.outputsOk);
    EXPECT_EQ(result.count(FileStatus::Converted), 2);

    QStringList measured;
    const ProgressListModel* rows = w->Job()->ProgressList();
    for (int r = 0; r < rows->count(); ++r) {
        // No progress row may end in error.
        EXPECT_NE(rows->row(r).stateImage, ProgressListModel::ImageError)
            << rows->row(r).status.toStdString();
        // Each measured track and the album pass leave a row with this status; their captions keep
        // the unaltered titles.
        if (rows->row(r).status == "Done replaygain")
            measured << rows->row(r).caption;
    }
    measured.sort(); // the two slots measure side by side; the album pass comes last
    EXPECT_EQ(measured,
        (QStringList { "01 - The Band - The Record - Opening: Part 1?", "02 - Guest - The Record - Closing",
            "Album ReplayGain: The Record (The Band)" }))
        << measured.join(" | ").toStdString();

    const auto first = testutil::probeTags(out + "/01 - The Band - The Record - Opening Part 1.opus");
    const auto second = testutil::probeTags(out + "/02 - Guest - The Record - Closing.opus");
    EXPECT_EQ(first.value("title"), "Opening: Part 1?");
    // Each file has its own track gain, and the two must differ in this order.
    EXPECT_LT(first.value("r128_track_gain").toInt(), second.value("r128_track_gain").toInt());
    EXPECT_FALSE(first.value("r128_album_gain").isEmpty());
    // Both files carry the same album gain, written by the single album pass.
    EXPECT_EQ(first.value("r128_album_gain"), second.value("r128_album_gain"));
}
