/*
 * Implements the trimmer dialog, which picks a start and end within one list entry. OpenFor
 * refuses cue entries, unknown lengths and a second open while the window is visible. It then
 * loads m_range from the entry and asks TWaveformLoader for the audio outline. The two sliders and
 * picks on the waveform all pass through m_range.MoveStart or MoveEnd, whose answer is written
 * back into the slider with signals blocked; ShowTexts then refreshes the time edits and the
 * view's selection. Preview buttons play parts of the selection through the shared player bar,
 * whose position moves the view's cursor.
 */
#include "trimmerform.h"

#include "core/pipelinecommands.h"
#include "engine/entrylist.h"
#include "engine/waveform.h"
#include "playerbar.h"
#include "waveformview.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// A read-only display whose fixed width fits "000:00:00.000" plus 16 px, so three-digit hours fit
// without the layout shifting.
QLineEdit* timeEdit(const char* name, const QString& text, QWidget* parent)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignCenter);
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("000:00:00.000")) + 16);
    return e;
}

// Slider values are milliseconds, since FormShow sets the range to the entry's length. A single
// step is 1 ms and a page step is 1000 ms.
QSlider* trimBar(const char* name, QWidget* parent)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setTickPosition(QSlider::NoTicks);
    s->setSingleStep(1);
    s->setPageStep(1000);
    return s;
}

QPushButton* button(const char* name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

TTrimmerForm::TTrimmerForm(TEntryList* list, TPlayerBar* player, const QString& ffmpegPath, QWidget* parent)
    : QDialog(parent)
    , m_list(list)
    , m_player(player)
    , m_waveforms(new TWaveformLoader(ffmpegPath, this))
{
    setObjectName(QStringLiteral("TrimmerForm"));
    setWindowTitle(QStringLiteral("Trimmer"));
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    m_fileLabel = new QLabel(this);
    m_fileLabel->setObjectName(QStringLiteral("FileLabel"));
    // Plain text shows a file name containing markup-like characters literally.
    m_fileLabel->setTextFormat(Qt::PlainText);
    QFont bold = m_fileLabel->font();
    bold.setBold(true);
    m_fileLabel->setFont(bold);
    layout->addWidget(m_fileLabel);

    m_view = new TWaveformView(this);
    layout->addWidget(m_view, 1);

    auto* grid = new QGridLayout;
    m_startBar = trimBar("StartBar", this);
    m_endBar = trimBar("EndBar", this);
    m_startEdit = timeEdit("StartEdit", QStringLiteral("00:00:00.000"), this);
    m_endEdit = timeEdit("EndEdit", QStringLiteral("00:00:00.000"), this);
    grid->addWidget(new QLabel(QStringLiteral("Start:"), this), 0, 0);
    grid->addWidget(m_startBar, 0, 1);
    grid->addWidget(m_startEdit, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("End:"), this), 1, 0);
    grid->addWidget(m_endBar, 1, 1);
    grid->addWidget(m_endEdit, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* durations = new QHBoxLayout;
    m_durationEdit = timeEdit("DurationEdit", QStringLiteral("00:00:00.000"), this);
    m_origDurEdit = timeEdit("OrigDurEdit", QStringLiteral("00:00:00"), this);
    durations->addWidget(new QLabel(QStringLiteral("Selected duration:"), this));
    durations->addWidget(m_durationEdit);
    durations->addSpacing(16);
    durations->addWidget(new QLabel(QStringLiteral("Original duration:"), this));
    durations->addWidget(m_origDurEdit);
    durations->addStretch(1);
    layout->addLayout(durations);

    auto* preview = new QHBoxLayout;
    auto* playSelection = button("PlaySelectionBtn", QStringLiteral("Play selection"), this);
    playSelection->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    auto* playStart = button("PlayStartBtn", QStringLiteral("Play start"), this);
    playStart->setToolTip(QStringLiteral("Play the first three seconds of the selection"));
    auto* playEnd = button("PlayEndBtn", QStringLiteral("Play end"), this);
    playEnd->setToolTip(QStringLiteral("Play the last three seconds of the selection"));
    auto* stop = button("PreviewStopBtn", QStringLiteral("Stop"), this);
    stop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    connect(playSelection, &QPushButton::clicked, this, &TTrimmerForm::PreviewSelection);
    connect(playStart, &QPushButton::clicked, this, &TTrimmerForm::PreviewStart);
    connect(playEnd, &QPushButton::clicked, this, &TTrimmerForm::PreviewEnd);
    connect(stop, &QPushButton::clicked, this, &TTrimmerForm::StopPreview);
    preview->addWidget(playSelection);
    preview->addWidget(playStart);
    preview->addWidget(playEnd);
    preview->addWidget(stop);
    preview->addStretch(1);
    m_resetBtn = button("ResetBtn", QStringLiteral("Reset"), this);
    m_saveBtn = button("SaveBtn", QStringLiteral("Save"), this);
    m_cancelBtn = button("CancelBtn", QStringLiteral("Cancel"), this);
    preview->addWidget(m_resetBtn);
    preview->addWidget(m_saveBtn);
    preview->addWidget(m_cancelBtn);
    layout->addLayout(preview);

    connect(m_startBar, &QSlider::valueChanged, this, &TTrimmerForm::StartBarChange);
    connect(m_endBar, &QSlider::valueChanged, this, &TTrimmerForm::EndBarChange);
    connect(m_resetBtn, &QPushButton::clicked, this, &TTrimmerForm::ResetBtnClick);
    connect(m_saveBtn, &QPushButton::clicked, this, &TTrimmerForm::SaveBtnClick);
    connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_view, &TWaveformView::timePicked, this, &TTrimmerForm::WaveformPicked);

    // Partial outlines keep the "Reading" status; the final one clears it.
    connect(m_waveforms, &TWaveformLoader::progress, this,
        [this](std::shared_ptr<const TWaveform> w) { ShowWaveform(std::move(w), false); });
    connect(m_waveforms, &TWaveformLoader::ready, this,
        [this](std::shared_ptr<const TWaveform> w) { ShowWaveform(std::move(w), true); });
    connect(m_waveforms, &TWaveformLoader::failed, this, [this](const QString& error) {
        m_view->SetWaveform(nullptr);
        m_view->SetStatus(QStringLiteral("No waveform: ") + error);
    });
    // The cursor follows the player only while this window is visible and a piece is playing, so
    // ordinary playback does not move it. Seconds become milliseconds: 1.5 s gives 1500.
    connect(m_player->Player(), &TPlayer::positionChanged, this, [this](double seconds) {
        if (isVisible() && m_player->IsPlayingPiece())
            m_view->SetCursor(qint64(seconds * 1000.0));
    });
    // Whenever piece playback is not running, the cursor is set to -1.
    connect(m_player->Player(), &TPlayer::stateChanged, this, [this] {
        if (!m_player->IsPlayingPiece())
            m_view->SetCursor(-1);
    });
    resize(760, 380);
}

TTrimmerForm::~TTrimmerForm() = default;

// Uses the themed icon when the theme has one. Otherwise it draws one character at 16, 24, 32 and
// 48 px in the palette's window text colour.
QIcon TTrimmerForm::Icon()
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("edit-cut"));
    if (!themed.isNull())
        return themed;
    QIcon icon;
    for (const int size : { 16, 24, 32, 48 }) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        QFont font = QApplication::font();
        font.setPixelSize(size);
        p.setFont(font);
        p.setPen(QApplication::palette().color(QPalette::WindowText));
        p.drawText(pixmap.rect(), Qt::AlignCenter, QString(QChar(0x2702)));
        icon.addPixmap(pixmap);
    }
    return icon;
}

bool TTrimmerForm::OpenFor(int row)
{
    // Refuses an invalid row and refuses a second open while the window is visible, so an edit in
    // progress is never replaced.
    if (!m_list->IsValidRow(row) || isVisible())
        return false;
    const TFileEntry& entry = m_list->Entry(row);
    // Cue entries are refused without any message.
    if (entry.Tags.EntryKind == QLatin1String("cue"))
        return false;
    // A length that is missing or not a number reads as 0 and takes the message below.
    const qint64 length = entry.DurationMs.toLongLong();
    if (length < 1) {
        // Parented to parentWidget, because this dialog is not shown in this case.
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Trimmer"),
            QStringLiteral("%1 cannot be trimmed: its length is not known.")
                .arg(QFileInfo(entry.SourcePath).fileName()),
            QMessageBox::Ok, parentWidget());
        box->setObjectName(QStringLiteral("TrimNoLength"));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return false;
    }
    m_row = row;
    m_source = entry.SourcePath;
    const bool video = m_list->Row(row).Image == TEntryImage::Video;
    // For video entries the track number is TrackPosition plus one; all other entries use 0.
    m_audioTrack = video ? TrackPosition(entry) + 1 : 0;
    // The range must be opened before FormShow reads it.
    m_range.Open(entry.StartMs.toLongLong(), entry.EndMs.toLongLong(), length);
    m_fileLabel->setText(QFileInfo(entry.SourcePath).fileName());
    m_fileLabel->setToolTip(entry.SourcePath);
    FormShow();
    // The outline of the chosen audio track, read while the window is in use.
    m_view->SetWaveform(nullptr);
    m_view->SetStatus(QStringLiteral("Reading the waveform..."));
    // Video entries name their chosen audio stream by "0:" plus AudioTrackId; other entries take
    // the first audio stream with "0:a:0".
    m_waveforms->Request(
        entry.SourcePath, video ? QStringLiteral("0:") + entry.AudioTrackId : QStringLiteral("0:a:0"));
    show();
    raise();
    activateWindow();
    return true;
}

void TTrimmerForm::FormShow()
{
    // Ranges and positions first, without the change rules, so the previous entry's positions
    // never clamp this one's; then the rules once.
    for (QSlider* bar : { m_startBar, m_endBar }) {
        const QSignalBlocker block(bar);
        // QSlider takes int, so lengths above about 24.8 days of milliseconds are capped at the
        // int maximum.
        bar->setRange(0, int(std::min<qint64>(m_range.Length(), std::numeric_limits<int>::max())));
    }
    {
        const QSignalBlocker a(m_startBar);
        const QSignalBlocker b(m_endBar);
        m_startBar->setValue(int(m_range.Start()));
        m_endBar->setValue(int(m_range.End()));
    }
    m_origDurEdit->setText(m_range.LengthText());
    m_view->SetLength(m_range.Length());
    ShowTexts();
}

void TTrimmerForm::ShowTexts()
{
    m_startEdit->setText(m_range.StartText());
    m_endEdit->setText(m_range.EndText());
    m_durationEdit->setText(m_range.DurationText());
    m_view->SetSelection(m_range.Start(), m_range.End());
}

void TTrimmerForm::StartBarChange(int position)
{
    // When the range answers with a value other than the one asked for (asked 5000, answered 4000,
    // for example), the bar is set to 4000 without re-entering this handler.
    const qint64 taken = m_range.MoveStart(position);
    if (taken != position) {
        const QSignalBlocker block(m_startBar);
        m_startBar->setValue(int(taken));
    }
    ShowTexts();
}

void TTrimmerForm::EndBarChange(int position)
{
    const qint64 taken = m_range.MoveEnd(position);
    if (taken != position) {
        const QSignalBlocker block(m_endBar);
        m_endBar->setValue(int(taken));
    }
    ShowTexts();
}

void TTrimmerForm::WaveformPicked(qint64 ms, bool first)
{
    // The first event of a pick chooses the nearer edge, and a tie goes to start. For example,
    // with start 1000 and end 9000, a pick at 4000 is 3000 from start and 5000 from end, so start
    // moves; later events of the same drag keep moving start.
    if (first)
        m_dragStart = std::abs(ms - m_range.Start()) <= std::abs(ms - m_range.End());
    // Through the sliders, so their rules apply.
    (m_dragStart ? m_startBar : m_endBar)->setValue(int(ms));
}

void TTrimmerForm::ResetBtnClick()
{
    // Asked without blocking; only Yes resets, and closing the box any other way keeps the
    // positions.
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Confirm"),
        QStringLiteral("Do you want to reset position values?"), QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("ResetQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (box->clickedButton() != box->button(QMessageBox::Yes))
            return;
        m_range.Reset();
        FormShow();
    });
    box->open();
}

void TTrimmerForm::SaveBtnClick()
{
    // The entry may not have moved meanwhile (the main window is blocked), but a list changed
    // from outside must not take another file's cut.
    if (!m_list->IsValidRow(m_row) || m_list->Entry(m_row).SourcePath != m_source)
        return;
    // Writes the cut together with the texts the edits show; the window stays open afterwards.
    m_list->SetCut(m_row, m_range.Start(), m_range.End(), m_startEdit->text(), m_endEdit->text());
}

void TTrimmerForm::PreviewSelection()
{
    m_player->PlayPiece(m_source, m_range.Start(), m_range.End(), m_audioTrack);
}

void TTrimmerForm::PreviewStart()
{
    // The preview never runs past the end. For example, with a selection of 2000–2500 and a
    // kPreviewMs larger than 500, it plays 2000–2500.
    m_player->PlayPiece(
        m_source, m_range.Start(), std::min(m_range.End(), m_range.Start() + kPreviewMs), m_audioTrack);
}

void TTrimmerForm::PreviewEnd()
{
    // The preview never starts before the selection start, the mirror of PreviewStart.
    m_player->PlayPiece(
        m_source, std::max(m_range.Start(), m_range.End() - kPreviewMs), m_range.End(), m_audioTrack);
}

void TTrimmerForm::StopPreview()
{
    // Only piece playback is stopped, so ordinary playback is left running.
    if (m_player->IsPlayingPiece())
        m_player->StopPlaybackBtnClick();
}

void TTrimmerForm::ShowWaveform(std::shared_ptr<const TWaveform> waveform, bool complete)
{
    m_view->SetWaveform(std::move(waveform));
    m_view->SetStatus(complete ? QString() : QStringLiteral("Reading the waveform..."));
}

void TTrimmerForm::done(int result)
{
    // Preview and waveform reading stop before the dialog closes, and closed is emitted after it
    // is hidden.
    StopPreview();
    m_waveforms->Cancel();
    QDialog::done(result);
    emit closed();
}
