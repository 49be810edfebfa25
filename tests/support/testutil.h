#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <string>

class TIntakeBatch;

namespace testutil {

/// Handles events until done() holds or the time is up, sleeping between events: the backends
/// run at idle priority, and a waiting loop that spins would take the processor they need.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000);

/// Handles events until the batch and every batch waiting behind it have ended.
bool waitForIntake(TIntakeBatch& batch, int timeoutMs = 120000);

/// The build's program folder (build/bin), where ondrel-cli, tagger, corvid and quillon live.
QString binDir();
/// The folder of the fake backend programs.
QString fakesDir();
/// The source tree's root.
QString sourceDir();
/// The shared corpus of real audio files (../shared/corpus beside the repository).
QString corpusDir();
/// True when the corpus is there (it is not part of a plain clone).
bool haveCorpus();
/// Why a corpus test skips: where the corpus was looked for and how to name another place.
std::string corpusMissing();

/// True when a program is on PATH; tests that need a real backend skip with GTEST_SKIP otherwise.
bool haveProgram(const QString& name);

struct RunResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
/// Runs a program with arguments (no shell) and waits up to timeoutMs for it to end.
RunResult run(const QString& program, const QStringList& args, int timeoutMs = 120000);

/// Makes a test tone with ffmpeg's lavfi sources: seconds of a 440 Hz sine, any container/codec args.
/// Returns false (and leaves no file) when ffmpeg fails.
bool makeTone(const QString& outPath, double seconds, const QStringList& codecArgs = {},
    int sampleRate = 44100, int channels = 2);

/// Reads a whole file; empty on failure.
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& data);

/// md5 of the decoded audio (ffmpeg -f md5), to compare audio before and after a tag write.
QString audioMd5(const QString& path);

/// Every tag ffprobe reads from a file's container and first audio stream, keys in lower case.
QMap<QString, QString> probeTags(const QString& path);

} // namespace testutil
