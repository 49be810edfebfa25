// The update check against a web server on 127.0.0.1: newer, equal, older and garbage release
// numbers, failed answers, redirects, slow and endless answers, huge bodies, and the what's-new
// list. Only the two text files are ever asked for, and every answer that is not taken leaves a
// line in the main log.
#include "engine/logs.h"
#include "engine/updatecheck.h"
#include "httpresponder.h"
#include "testutil.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using testutil::HttpResponder;
using Response = HttpResponder::Response;

// A response with only a body; status, headers and the other fields keep Response's defaults.
Response text(const QByteArray& body)
{
    Response r;
    r.Body = body;
    return r;
}

// The body is the reason as an HTML heading: 404 with "Not Found" gives "<h1>Not Found</h1>".
Response status(int code, const QByteArray& reason)
{
    Response r;
    r.Status = code;
    r.Reason = reason;
    r.Body = "<h1>" + reason + "</h1>";
    return r;
}

// A 302 carrying only a Location header, with no body.
Response redirect(const QByteArray& location)
{
    Response r;
    r.Status = 302;
    r.Reason = "Found";
    r.Headers = { { "Location", location } };
    return r;
}

/// What a server may answer for "/<case>/version.txt" and "/<case>/whatsnew.txt".
Response answer(const HttpResponder::Request& request)
{
    const QString path = request.Url.path();
    // The case name is the first path segment: "/moved/version.txt" gives "moved".
    const QString name = path.section('/', 1, 1);
    const bool whatsNew = path.endsWith("/whatsnew.txt");
    if (name == "newer")
        return text(whatsNew ? "New: a trimmer\r\nFixed: the player\r\n" : "2\n");
    if (name == "equal")
        return text("1");
    if (name == "older")
        return text("0\r\n");
    if (name == "spaced")
        return text(" 3 \n");
    if (name == "garbage")
        return text(whatsNew ? "" : "<html><body>Version: two</body></html>");
    if (name == "binary")
        return text(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    if (name == "twolines")
        return text("2\n\n");
    if (name == "empty")
        return text("");
    if (name == "missing")
        return status(404, "Not Found");
    // Points to the same file name under /newer/: "/moved/version.txt" redirects to
    // "/newer/version.txt", which answers "2".
    if (name == "moved")
        return redirect("/newer/" + path.section('/', 2).toUtf8());
    if (name == "moved-away")
        return redirect("file:///etc/passwd");
    // Redirects to its own path, so a client following redirects never reaches an answer.
    if (name == "loop")
        return redirect(path.toUtf8());
    // 50 MB of '9' digits for the version file and 2 MB for the what's-new list, both far above
    // the limits the checks expect.
    if (name == "huge")
        return text(whatsNew ? QByteArray(2 * 1024 * 1024, 'x') : QByteArray(50 * 1024 * 1024, '9'));
    if (name == "huge-unsized") {
        // Sent without a length, so the size limit can only be enforced while the body is being
        // read.
        Response r = text(QByteArray(50 * 1024 * 1024, '9'));
        r.NoLength = true;
        return r;
    }
    if (name == "slow") {
        // Slow, but within the time limit.
        QThread::msleep(400);
        return text("2");
    }
    // Any name not handled above gets a 500, except "hang", which never answers, and "hangup",
    // which closes the connection.
    Response r;
    if (name == "hang")
        r.Hang = true;
    else if (name == "hangup")
        r.Close = true;
    else
        r = status(500, "Unexpected");
    return r;
}

class UpdateCheckHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Logs go to a fresh temporary folder, so mainLog holds only this test's lines; TearDown
        // resets the log folder afterwards.
        ASSERT_TRUE(m_logs.isValid());
        SetLogFolder(m_logs.path());
    }
    void TearDown() override { SetLogFolder({}); }

    // The case folder under the server's base address, with a trailing slash so the checker can
    // append the file name.
    QString base(const QString& name) const { return m_server.base() + "/" + name + "/"; }
    QString mainLog() const { return QString::fromUtf8(testutil::readFile(m_logs.path() + "/log_main.txt")); }

    // Declared first, so the server is built before the checker and destroyed after it.
    HttpResponder m_server { answer };
    QTemporaryDir m_logs;
    TUpdateCheck m_check;
};

} // namespace

TEST_F(UpdateCheckHttp, VersionFileAnswers)
{
    const struct {
        const char* name;
        VersionReading how;
        // Cases with -1 must end in versionIgnored, never versionRead.
        qint64 release; ///< -1: the answer is ignored
        const char* reason; ///< a piece of the ignored answer's log line
    } cases[] = {
        { "newer", VersionReading::DigitsOnly, 2, "" },
        { "equal", VersionReading::DigitsOnly, 1, "" },
        { "older", VersionReading::DigitsOnly, 0, "" },
        { "newer", VersionReading::WholeNumber, 2, "" },
        { "spaced", VersionReading::WholeNumber, 3, "" },
        { "spaced", VersionReading::DigitsOnly, -1, "does not hold a release number: \" 3 \"" },
        { "garbage", VersionReading::DigitsOnly, -1, "does not hold a release number: \"<html>" },
        { "garbage", VersionReading::WholeNumber, -1, "does not hold a release number" },
        { "binary", VersionReading::WholeNumber, -1, "does not hold exactly one line" },
        { "twolines", VersionReading::DigitsOnly, -1, "does not hold exactly one line" },
        { "empty", VersionReading::DigitsOnly, -1, "the version file is empty" },
        { "missing", VersionReading::DigitsOnly, -1, "HTTP 404" },
        { "moved", VersionReading::DigitsOnly, 2, "" },
        { "moved-away", VersionReading::DigitsOnly, -1, "not http or https" },
        { "loop", VersionReading::DigitsOnly, -1, "Too many redirects" },
        { "huge", VersionReading::DigitsOnly, -1, "larger than 1024 bytes" },
        { "huge-unsized", VersionReading::DigitsOnly, -1, "larger than 1024 bytes" },
        { "slow", VersionReading::DigitsOnly, 2, "" },
        { "hang", VersionReading::DigitsOnly, -1, "No complete answer" },
        { "hangup", VersionReading::DigitsOnly, -1, "no version file" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy read(&m_check, &TUpdateCheck::versionRead);
        QSignalSpy ignored(&m_check, &TUpdateCheck::versionIgnored);
        // Only the log text added by this case is compared.
        const qsizetype logBefore = mainLog().size();
        // Short for the server that never answers; the 50 MB answers keep the test server busy.
        m_check.SetTimeoutMs(qstrcmp(c.name, "hang") == 0 ? 1500 : 10000);
        // CheckVersion returns true when the request starts; the checker stays busy until it sends
        // one of its two signals.
        ASSERT_TRUE(m_check.CheckVersion(base(c.name), c.how));
        EXPECT_TRUE(m_check.IsBusy());
        ASSERT_TRUE(testutil::waitUntil([&] { return read.count() + ignored.count() > 0; }, 15000));
        EXPECT_FALSE(m_check.IsBusy());
        const QString logged = mainLog().mid(logBefore);
        if (c.release >= 0) {
            // On failure, the message shows the reason the answer was ignored.
            ASSERT_EQ(read.count(), 1) << ignored.value(0).value(0).toString().toStdString();
            EXPECT_EQ(read.first().at(0).toLongLong(), c.release);
            EXPECT_TRUE(ignored.isEmpty());
            EXPECT_TRUE(logged.isEmpty()) << logged.toStdString();
        } else {
            ASSERT_EQ(ignored.count(), 1);
            EXPECT_TRUE(read.isEmpty());
            const QString reason = ignored.first().at(0).toString();
            EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reason))) << reason.toStdString();
            // Each ignored answer must leave its reason in the main log, prefixed with "Update
            // check: ".
            EXPECT_TRUE(logged.contains("Update check: " + reason)) << logged.toStdString();
            // The address is not logged.
            EXPECT_FALSE(logged.contains("127.0.0.1:")) << logged.toStdString();
        }
    }
    // Nothing but version files was asked for.
    for (const HttpResponder::Request& r : m_server.requests())
        EXPECT_TRUE(r.Url.path().endsWith("/version.txt")) << r.Target.toStdString();
}

TEST_F(UpdateCheckHttp, WhatsNewList)
{
    QSignalSpy lists(&m_check, &TUpdateCheck::whatsNewRead);
    const struct {
        const char* name;
        QStringList lines;
        const char* error;
    } cases[] = {
        { "newer", { "New: a trimmer", "Fixed: the player" }, "" },
        { "garbage", {}, "empty" },
        { "huge", {}, "larger than 1048576 bytes" },
        { "missing", {}, "HTTP 404" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that first() is always this case's signal.
        lists.clear();
        ASSERT_TRUE(m_check.FetchWhatsNew(base(c.name)));
        ASSERT_TRUE(lists.wait(15000));
        EXPECT_EQ(lists.first().at(0).toStringList(), c.lines);
        // A successful case expects an empty error string, and every string contains "", so only
        // the failing cases really test the text.
        EXPECT_TRUE(lists.first().at(1).toString().contains(c.error))
            << lists.first().at(1).toString().toStdString();
    }
    const QString lastPath = m_server.requests().last().Url.path();
    // The cases run in order, and the last request is the last case's list, so no extra request
    // followed it.
    EXPECT_EQ(lastPath, "/missing/whatsnew.txt");
}

TEST_F(UpdateCheckHttp, NoFetchWithoutAWebAddressAndNothingAfterAbort)
{
    QSignalSpy read(&m_check, &TUpdateCheck::versionRead);
    QSignalSpy ignored(&m_check, &TUpdateCheck::versionIgnored);
    // An empty address and addresses that are not http or https are refused at once, without any
    // request.
    for (const char* address : { "", "file:///etc/", "ftp://127.0.0.1/" })
        EXPECT_FALSE(m_check.CheckVersion(address, VersionReading::DigitsOnly)) << address;
    EXPECT_FALSE(m_check.FetchWhatsNew("file:///etc/"));
    EXPECT_TRUE(mainLog().contains("not an http or https address"));

    // Aborting a check that hangs ends it at once and reports nothing.
    ASSERT_TRUE(m_check.CheckVersion(base("hang"), VersionReading::DigitsOnly));
    // Waits until the server has received the request, so the abort cancels a request that is
    // actually in flight.
    ASSERT_TRUE(testutil::waitUntil([&] { return !m_server.requests().isEmpty(); }, 5000));
    m_check.Abort();
    EXPECT_FALSE(m_check.IsBusy());
    // waitUntil must time out after 2.5 s with no signal, because an aborted check reports
    // nothing.
    EXPECT_FALSE(testutil::waitUntil([&] { return read.count() + ignored.count() > 0; }, 2500));
    // A new check starts after that.
    ASSERT_TRUE(m_check.CheckVersion(base("newer"), VersionReading::DigitsOnly));
    ASSERT_TRUE(read.wait(10000));
    EXPECT_EQ(read.first().at(0).toLongLong(), 2);
}
