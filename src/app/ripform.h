#pragma once

#include "core/accuraterip.h"
#include "core/cddb.h"
#include "core/riptracks.h"
#include "core/settingsstore.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TAccurateRipInfo;
class TArtworkDownloader;
class TDiscLookup;
class TRipSession;
struct JobResult;
enum class JobPhase;

/// The "CD Ripper" page of the main window: the drives (and disc images chosen by the user), the
/// disc's tracks with their tags from the CDDB server and a cover, the tag edits, and the rip of the
/// checked tracks into WAV files of the page's own folder inside the temporary folder. The encoding
/// of the ripped tracks is handed to the window's job through encodeRequested.
///
/// Nothing here waits for the drive or the network: the table of contents, the drive list and the
/// tray run on the global thread pool, the lookups are asynchronous and the rip has its own worker.
class TRipForm : public QWidget {
    Q_OBJECT
public:
    /// What the page needs of the window it sits in.
    struct Host {
        /// The settings a job would start with now (the window's controls included).
        std::function<AllSettings()> Settings;
        /// Starts the encoding job of the ripped tracks; false when the job refused to start.
        std::function<bool(const QList<TTrackInfo>& tracks, const QList<int>& rows)> StartEncoding;
        /// Why the chosen codec cannot encode now (its program is missing), or empty.
        std::function<QString()> CheckEncoder;
        /// Opens the program settings on their "CD Ripper" page.
        std::function<void()> OpenOptions;
    };

    TRipForm(QString programFolder, QString title, Host host, QWidget* parent = nullptr);
    ~TRipForm() override;

    /// Lists the drives of the machine (in the background) and reads the first one's disc.
    void FillDriveList();
    /// Puts a disc image (its ".cue" sheet) into the drive list, chooses it and reads it: what
    /// choosing a file in the "Disc image" dialog does.
    void OpenDiscImage(const QString& cuePath);
    /// Reads the chosen drive's disc: table of contents, CDDB lookup, cover.
    void ReadDisc();
    /// Starts ripping the checked tracks.
    void RipBtnClick();
    /// Asks "Stop ripping to wav?" and stops on Yes; afterStop runs when the rip was stopped.
    void StopCDBtnClick(std::function<void()> afterStop = {});

    /// True while a disc is read (table, lookup or cover).
    [[nodiscard]] bool IsReading() const { return m_reading; }
    /// True while tracks are ripped (before the encoding job starts).
    [[nodiscard]] bool IsRipping() const;
    /// The rows as the page holds them, with the edits applied.
    [[nodiscard]] const QList<TTrackInfo>& Tracks() const { return m_tracks; }
    /// What verification said about each row ("Accurately ripped (confidence 2)", ...; empty where
    /// nothing was verified).
    [[nodiscard]] QStringList VerificationTexts() const;
    /// The folder of this disc's WAVs and cover (empty before the first read).
    [[nodiscard]] const QString& DiscFolder() const { return m_discFolder; }

    /// The window's job changed phase: Rip, Refresh and the tray wait while a job runs.
    void JobPhaseChanged(JobPhase phase);
    /// The window's job has ended: a rip job's WAVs go.
    void JobFinished(const JobResult& result);

signals:
    /// A rip started (true) or ended, by Stop or by handing over to the job (false).
    void rippingChanged(bool ripping);
    /// The window caption while ripping ("45% [Rip to WAV] [Ondrel]"); empty gives the title back.
    void captionChanged(const QString& caption);
    /// A disc has been read (its rows are in the list).
    void discRead();

private:
    QWidget* CreateTrackPage();
    QWidget* CreateProgressPage();
    QLineEdit* AddEdit(const char* name, const QString& caption, int row, int column);

    void DriversListChange();
    void EjectBtnClick(bool close);
    void ImageBtnClick();
    void CoverBtnClick();
    void TracksListClick();
    void StoreEdit(QLineEdit* edit, const QString& text);
    void TrackItemChanged(QTreeWidgetItem* item, int column);

    void TocRead(
        quint64 generation, const QString& device, const std::optional<TCdToc>& toc, const QString& error);
    void LookupDone();
    /// Asks which of several MusicBrainz releases the disc is; the rows follow the answer.
    void ChooseRelease();
    void FillRows();
    void ShowRows();
    void DownloadCover();
    void CoverDone();
    void EndReading();
    void ShowCover(const QString& path);
    void SetMessage(const QString& text);
    void UpdateButtons();

    void RipProgress(int itemPercent, int totalPercent, const QString& status);
    void RipTrackFinished(int row, RipState state, const QString& error);
    void RipFinished(bool stopped);
    void ShowVerification();
    void FillCDProgressList();
    void SetProgressState(int row, RipState state);
    void EndRip();
    void RemoveWavs();
    [[nodiscard]] QString CurrentDevice() const;
    [[nodiscard]] bool NewDiscFolder(const QString& temp);
    void RemoveDiscFolder();

    QString m_programFolder;
    QString m_title;
    Host m_host;

    QStackedWidget* m_stack = nullptr;
    QComboBox* m_driversList = nullptr;
    QToolButton* m_imageBtn = nullptr;
    QToolButton* m_refreshBtn = nullptr;
    QToolButton* m_ejectBtn = nullptr;
    QToolButton* m_closeTrayBtn = nullptr;
    QToolButton* m_optionsBtn = nullptr;
    QToolButton* m_ripBtn = nullptr;
    QTreeWidget* m_tracksList = nullptr;
    QLineEdit* m_titleEdit = nullptr;
    QLineEdit* m_albumEdit = nullptr;
    QLineEdit* m_artistEdit = nullptr;
    QLineEdit* m_albumArtistEdit = nullptr;
    QLineEdit* m_genreEdit = nullptr;
    QLineEdit* m_commentEdit = nullptr;
    QLineEdit* m_dateEdit = nullptr;
    QLineEdit* m_trackNoEdit = nullptr;
    QLabel* m_coverImg = nullptr;
    QPushButton* m_coverBtn = nullptr;
    QLabel* m_waitPanel = nullptr;
    QLabel* m_messageLabel = nullptr;

    QProgressBar* m_itemProgressBar = nullptr;
    QProgressBar* m_ripProgressBar = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_stopCDBtn = nullptr;
    QTreeWidget* m_progressList = nullptr;

    QList<TTrackInfo> m_tracks;
    QString m_device; ///< the drive or image the rows were read from
    std::optional<TCdToc> m_toc;
    QString m_discFolder;
    QString m_coverPath; ///< the cover every track carries (downloaded or chosen), or empty
    TDiscLookup* m_lookup = nullptr;
    TArtworkDownloader* m_downloader = nullptr;
    TRipSession* m_session = nullptr;
    TAccurateRipInfo* m_accurateRip = nullptr;
    QList<TArChecksums> m_checksums; ///< of the last rip, one per audio row
    bool m_verifyRip = false; ///< the running or last rip is verified
    bool m_verifying = false; ///< the last rip's verdicts wait for the database
    quint64 m_generation = 0; ///< a background answer for an older read is dropped
    bool m_reading = false;
    bool m_trayBusy = false;
    bool m_jobBusy = false;
    bool m_ripJob = false; ///< the window's job encodes this page's WAVs
    bool m_filling = false; ///< the edits are being filled from a row
    int m_editRow = -1; ///< the row the edits show
};
