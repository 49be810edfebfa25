#pragma once

#include "core/cddb.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

// CD access on libcdio: the drives of the machine, and one drive (or a BIN/CUE disc image, which
// stands wherever a drive does) with its table of contents and its tray. Reading audio is the
// ripper's (TCDRipper), on its own handle.

/// One drive of the machine.
struct TCDDriveInfo {
    QString Device; ///< "/dev/sr0"
    QString Name; ///< "/dev/sr0 (VENDOR MODEL)"
    bool operator==(const TCDDriveInfo&) const = default;
};

/// The CD drives libcdio finds, in its order; empty when there is none.
[[nodiscard]] QList<TCDDriveInfo> ListCdDrives();

/// True for a path that names a disc image: an existing regular file whose name ends in ".cue"
/// (the image's data is the ".bin" file of the same name beside it).
[[nodiscard]] bool IsDiscImagePath(const QString& path);
/// The data file of a disc image: the sheet's path with ".bin" in place of ".cue".
[[nodiscard]] QString DiscImageDataPath(const QString& cuePath);

/// What a tray operation did.
enum class TrayResult {
    Done,
    NotSupported, ///< a disc image, or a drive without a motorised tray
    Failed,
};

/// One drive or disc image. Not copyable; opening and reading are synchronous and quick (the
/// table of contents only).
class TCDDrive {
public:
    /// deviceOrImage: a device ("/dev/sr0") or the ".cue" sheet of a disc image.
    explicit TCDDrive(QString deviceOrImage);
    ~TCDDrive();
    TCDDrive(const TCDDrive&) = delete;
    TCDDrive& operator=(const TCDDrive&) = delete;

    [[nodiscard]] const QString& Device() const { return m_device; }
    [[nodiscard]] bool IsImage() const { return m_isImage; }

    /// Opens the drive or image. False with a message for the user in error; a drive the user may
    /// not open says so and names the "cdrom" group.
    bool Open(QString* error = nullptr);
    [[nodiscard]] bool IsOpen() const;

    /// Reads the table of contents: every track (its number as the disc gives it, first and last
    /// sector, audio or data) and the lead-out. The last sector of an audio track is the one
    /// paranoia reads up to (it leaves out the gap before a data session). nullopt with a message
    /// when there is no disc or the table cannot be read or makes no sense.
    std::optional<TCdToc> ReadToc(QString* error = nullptr);

    /// Opens and closes the tray where the drive allows it; a disc image has none.
    TrayResult Eject(QString* message = nullptr);
    TrayResult CloseTray(QString* message = nullptr);

private:
    struct Handle;
    QString m_device;
    bool m_isImage = false;
    std::unique_ptr<Handle> m_handle;
};

/// Routes libcdio's own messages to the debug channel instead of stderr (once per process).
void QuietCdioLogging();
