#include "engine/cdripper.h"

#include "core/cddb.h"
#include "engine/cddrive.h"

#include <QFile>
#include <QMetaObject>
#include <QtEndian>
#include <array>
#include <cdio/cdio.h>
#include <cdio/mmc_ll_cmds.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>
#include <cerrno>
#include <cstring>

namespace {

// A sector paranoia cannot read is tried this often before the track counts as failed; Stop is
// looked at between sectors, so the worker always ends within a few seconds.
constexpr int kParanoiaRetries = 5;
constexpr int kPlainReadTries = 3;
// Sectors per read in plain mode.
constexpr int kPlainChunk = 16;

thread_local int* tl_paranoiaErrors = nullptr;

void paranoiaCallback(long, paranoia_cb_mode_t mode)
{
    if (tl_paranoiaErrors && (mode == PARANOIA_CB_READERR || mode == PARANOIA_CB_SKIP))
        ++*tl_paranoiaErrors;
}

// The 44-byte header of a PCM WAV of CD audio holding dataBytes of samples.
QByteArray wavHeader(quint32 dataBytes)
{
    QByteArray h(44, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, h.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, h.data() + at); };
    std::memcpy(h.data(), "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1); // PCM
    put16(22, 2);
    put32(24, 44100);
    put32(28, 44100 * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put32(40, dataBytes);
    return h;
}

int paranoiaMode(CdReadMode mode)
{
    switch (mode) {
    case CdReadMode::Jitter:
        return PARANOIA_MODE_OVERLAP | PARANOIA_MODE_VERIFY;
    case CdReadMode::Paranoid:
        // Everything but "never skip": a sector that stays unreadable ends the track as failed.
        return PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP;
    case CdReadMode::Plain:
        break;
    }
    return PARANOIA_MODE_DISABLE;
}

// Everything the worker opened, released on every way out.
struct OpenDisc {
    CdIo_t* cdio = nullptr;
    cdrom_drive_t* cdda = nullptr;
    cdrom_paranoia_t* paranoia = nullptr;
    bool locked = false;

    ~OpenDisc()
    {
        if (paranoia)
            cdio_paranoia_free(paranoia);
        if (cdda)
            cdio_cddap_close_no_free_cdio(cdda);
        if (locked)
            mmc_prevent_allow_medium_removal(cdio, false, false, 0);
        if (cdio)
            cdio_destroy(cdio);
    }
};

} // namespace

CdReadMode CdReadModeFor(bool jitterCorrection, bool paranoid)
{
    if (paranoid)
        return CdReadMode::Paranoid;
    return jitterCorrection ? CdReadMode::Jitter : CdReadMode::Plain;
}

struct TCDRipper::Shared {
    std::atomic<bool> stop { false };
};

TCDRipper::TCDRipper(QObject* parent)
    : QObject(parent)
{
    QuietCdioLogging();
}

TCDRipper::~TCDRipper() { Stop(); }

void TCDRipper::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TCDRipper::Stop()
{
    if (m_shared)
        m_shared->stop = true;
    join();
    ++m_generation; // what the worker posted before it saw the stop is dropped
    m_busy = false;
}

bool TCDRipper::Start(const TRipRange& range)
{
    if (m_busy)
        return false;
    join(); // a worker that has posted its end may still be returning
    m_busy = true;
    m_shared = std::make_shared<Shared>();
    const quint64 generation = ++m_generation;
    const std::shared_ptr<Shared> shared = m_shared;

    // Runs on the main thread: events of an earlier run, or of a run that was stopped, are dropped.
    const auto postProgress = [this, generation](int percent) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, percent] {
                if (generation == m_generation)
                    emit progress(percent);
            },
            Qt::QueuedConnection);
    };
    const auto postDone = [this, generation](bool ok, const QString& error, const TArChecksums& sums) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, ok, error, sums] {
                if (generation != m_generation)
                    return;
                m_busy = false;
                m_checksums = sums;
                emit done(ok, error);
            },
            Qt::QueuedConnection);
    };

    m_thread = std::thread([range, shared, postProgress, postDone] {
        const QString part = range.WavPath + QStringLiteral(".part");
        QFile::remove(range.WavPath);
        QFile::remove(part);
        QFile out(part);
        const auto finish = [&](const QString& error) {
            if (out.isOpen())
                out.close();
            QFile::remove(part);
            if (!shared->stop)
                postDone(false, error, TArChecksums {});
        };
        const QString trackName = QStringLiteral("track ") + QString::number(range.Track);
        const bool isImage = range.Device.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive);

        OpenDisc disc;
        disc.cdio
            = cdio_open(QFile::encodeName(range.Device).constData(), isImage ? DRIVER_BINCUE : DRIVER_DEVICE);
        if (!disc.cdio)
            return finish(QStringLiteral("Cannot open ") + range.Device);
        if (range.LockTray && !isImage)
            disc.locked = mmc_prevent_allow_medium_removal(disc.cdio, false, true, 0) == DRIVER_OP_SUCCESS;
        disc.cdda = cdio_cddap_identify_cdio(disc.cdio, CDDA_MESSAGE_FORGETIT, nullptr);
        if (!disc.cdda || cdio_cddap_open(disc.cdda) != 0)
            return finish(QStringLiteral("Cannot read the audio of ") + range.Device);
        // An image holds the samples as a drive delivers them, little-endian; its audio is not
        // guessed at.
        if (isImage)
            disc.cdda->bigendianp = 0;
        // The last sector the disc holds now: the one before its lead-out.
        lsn_t leadOut = cdio_get_track_lsn(disc.cdio, CDIO_CDROM_LEADOUT_TRACK);
        if (leadOut == CDIO_INVALID_LSN)
            leadOut = cdio_get_disc_last_lsn(disc.cdio);
        const lsn_t discLast = leadOut - 1;
        // With a read offset the track's samples lie that many samples further on the disc: the
        // sectors read are those that hold them, the first one cut at the front.
        const qint64 total = qint64(range.LastSector) - range.FirstSector + 1;
        if (total <= 0 || total * kCdSectorBytes > 0xFFFFFFFFLL - 44)
            return finish(QStringLiteral("The sectors of ") + trackName + QStringLiteral(" make no sense"));
        const qint64 totalBytes = total * kCdSectorBytes;
        const qint64 startByte = qint64(range.FirstSector) * kCdSectorBytes + qint64(range.ReadOffset) * 4;
        const auto sectorOf = [](qint64 byte) {
            return lsn_t(
                byte >= 0 ? byte / kCdSectorBytes : -((-byte + kCdSectorBytes - 1) / kCdSectorBytes));
        };
        const lsn_t readFirst = sectorOf(startByte);
        const lsn_t readLast = sectorOf(startByte + totalBytes - 1);
        qint64 skip = startByte - qint64(readFirst) * kCdSectorBytes;
        qint64 remaining = totalBytes;

        if (range.Mode != CdReadMode::Plain) {
            disc.paranoia = cdio_paranoia_init(disc.cdda);
            if (!disc.paranoia)
                return finish(QStringLiteral("Cannot read the audio of ") + range.Device);
            cdio_paranoia_modeset(disc.paranoia, paranoiaMode(range.Mode));
            cdio_paranoia_seek(disc.paranoia, std::max<lsn_t>(readFirst, 0), SEEK_SET);
        }

        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(wavHeader(0)) != 44)
            return finish(
                QStringLiteral("Cannot write ") + range.WavPath + QStringLiteral(": ") + out.errorString());

        const auto readError = [&](lsn_t sector, const QString& why) {
            return QStringLiteral("Read error at sector ") + QString::number(sector) + QStringLiteral(" of ")
                + trackName + (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        };
        TAccurateRipSummer summer(total * kCdSamplesPerSector, range.FirstOfDisc, range.LastOfDisc);
        int paranoiaErrors = 0;
        tl_paranoiaErrors = &paranoiaErrors;
        std::array<char, kPlainChunk * kCdSectorBytes> buffer {};
        int lastPercent = -1;
        const qint64 readSectors = qint64(readLast) - readFirst + 1;
        for (lsn_t sector = readFirst; sector <= readLast;) {
            if (shared->stop)
                return finish(QString());
            const char* data = nullptr;
            int got = 0;
            if (sector < 0 || sector > discLast) {
                // Nothing past the end of what the drive holds now can be read (paranoia would hand
                // out silence for it): within the track that is a read error; where only the read
                // offset reaches before the disc's start or past its end, the samples are silence.
                if (sector >= range.FirstSector && sector <= range.LastSector)
                    return finish(readError(
                        sector, QStringLiteral("the disc ends at sector ") + QString::number(discLast)));
                buffer.fill(0);
                data = buffer.data();
                got = 1;
            } else if (disc.paranoia) {
                const int16_t* samples
                    = cdio_paranoia_read_limited(disc.paranoia, paranoiaCallback, kParanoiaRetries);
                if (!samples || paranoiaErrors > 0)
                    return finish(readError(sector, QString()));
                data = reinterpret_cast<const char*>(samples);
                got = 1;
            } else {
                const int want = int(std::min<qint64>(
                    { kPlainChunk, qint64(readLast) - sector + 1, qint64(discLast) - sector + 1 }));
                long n = -1;
                for (int attempt = 0; attempt < kPlainReadTries && n != want && !shared->stop; ++attempt)
                    n = cdio_cddap_read(disc.cdda, buffer.data(), sector, want);
                if (n != want)
                    return finish(readError(sector, QString()));
                data = buffer.data();
                got = want;
            }
            qint64 bytes = qint64(got) * kCdSectorBytes;
            data += skip;
            bytes -= skip;
            skip = 0;
            bytes = std::min(bytes, remaining);
            if (out.write(data, bytes) != bytes)
                return finish(QStringLiteral("Cannot write ") + range.WavPath + QStringLiteral(": ")
                    + out.errorString());
            summer.Add(data, bytes);
            remaining -= bytes;
            sector += got;
            const int percent = int((qint64(sector) - readFirst) * 100 / readSectors);
            if (percent != lastPercent) {
                lastPercent = percent;
                postProgress(percent);
            }
        }
        tl_paranoiaErrors = nullptr;

        if (remaining != 0 || !out.seek(0) || out.write(wavHeader(quint32(totalBytes))) != 44 || !out.flush())
            return finish(
                QStringLiteral("Cannot write ") + range.WavPath + QStringLiteral(": ") + out.errorString());
        out.close();
        if (!QFile::rename(part, range.WavPath))
            return finish(QStringLiteral("Cannot write ") + range.WavPath);
        if (!shared->stop)
            postDone(true, QString(), summer.Result());
        else
            QFile::remove(range.WavPath);
    });
    return true;
}
