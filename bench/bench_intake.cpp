// Adds a generated library to the file list the way the add commands do and prints files per
// second, processor time per file and peak memory, beside `mediainfo --Output=JSON` and a mutagen
// script (bench/mutagen_intake.py: tags and stream facts of every file) over the same files in
// the same run. The intake runs with its speed-ups and without them (IntakeSpeedups::None).
//
//   bench_intake [--audio N] [--videos N] [--formats flac,mp3,m4a,opus] [--jobs 1,2,4,8] [--rounds N]
//                [--keep DIR]
//
// --formats makes the audio files of the formats named only (the cost per file of one format:
// with --videos 0 every file is of those formats).
// The library: N tagged audio files (FLAC, MP3, M4A and Opus in turn, each with its own title,
// artist, album and track number) and N short videos with two audio streams. A few seeds are
// made with ffmpeg and copied under new names; the tags of the copies are rewritten with TagLib
// when the benchmark is built with it, else they keep the seed's tags.
#include "core/backendregistry.h"
#include "engine/entrylist.h"
#include "engine/intakebatch.h"
#include "engine/logs.h"
#include "engine/mediainfo.h"
#include "engine/tagreading.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#ifdef ONDREL_HAVE_TAGLIB
#include <taglib/fileref.h>
#include <taglib/tag.h>
#endif

// Declared here so posix_spawnp in runTimed can hand each child this process's environment, which
// includes the unset of ONDREL_INTAKE_SPEEDUPS that main makes before the rounds start.
extern char** environ;

namespace {

// The machine's load when the figures were taken (the first three fields of /proc/loadavg).
QString loadAverage()
{
    QFile f("/proc/loadavg");
    // Where /proc/loadavg cannot be opened, the figure reads "unknown" and the run goes on.
    if (!f.open(QIODevice::ReadOnly))
        return "unknown";
    // section(' ', 0, 2) keeps fields 0 to 2 inclusive, so "0.52 0.41 0.30 1/345 6789" becomes
    // "0.52 0.41 0.30".
    return QString::fromLatin1(f.readAll()).section(' ', 0, 2);
}

bool ffmpeg(const QStringList& args)
{
    QProcess p;
    // -y lets ffmpeg overwrite an output that already exists, and -v error keeps it to error
    // messages only.
    p.start("ffmpeg", QStringList { "-v", "error", "-y" } + args);
    // Succeeds only when ffmpeg ends within 120 s, exits normally and returns code 0; a timeout or
    // a crash counts as failure.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Pairs a file extension with the ffmpeg codec arguments that make a seed in that format.
struct Seed {
    const char* ext;
    QStringList codec;
};

// Makes the library in dir; returns the number of files or -1.
int makeLibrary(const QString& dir, int audioCount, int videoCount, const QStringList& formats)
{
    QList<Seed> seeds;
    // Seeds keep the fixed order flac, mp3, m4a, opus. An empty --formats keeps all four, and
    // names outside these four are ignored.
    for (const Seed& s : QList<Seed> {
             { "flac", { "-c:a", "flac" } },
             { "mp3", { "-c:a", "libmp3lame", "-b:a", "128k" } },
             { "m4a", { "-c:a", "aac", "-b:a", "96k" } },
             { "opus", { "-c:a", "libopus", "-b:a", "64k" } },
         })
        if (formats.isEmpty() || formats.contains(QLatin1String(s.ext)))
            seeds << s;
    // No format matched, for example --formats wav, so there is nothing to copy.
    if (seeds.isEmpty())
        return -1;
    QDir().mkpath(dir + "/seeds");
    for (const Seed& s : seeds) {
        const QString out = dir + "/seeds/seed." + s.ext;
        // Each seed is a 20 s stereo 440 Hz sine carrying title, artist, album, track, genre and
        // date tags, encoded with that seed's codec arguments.
        if (!ffmpeg(QStringList { "-f", "lavfi", "-i", "sine=f=440:d=20", "-ac", "2", "-metadata",
                        "title=Seed", "-metadata", "artist=Seed Artist", "-metadata", "album=Seed Album",
                        "-metadata", "track=1/12", "-metadata", "genre=Test", "-metadata", "date=2024" }
                + s.codec + QStringList { out }))
            return -1;
    }
    const QString videoSeed = dir + "/seeds/seed.mkv";
    // The video seed holds a 3 s 160x120 test picture at 10 frames per second and two sine tracks,
    // mapped to one video stream and two audio streams (AAC and AC-3).
    if (!ffmpeg({ "-f", "lavfi", "-i", "testsrc=d=3:s=160x120:r=10", "-f", "lavfi", "-i", "sine=d=3", "-f",
            "lavfi", "-i", "sine=f=880:d=3", "-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4", "-c:a:0",
            "aac", "-c:a:1", "ac3", "-metadata", "title=Clip", videoSeed }))
        return -1;

    int made = 0;
    for (int i = 0; i < audioCount; ++i) {
        // Formats are used in turn: with all four kept, i = 5 picks seeds[1], which is mp3.
        const Seed& s = seeds[i % seeds.size()];
        // Ten files go in each album folder and a hundred in each artist folder; i = 1234 goes to
        // "Artist 12/Album 123". Album numbers run across artists, so every album folder is
        // distinct.
        const QString sub = dir + QString("/library/Artist %1/Album %2").arg(i / 100).arg(i / 10);
        QDir().mkpath(sub);
        // The name is the track number (i % 10 + 1, padded to two digits) followed by i: with four
        // formats, i = 1234 gives "05 - Track 1234.m4a".
        const QString path
            = sub + QString("/%1 - Track %2.%3").arg(i % 10 + 1, 2, 10, QChar('0')).arg(i).arg(s.ext);
        // QFile::copy fails when the target already exists, so any file of that name is removed
        // first.
        QFile::remove(path);
        if (!QFile::copy(dir + "/seeds/seed." + s.ext, path))
            return -1;
#ifdef ONDREL_HAVE_TAGLIB
        // When TagLib cannot open the copy or it has no tag, the copy keeps the seed's tags but is
        // still counted below.
        TagLib::FileRef f(QFile::encodeName(path).constData());
        if (!f.isNull() && f.tag()) {
            f.tag()->setTitle(TagLib::String(QString("Title %1").arg(i).toStdString(), TagLib::String::UTF8));
            f.tag()->setArtist(
                TagLib::String(QString("Artist %1").arg(i / 100).toStdString(), TagLib::String::UTF8));
            f.tag()->setAlbum(
                TagLib::String(QString("Album %1").arg(i / 10).toStdString(), TagLib::String::UTF8));
            f.tag()->setTrack(unsigned(i % 10 + 1));
            f.save();
        }
#endif
        ++made;
    }
    QDir().mkpath(dir + "/library/Videos");
    for (int i = 0; i < videoCount; ++i) {
        // Names are padded to three digits ("clip 000.mkv"); the copies keep the seed's title and
        // are not retagged.
        if (!QFile::copy(videoSeed, dir + QString("/library/Videos/clip %1.mkv").arg(i, 3, 10, QChar('0'))))
            return -1;
        ++made;
    }
    // With every copy made, this equals audioCount + videoCount. The seeds sit outside the library
    // folder and are not counted.
    return made;
}

// Adds user and system time for who (RUSAGE_SELF or RUSAGE_CHILDREN). RUSAGE_CHILDREN covers only
// children that have ended and been waited for.
double cpuSeconds(int who)
{
    rusage u {};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// On Linux ru_maxrss is in kilobytes and is a high-water mark that never falls.
long peakRssKiB(int who)
{
    rusage u {};
    getrusage(who, &u);
    return u.ru_maxrss;
}

// Runs a program with its output thrown away; returns seconds and the child's peak memory.
bool runTimed(const QStringList& argv, double& seconds, double& cpu, long& peakKiB)
{
    // bytes keeps the encoded arguments alive so that the char pointers in args stay valid through
    // the spawn; args ends with nullptr, as posix_spawnp requires.
    std::vector<QByteArray> bytes;
    for (const QString& a : argv)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> args;
    for (QByteArray& b : bytes)
        args.push_back(b.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to /dev/null, so writing its output to a terminal or pipe
    // is not part of the time; stdin is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    // posix_spawnp looks args[0] up on PATH. A nonzero rc means the program never started, and the
    // outputs are left untouched.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    rusage u {};
    // wait4 reaps the child and returns that child's own usage, so cpu and peakKiB cover this one
    // run rather than all children together.
    if (wait4(pid, &status, 0, &u) != pid)
        return false;
    seconds = t.nsecsElapsed() / 1e9;
    cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    peakKiB = u.ru_maxrss;
    // The outputs are set even on a nonzero exit, but only exit code 0 counts as success.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int audioCount = 1000;
    int videoCount = 20;
    QList<int> jobsList = { 1, 2, 4, 8 };
    int rounds = 3;
    QString keep;
    QStringList formats;
    const QStringList args = app.arguments();
    // Each option takes the next word as its value. A final option with no value is ignored, and
    // unknown words are skipped. A non-number parses as 0, which --rounds and --jobs raise to 1.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--audio")
            audioCount = args[++i].toInt();
        else if (args[i] == "--videos")
            videoCount = args[++i].toInt();
        else if (args[i] == "--rounds")
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == "--keep")
            keep = args[++i];
        else if (args[i] == "--formats")
            formats = args[++i].split(',', Qt::SkipEmptyParts);
        else if (args[i] == "--jobs") {
            // --jobs replaces the default list, so "--jobs 4" gives only two sides: 4 threads with
            // speed-ups on and 4 threads with them off.
            jobsList.clear();
            for (const QString& j : args[++i].split(','))
                jobsList << std::max(1, j.toInt());
        }
    }

    // Both programs must be on PATH before anything is made.
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty()
        || QStandardPaths::findExecutable("ffprobe").isEmpty()) {
        std::printf("bench_intake: needs ffmpeg and ffprobe\n");
        return 1;
    }
    if (!LoadMediaInfo()) {
        std::printf("bench_intake: %s\n", qPrintable(MediaInfoLibrary::loadFailureMessage()));
        return 1;
    }
    // QTemporaryDir deletes its folder at exit; with --keep, the named folder is used instead and
    // stays, so a later run can reuse its library.
    QTemporaryDir tmp;
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    const QString library = dir + "/library";
    int files = 0;
    // An existing kept library is counted, not rebuilt: every file under it, recursively. --audio,
    // --videos and --formats then have no effect.
    if (!keep.isEmpty() && QDir(library).exists()) {
        QDirIterator it(library, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++files;
        }
    } else {
        QElapsedTimer g;
        g.start();
        files = makeLibrary(dir, audioCount, videoCount, formats);
        if (files < 0) {
            std::printf("bench_intake: could not make the library\n");
            return 1;
        }
        std::printf("library: %d files made in %.1f s\n", files, g.nsecsElapsed() / 1e9);
    }
    // Read before any adding, so the final line can show how far the intake rounds raised the peak
    // above the cost of making the library.
    const long baseKiB = peakRssKiB(RUSAGE_SELF);

    // Warm the page cache for both sides.
    {
        // Each file is read in 1 MiB chunks until a read comes back empty, at end of file or on
        // error.
        QDirIterator it(library, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                while (!f.read(1 << 20).isEmpty()) { }
        }
    }

    // Logs and the intake's temporary edit folder go to a second temporary directory, outside the
    // library being admitted.
    QTemporaryDir data;
    SetLogFolder(data.path());
    IntakeContext context;
    context.Settings.TempEdit = data.path();
    // The backends are found relative to the benchmark's own executable folder, not on PATH.
    const BackendPaths backends = BackendPaths::resolve(QCoreApplication::applicationDirPath());
    context.FFProbePath = backends.path(Backend::ffprobe);
    context.CorvidPath = backends.path(Backend::corvid);
    // context is copied for every side below, so all sides share these settings and differ only in
    // Speedups and parallelism.
    context.ReadTags = SourceTagReader();

    // Overrides from the environment would make both intake sides the same.
    qunsetenv("ONDREL_INTAKE_SPEEDUPS");
    const QString mutagenScript = QStringLiteral(ONDREL_BENCH_SOURCE_DIR) + "/mutagen_intake.py";
    // Mutagen is timed only when /usr/bin/python3 exists and can import mutagen; otherwise mgOk
    // starts false and it is never run.
    const bool haveMutagen = QFile::exists("/usr/bin/python3")
        && QProcess::execute("/usr/bin/python3", { "-c", "import mutagen" }) == 0;

    // The best of several rounds, the sides taking turns, so that a burst of load from elsewhere
    // on the machine does not decide the comparison.
    struct Best {
        // wall and cpu start huge so that the first round's figures replace them through std::min.
        double wall = 1e18;
        double cpu = 1e18;
        // Taken from the round with the lowest total processor time, not from the round with the
        // lowest wall time.
        double children = 0;
        // entries and tagged are overwritten on every round, so they report the last round.
        int entries = 0;
        int tagged = 0;
    };
    struct Side {
        int jobs = 1;
        bool speedups = true;
        Best best;
    };
    QList<Side> sides;
    // For each job count the side with speed-ups on comes first: --jobs 1,4 gives 1 on, 1 off, 4
    // on, 4 off.
    for (const int j : jobsList)
        for (const bool on : { true, false })
            sides << Side { j, on, {} };
    Best mi;
    // Peak memory keeps the largest value across rounds, while the times keep the smallest.
    long miKiB = 0;
    bool miOk = true;
    Best mg;
    bool mgOk = haveMutagen;
    QStringList loads;
    for (int round = 0; round < rounds; ++round) {
        loads << loadAverage();
        double wall = 0;
        double cpu = 0;
        long kib = 0;
        // Once a tool fails in any round, it is skipped in every later round and reported as
        // unable to run, even if earlier rounds worked.
        if (miOk && runTimed({ "mediainfo", "--Output=JSON", library }, wall, cpu, kib)) {
            mi.wall = std::min(mi.wall, wall);
            mi.cpu = std::min(mi.cpu, cpu);
            miKiB = std::max(miKiB, kib);
        } else {
            miOk = false;
        }
        // Mutagen's peak memory is read into kib but never kept or printed.
        if (mgOk && runTimed({ "/usr/bin/python3", mutagenScript, library }, wall, cpu, kib)) {
            mg.wall = std::min(mg.wall, wall);
            mg.cpu = std::min(mg.cpu, cpu);
        } else {
            mgOk = false;
        }
        for (Side& side : sides) {
            // A fresh context, list and batch for every side and round, so no entries carry over.
            // A default IntakeSpeedups means speed-ups on.
            IntakeContext c = context;
            c.Speedups = side.speedups ? IntakeSpeedups {} : IntakeSpeedups::None();
            TEntryList list;
            TIntakeBatch batch(&list, c);
            batch.SetParallelism(side.jobs);
            const double self0 = cpuSeconds(RUSAGE_SELF);
            // Both counters are differences around this side's run, so the mediainfo and mutagen
            // children reaped earlier in the round are not charged to the intake.
            const double children0 = cpuSeconds(RUSAGE_CHILDREN);
            QElapsedTimer t;
            t.start();
            QEventLoop loop;
            QObject::connect(&batch, &TIntakeBatch::BatchFinished, &loop, &QEventLoop::quit);
            batch.AdmitPaths({ library });
            // If the batch already finished inside AdmitPaths, no BatchFinished would arrive to
            // quit the loop, so exec is skipped.
            if (batch.IsRunning())
                loop.exec();
            const double s = t.nsecsElapsed() / 1e9;
            const double children = cpuSeconds(RUSAGE_CHILDREN) - children0;
            // The total is this process's processor time over all its threads plus that of the
            // probe processes that ended during the run.
            const double total = cpuSeconds(RUSAGE_SELF) - self0 + children;
            Best& b = side.best;
            b.wall = std::min(b.wall, s);
            if (total < b.cpu) {
                b.cpu = total;
                b.children = children;
            }
            b.entries = list.Count();
            b.tagged = 0;
            for (int r = 0; r < list.Count(); ++r)
                b.tagged += list.Entry(r).Tags.Title.isEmpty() ? 0 : 1;
        }
    }
    // One more sample after the last round, so loads holds rounds + 1 figures.
    loads << loadAverage();

    std::printf("best of %d rounds; load average (1, 5, 15 min) at each round's start and at the end: %s\n",
        rounds, qPrintable(loads.join(" | ")));
    // Per-file time is 1000 * cpu / files: 2.5 s of processor time over 1020 files prints 2.45 ms.
    // MiB is integer kilobytes / 1024.
    if (miOk)
        std::printf("mediainfo --Output=JSON: %d files in %.2f s = %.0f files/s, %.2f s of processor time "
                    "(%.2f ms per file), peak %ld MiB\n",
            files, mi.wall, files / mi.wall, mi.cpu, 1000 * mi.cpu / files, miKiB / 1024);
    else
        std::printf("mediainfo --Output=JSON: could not run\n");
    if (mgOk)
        std::printf("mutagen (tags and stream facts): %d files in %.2f s = %.0f files/s, %.2f s of processor "
                    "time (%.2f ms per file)\n",
            files, mg.wall, files / mg.wall, mg.cpu, 1000 * mg.cpu / files);
    else
        std::printf("mutagen: could not run (/usr/bin/python3 with python3-mutagen is needed)\n");
    // A ratio of mi.wall / b.wall above 1 means the intake was faster: mediainfo at 4.0 s against
    // intake at 1.0 s prints 4.00x. A tool that could not run prints 0.00x. Intake rates divide by
    // entries rather than files.
    for (const Side& side : sides) {
        const Best& b = side.best;
        std::printf("intake, %d thread(s), %s: %d entries (%d with a title) in %.2f s = %.0f files/s (%.2fx "
                    "mediainfo, %.2fx mutagen), %.2f s of processor time = %.2f ms per file (%.2f s in the "
                    "probe processes)\n",
            side.jobs, side.speedups ? "speed-ups on " : "speed-ups off", b.entries, b.tagged, b.wall,
            b.entries / b.wall, miOk ? mi.wall / b.wall : 0.0, mgOk ? mg.wall / b.wall : 0.0, b.cpu,
            b.entries > 0 ? 1000 * b.cpu / b.entries : 0.0, b.children);
    }
    // The peak of this process across the whole run, including the library step and every intake
    // round.
    std::printf("intake peak memory: %ld MiB (%ld MiB before adding)\n", peakRssKiB(RUSAGE_SELF) / 1024,
        baseKiB / 1024);
    return 0;
}
