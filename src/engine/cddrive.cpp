/*
 * Wraps libcdio for the engine: it lists the machine's drives with their vendor and model, and
 * provides a TCDDrive object that opens one device or BIN/CUE sheet, reads and checks its table of
 * contents, and works its tray. The drive keeps its libcdio handle in a private Handle. Open
 * creates the handle, and both tray operations drop it first. ReadToc opens the drive on demand,
 * so callers may call it without calling Open. Every entry point first routes libcdio's log to the
 * debug channel.
 */
#include "engine/cddrive.h"

#include "engine/logs.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// Installed as libcdio's log handler: messages below warning level are dropped, and the rest go to
// the debug channel with a "libcdio:" prefix.
void cdioLog(cdio_log_level_t level, const char* message)
{
    if (level >= CDIO_LOG_WARN)
        qDebug().noquote() << "libcdio:" << QString::fromLocal8Bit(message).trimmed();
}

// Reads a hardware info string as Latin-1 and trims the whitespace around it.
QString trimmedField(const char* text) { return QString::fromLatin1(text).trimmed(); }

} // namespace

void QuietCdioLogging()
{
    // call_once installs the handler a single time, even when drives and rippers are created on
    // several threads.
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(cdioLog); });
}

// Owns the libcdio handle. Resetting the unique_ptr that holds it destroys the handle, which is
// how Open, Eject and CloseTray release the drive.
struct TCDDrive::Handle {
    CdIo_t* cdio = nullptr;
    ~Handle()
    {
        if (cdio)
            cdio_destroy(cdio);
    }
};

QList<TCDDriveInfo> ListCdDrives()
{
    QuietCdioLogging();
    QList<TCDDriveInfo> drives;
    // A null-terminated array of device names allocated by libcdio; it is freed after the loop
    // with cdio_free_device_list.
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    if (!devices)
        return drives;
    for (char** d = devices; *d; ++d) {
        TCDDriveInfo info;
        info.Device = QString::fromLocal8Bit(*d);
        info.Name = info.Device;
        // Each drive is opened only to ask for its hardware info. A drive that cannot be opened is
        // still listed, under its device name alone.
        if (CdIo_t* cdio = cdio_open(*d, DRIVER_DEVICE)) {
            cdio_hwinfo_t hw {};
            if (cdio_get_hwinfo(cdio, &hw)) {
                // Vendor and model are joined and trimmed again, so an empty vendor leaves no
                // stray space. For example, vendor "VENDOR" and model "MODEL" on /dev/sr0 give
                // "/dev/sr0 (VENDOR MODEL)", while both empty leave "/dev/sr0".
                const QString model
                    = (trimmedField(hw.psz_vendor) + QLatin1Char(' ') + trimmedField(hw.psz_model)).trimmed();
                if (!model.isEmpty())
                    info.Name += QStringLiteral(" (") + model + QLatin1Char(')');
            }
            cdio_destroy(cdio);
        }
        drives << info;
    }
    cdio_free_device_list(devices);
    return drives;
}

bool IsDiscImagePath(const QString& path)
{
    // Only a sheet that exists as a regular file counts; its .bin is not checked here.
    return path.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive) && QFileInfo(path).isFile();
}

QString DiscImageDataPath(const QString& cuePath)
{
    // Drops the last four characters, which IsDiscImagePath matched as ".cue" in any case:
    // "/music/a.CUE" gives "/music/a.bin".
    return cuePath.left(cuePath.size() - 4) + QStringLiteral(".bin");
}

// The image flag is decided by the name alone; Open checks that the files exist.
TCDDrive::TCDDrive(QString deviceOrImage)
    : m_device(std::move(deviceOrImage))
    , m_isImage(m_device.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive))
{
    QuietCdioLogging();
}

TCDDrive::~TCDDrive() = default;

bool TCDDrive::IsOpen() const { return m_handle && m_handle->cdio; }

bool TCDDrive::Open(QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Any handle from an earlier Open is released first, so a failed Open leaves the drive closed.
    m_handle.reset();
    const QByteArray native = QFile::encodeName(m_device);
    if (m_isImage) {
        if (!QFileInfo(m_device).isFile())
            return fail(QStringLiteral("Cannot find the disc image ") + m_device);
        // libcdio reads the data of "x.cue" from "x.bin", whatever the sheet's FILE line says.
        const QString data = DiscImageDataPath(m_device);
        if (!QFileInfo(data).isFile())
            return fail(QStringLiteral("Cannot find the disc image's data file ") + data);
    } else if (::access(native.constData(), R_OK) != 0) {
        const int err = errno;
        if (err == EACCES || err == EPERM) {
            WriteLog(LogMain,
                QStringLiteral("Cannot open ") + m_device
                    + QStringLiteral(
                        ": permission denied. Users who may read CDs are usually in the \"cdrom\" group."));
            return fail(QStringLiteral("Cannot open the drive ") + m_device
                + QStringLiteral(": permission denied (is your user in the \"cdrom\" group?)"));
        }
        return fail(QStringLiteral("Cannot open the drive ") + m_device + QStringLiteral(": ")
            + QString::fromLocal8Bit(std::strerror(err)));
    }
    // The handle is built locally and moved into m_handle only once cdio_open succeeds, so IsOpen
    // stays false on failure.
    auto handle = std::make_unique<Handle>();
    handle->cdio = cdio_open(native.constData(), m_isImage ? DRIVER_BINCUE : DRIVER_DEVICE);
    if (!handle->cdio)
        return fail(m_isImage ? QStringLiteral("Cannot read the disc image ") + m_device
                              : QStringLiteral("Cannot open the drive ") + m_device);
    m_handle = std::move(handle);
    return true;
}

std::optional<TCdToc> TCDDrive::ReadToc(QString* error)
{
    const auto fail = [&](const QString& why) -> std::optional<TCdToc> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Opens on demand; Open fills error itself when it fails.
    if (!IsOpen() && !Open(error))
        return std::nullopt;
    CdIo_t* cdio = m_handle->cdio;
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
        return fail(
            QStringLiteral("There is no disc in the drive, or its table of contents cannot be read."));
    // Track numbers must stay within 1..99. First 1 with 12 tracks ends at 12 and passes; first 90
    // with 12 tracks would end at 101 and fails.
    if (first < 1 || int(first) + int(count) - 1 > 99)
        return fail(QStringLiteral("The disc's table of contents makes no sense."));

    TCdToc toc;
    toc.LeadOut = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    for (int t = first; t < first + count; ++t) {
        TCdTrack track;
        track.Number = t;
        track.Start = cdio_get_track_lsn(cdio, track_t(t));
        track.Audio = cdio_get_track_format(cdio, track_t(t)) == TRACK_FORMAT_AUDIO;
        toc.Tracks << track;
    }
    // Each track ends before the next one starts; paranoia knows where an audio session ends
    // before a data session, so its last sector is taken where it gives one.
    cdrom_drive_t* cdda = cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, nullptr);
    // If paranoia cannot identify or open the drive, every track keeps the end derived from the
    // next start.
    const bool cddaOpen = cdda && cdio_cddap_open(cdda) == 0;
    for (qsizetype i = 0; i < toc.Tracks.size(); ++i) {
        TCdTrack& t = toc.Tracks[i];
        // Starts 0, 15000 and 30000 with lead-out 45000 give last sectors 14999, 29999 and 44999
        // before paranoia is consulted.
        const int next = i + 1 < toc.Tracks.size() ? toc.Tracks[i + 1].Start : toc.LeadOut;
        t.Last = next - 1;
        if (cddaOpen && t.Audio) {
            const lsn_t last = cdio_cddap_track_lastsector(cdda, track_t(t.Number));
            // Paranoia's sector is taken only if it lies inside the track, from its start up to
            // the sector before the next start or the lead-out.
            if (last >= t.Start && last < next)
                t.Last = last;
        }
    }
    // Releases paranoia's drive without destroying cdio, which m_handle still owns; this runs
    // whether or not the open succeeded.
    if (cdda)
        cdio_cddap_close_no_free_cdio(cdda);

    // Starts must be non-negative and strictly rising, and every track must hold at least one
    // sector.
    int previous = -1;
    for (const TCdTrack& t : toc.Tracks) {
        if (t.Start < 0 || t.Start <= previous || t.Last < t.Start)
            return fail(QStringLiteral("The disc's table of contents makes no sense."));
        previous = t.Start;
    }
    // The lead-out must come after the last track's start.
    if (toc.LeadOut <= toc.Tracks.last().Start)
        return fail(QStringLiteral("The disc's table of contents makes no sense."));
    return toc;
}

TrayResult TCDDrive::Eject(QString* message)
{
    if (m_isImage) {
        if (message)
            *message = QStringLiteral("A disc image has no tray.");
        return TrayResult::NotSupported;
    }
    m_handle.reset(); // the drive must not be held open while it ejects
    // Ejects by device name. The handle was dropped above, so a later ReadToc reopens the drive.
    const driver_return_code_t rc = cdio_eject_media_drive(QFile::encodeName(m_device).constData());
    if (rc == DRIVER_OP_SUCCESS)
        return TrayResult::Done;
    if (message)
        *message = QStringLiteral("The tray of ") + m_device + QStringLiteral(" could not be opened.");
    // The message is set for both failure kinds; only DRIVER_OP_UNSUPPORTED maps to NotSupported.
    return rc == DRIVER_OP_UNSUPPORTED ? TrayResult::NotSupported : TrayResult::Failed;
}

TrayResult TCDDrive::CloseTray(QString* message)
{
    if (m_isImage) {
        if (message)
            *message = QStringLiteral("A disc image has no tray.");
        return TrayResult::NotSupported;
    }
    m_handle.reset();
    // Passed by address to cdio_close_tray, starting as the device driver.
    driver_id_t driver = DRIVER_DEVICE;
    const driver_return_code_t rc = cdio_close_tray(QFile::encodeName(m_device).constData(), &driver);
    if (rc == DRIVER_OP_SUCCESS)
        return TrayResult::Done;
    if (message)
        *message = QStringLiteral("The tray of ") + m_device + QStringLiteral(" could not be closed.");
    return rc == DRIVER_OP_UNSUPPORTED ? TrayResult::NotSupported : TrayResult::Failed;
}
