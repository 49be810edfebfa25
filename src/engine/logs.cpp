/*
 * Appends text to one log file per channel inside the folder given to SetLogFolder. Every write
 * goes through appendUtf8, which holds one mutex for the whole write. It looks up the channel's
 * file name, creates the folder when missing, and opens the file in append mode for that one
 * write. WriteLog adds a time stamp to lines on the main and deletion channels, and DeleteLogs
 * removes the file of each channel.
 */
#include "engine/logs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <mutex>

namespace {
QString g_logFolder;

bool ensureFolder()
{
    if (g_logFolder.isEmpty())
        return false;
    QDir dir(g_logFolder);
    // mkpath also creates any missing parent folders; when it fails, the caller writes nothing.
    return dir.exists() || QDir().mkpath(g_logFolder);
}

// Lines come from the main thread, the planner and the intake's workers: one write at a time.
std::mutex g_writeLock;

bool appendUtf8(int channel, const QByteArray& data)
{
    const std::lock_guard lock(g_writeLock);
    const QString name = LogFileName(channel);
    if (name.isEmpty() || !ensureFolder())
        return false;
    QFile f(QDir(g_logFolder).filePath(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // A short write returns false, but the bytes already written stay in the file.
    return f.write(data) == data.size();
}
} // namespace

void SetLogFolder(const QString& folder) { g_logFolder = folder; }
QString LogFolder() { return g_logFolder; }

QString LogFileName(int channel)
{
    if (channel == LogMain)
        return "log_main.txt";
    // The encoder range is tested before the switch, so channel 3 gives "log_encoder3.txt".
    if (channel >= LogEncoderFirst && channel <= LogEncoderLast)
        return QString("log_encoder%1.txt").arg(channel);
    switch (channel) {
    case LogDeleted:
        return "log_deleted.txt";
    case LogCommands:
        return "log_cmd.txt";
    case LogCompression:
        return "log_comp.txt";
    case LogMerge:
        return "log_merge.txt";
    default:
        return {};
    }
}

void WriteLog(int channel, const QString& text)
{
    QString line = text;
    // An empty text on the main channel writes just a newline, while the deletion channel stamps
    // even an empty text.
    if ((channel == LogMain && !text.isEmpty()) || channel == LogDeleted)
        line = "[" + QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss") + "] " + text;
    appendUtf8(channel, (line + '\n').toUtf8());
}

bool AppendLogLines(int channel, const QStringList& lines)
{
    QByteArray data;
    for (const auto& l : lines)
        data += l.toUtf8() + '\n';
    return appendUtf8(channel, data);
}

void DeleteLogs()
{
    if (g_logFolder.isEmpty())
        return;
    // Every channel from 0 to kLogChannelCount - 1 has a name, so this loop removes each file; the
    // write lock is not taken here.
    for (int c = 0; c < kLogChannelCount; ++c)
        QFile::remove(QDir(g_logFolder).filePath(LogFileName(c)));
}
