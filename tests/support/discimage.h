#pragma once
// A two-track BIN/CUE disc image made from generated audio (sox), and the CDDB record of that
// disc, for tests of reading, looking up and ripping a disc.

#include "core/cddb.h"
#include "testutil.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

namespace testutil {

/// The disc "disc.cue" + "disc.bin" in a folder: 3 s of two tones and 2 s of pink noise (225 and
/// 150 sectors), CDDB disc id 07000502.
struct TestDisc {
    QString Cue;
    QByteArray Track1; ///< the samples of each track as the disc holds them
    QByteArray Track2;

    /// Makes the image; false when sox failed.
    bool make(const QString& folder)
    {
        Track1 = audio(folder, "t1", 225, { "sine", "440", "sine", "660" });
        Track2 = audio(folder, "t2", 150, { "pinknoise", "vol", "0.3" });
        Cue = QDir(folder).filePath("disc.cue");
        return !Track1.isEmpty() && !Track2.isEmpty()
            && writeFile(QDir(folder).filePath("disc.bin"), Track1 + Track2)
            && writeFile(Cue,
                "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                "  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n");
    }

    /// The query answer and the record of the disc, with a title a file name cannot hold as it is
    /// and a track of another artist.
    static QByteArray queryAnswer() { return "200 rock 07000502 The Band / The Record\r\n"; }
    static QByteArray record()
    {
        return "210 rock 07000502 CD database entry follows\r\n# xmcd\r\n"
               "DISCID=07000502\r\nDTITLE=The Band / The Record\r\nDYEAR=2020\r\nDGENRE=Test\r\n"
               "TTITLE0=Opening: Part 1?\r\nTTITLE1=Guest / Closing\r\n.\r\n";
    }

private:
    static QByteArray audio(const QString& folder, const QString& name, int sectors, const QStringList& synth)
    {
        const QString path = QDir(folder).filePath(name + ".raw");
        run("sox",
            QStringList { "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "-L", "-t", "raw", path,
                "synth", QString::number(double(sectors) / 75, 'f', 6) }
                + synth);
        QByteArray data = readFile(path);
        if (data.isEmpty())
            return {};
        data.resize(qsizetype(sectors) * kCdSectorBytes, '\0');
        return data;
    }
};

} // namespace testutil
