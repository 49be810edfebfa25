/*
 * Process, file and wait helpers shared by the tests. run is the one way programs are started;
 * makeTone, audioMd5 and probeTags each call ffmpeg or ffprobe through it and read its exit code
 * or output. The folder functions take an environment variable when it is set and otherwise fall
 * back to a path from the test binary's folder or the working folder.
 */
#include "testutil.h"

#include "engine/intakebatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace testutil {

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // A tick wakes the wait when no event comes.
    QTimer tick;
    // The tick keeps WaitForMoreEvents from blocking longer than about 20 ms, so done() and the
    // time limit are rechecked at least that often.
    tick.start(20);
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Asked once more, so a condition that came true during the last round still counts after the
    // time is up.
    return done();
}

bool waitForIntake(TIntakeBatch& batch, int timeoutMs)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Queued, so that a batch waiting behind this one has started when the loop looks again.
    QObject::connect(&batch, &TIntakeBatch::BatchFinished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    deadline.start(timeoutMs);
    for (;;) {
        // Posted events go first, so a batch that is about to start or finish has done so before
        // IsRunning is asked; a batch that ended right at the deadline still counts as done.
        QCoreApplication::processEvents();
        if (!batch.IsRunning())
            return true;
        if (!deadline.isActive())
            return false;
        // Blocks until a batch finishes or the deadline fires, then the loop checks again, since a
        // batch waiting behind may now be running.
        loop.exec();
    }
}

static QString envOr(const char* name, const QString& fallback)
{
    const QByteArray v = qgetenv(name);
    // An empty variable counts as unset.
    return v.isEmpty() ? fallback : QString::fromLocal8Bit(v);
}

QString binDir() { return envOr("ONDREL_BIN_DIR", QCoreApplication::applicationDirPath() + "/../bin"); }
QString fakesDir() { return QDir::cleanPath(binDir() + "/../fakes"); }
QString sourceDir() { return envOr("ONDREL_SOURCE_DIR", QDir::currentPath()); }
QString corpusDir() { return envOr("ONDREL_CORPUS_DIR", sourceDir() + "/../shared/corpus"); }

bool haveCorpus() { return QFileInfo::exists(corpusDir() + "/oracle.json"); }

std::string corpusMissing()
{
    return "the corpus of real files is not at " + corpusDir().toStdString()
        + " (it is not part of a plain clone; set ONDREL_CORPUS_DIR to use one elsewhere)";
}

bool haveProgram(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

RunResult run(const QString& program, const QStringList& args, int timeoutMs)
{
    RunResult r;
    QProcess p;
    p.start(program, args);
    // Failing to start within 10 s, or running past timeoutMs (the program is then killed), gives
    // exitCode -1 with empty output.
    if (!p.waitForStarted(10000))
        return r;
    // Closing stdin lets a program that reads it see the end instead of waiting.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    // A crash gives -1 whatever exit code the process reports.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

bool makeTone(
    const QString& outPath, double seconds, const QStringList& codecArgs, int sampleRate, int channels)
{
    QStringList args { "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
        QString("sine=frequency=440:sample_rate=%1:duration=%2").arg(sampleRate).arg(seconds) };
    // For one channel the sine source's own layout is kept.
    if (channels != 1)
        args << "-ac" << QString::number(channels);
    args << codecArgs << outPath;
    const RunResult r = run("ffmpeg", args);
    if (r.exitCode != 0) {
        // The output is removed so a failed run leaves no partial file behind.
        QFile::remove(outPath);
        return false;
    }
    return true;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure.
    return f.write(data) == data.size();
}

QString audioMd5(const QString& path)
{
    const RunResult r
        = run("ffmpeg", { "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-" });
    return r.exitCode == 0 ? QString::fromLatin1(r.out).trimmed() : QString();
}

QMap<QString, QString> probeTags(const QString& path)
{
    const auto r = run("ffprobe",
        { "-v", "error", "-show_entries", "format_tags:stream_tags", "-select_streams", "a:0", "-of", "json",
            path });
    QMap<QString, QString> tags;
    // If ffprobe fails its output is empty, the parse yields an empty object and the map comes
    // back empty.
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    const auto add = [&](const QJsonObject& t) {
        for (auto it = t.begin(); it != t.end(); ++it)
            tags.insert(it.key().toLower(), it.value().toString());
    };
    add(o.value("format").toObject().value("tags").toObject());
    // Stream tags are added after the format's, so a stream value replaces a format value under
    // the same lower-case key.
    for (const auto& stream : o.value("streams").toArray())
        add(stream.toObject().value("tags").toObject());
    return tags;
}

} // namespace testutil
