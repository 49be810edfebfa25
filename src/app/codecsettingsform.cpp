/*
 * Builds the codec options dialog. It has one stacked page per codec item (0 to 20), then a shared
 * custom-options edit, the decoder lists and a LossyWAV row under the pages. Every control is
 * created through make, which registers it in m_controls under its object name; the bindings, the
 * rules and Load all find controls by those names through c<> and w. m_bindings ties each stored
 * control to a CodecSettings member. Load writes values into the controls and then replays the
 * enable and display rules through RunRules, while Values and Custom read the controls back.
 * OpenFor shows one page and sets which codec's custom options the shared edit holds.
 */
#include "codecsettingsform.h"

#include "core/backendpackages.h"
#include "core/codeclist.h"
#include "core/controlcaptions.h"
#include "core/settingsstore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Upper bound for the spin boxes that get no tighter range here.
constexpr int kNoRange = 999999;

/// position / divisor as the edits show it, with the user's decimal separator.
QString decimalDisplay(int position, int divisor)
{
    QString t = shortestDecimal(position, divisor);
    return t.replace(u'.', QLocale().decimalPoint());
}

// Uses a scratch CodecSettings with only FDKVBRBar set, so the band text comes from the same
// FDKVBRBitEdit method the settings use.
QString fdkBand(int position)
{
    CodecSettings c;
    c.FDKVBRBar = position;
    return c.FDKVBRBitEdit();
}

} // namespace

// Every control built here is registered under its object name. The name lookups in the bindings,
// the rules and Load depend on that, so a control made any other way cannot be found by them.
template <class W> W* TCodecSettingsForm::make(const char* name, QWidget* parent)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    m_controls.insert(QString::fromLatin1(name), w);
    return w;
}

// Items come from the list table under "CodecSettingsForm." plus the name. An editable list also
// accepts typed values that are not among its items.
QComboBox* TCodecSettingsForm::list(const char* name, QWidget* parent, bool editable)
{
    auto* c = make<QComboBox>(name, parent);
    c->setEditable(editable);
    c->addItems(listItems(QStringLiteral("CodecSettingsForm.") + QString::fromLatin1(name)));
    return c;
}

QSpinBox* TCodecSettingsForm::spin(const char* name, int min, int max, QWidget* parent)
{
    auto* s = make<QSpinBox>(name, parent);
    s->setRange(min, max);
    return s;
}

// The check box caption comes from the same caption table that the form labels use.
QCheckBox* TCodecSettingsForm::check(const char* name, QWidget* parent)
{
    auto* c = make<QCheckBox>(name, parent);
    c->setText(captionOf(name));
    return c;
}

// In debug builds, asserts that every name asked for has a caption, so a missing table entry shows
// up early.
QString TCodecSettingsForm::captionOf(const char* name)
{
    const QString t = captionText(QStringLiteral("CodecSettingsForm.") + QString::fromLatin1(name));
    Q_ASSERT(!t.isEmpty());
    return t;
}

QSlider* TCodecSettingsForm::bar(const char* name, int min, int max, QWidget* parent)
{
    auto* s = make<QSlider>(name, parent);
    s->setOrientation(Qt::Horizontal);
    s->setRange(min, max);
    s->setMinimumWidth(160);
    return s;
}

// A read-only text box for values derived from a bar. Its width is capped at the width of "80-96
// kbps/channel" plus 24 pixels.
QLineEdit* TCodecSettingsForm::display(const char* name, QWidget* parent)
{
    auto* e = make<QLineEdit>(name, parent);
    e->setReadOnly(true);
    e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("80-96 kbps/channel")) + 24);
    return e;
}

TCodecSettingsForm::TCodecSettingsForm(const BackendPaths& backends, QWidget* parent)
    : QDialog(parent)
    , m_backends(backends)
{
    setObjectName(QStringLiteral("CodecSettingsForm"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("CodecPages"));
    layout->addWidget(m_pages, 1);
    // The pages must exist before the binding table below, because w looks their controls up by
    // name.
    CreatePages();

    auto* encoder = new QGroupBox(QStringLiteral("Encoder Options"), this);
    auto* encoderForm = new QFormLayout(encoder);
    m_customEdit = make<QLineEdit>("CustomCodecOptionsEdit", encoder);
    m_customEdit->setToolTip(QStringLiteral("Passed to the encoder after its own options"));
    auto* customLabel = new QLabel(QStringLiteral("Custom options:"), encoder);
    customLabel->setBuddy(m_customEdit);
    encoderForm->addRow(customLabel, m_customEdit);
    layout->addWidget(encoder);

    auto* decoder = new QGroupBox(QStringLiteral("Decoder Options"), this);
    auto* decoderForm = new QFormLayout(decoder);
    decoderForm->addRow(captionOf("BitDepthList"), list("BitDepthList", decoder));
    decoderForm->addRow(captionOf("ChannelList"), list("ChannelList", decoder));
    decoderForm->addRow(captionOf("SampleList"), list("SampleList", decoder));
    layout->addWidget(decoder);

    auto* lossyRow = new QHBoxLayout;
    QComboBox* lossy = list("LossyWAVQualityList", this);
    QCheckBox* lossyExtra = check("LossyWAVEncoderOptBtn", this);
    lossyExtra->setToolTip(
        QStringLiteral("Options to set blocksize to 512 will be passed to encoders that  support it"));
    auto* lossyLabel = new QLabel(captionOf("LossyWAVQualityList"), this);
    lossyLabel->setBuddy(lossy);
    lossyRow->addWidget(lossyLabel);
    lossyRow->addWidget(lossy);
    lossyRow->addWidget(lossyExtra);
    lossyRow->addStretch();
    layout->addLayout(lossyRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("CloseBtn"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    using CS = CodecSettings;
    // Returns null for a name that was never registered; the assertion after the table catches
    // that in debug builds.
    auto w = [this](const char* name) { return m_controls.value(QString::fromLatin1(name)); };
    // LoadBindings and StoreBindings walk these pairs. The derived displays (FDKVBREdit,
    // FDKVBRBitEdit, MPCQualityEdit, NeroQualityEdit, AftenQualityEdit, LameVBREdit) are not in
    // the table; the rules and Load fill them.
    m_bindings = {
        { w("FDKProfileList"), &CS::FDKProfileList },
        { w("FDKGaplessList"), &CS::FDKGaplessList },
        { w("FDKMethodList"), &CS::FDKMethodList },
        { w("FDKBitrateEdit"), &CS::FDKBitrateEdit },
        { w("FDKVBRBar"), &CS::FDKVBRBar },
        { w("FAACBitrateEdit"), &CS::FAACBitrateEdit },
        { w("FHGMethodList"), &CS::FHGMethodList },
        { w("FHGQualityEdit"), &CS::FHGQualityEdit },
        { w("FHGBitrateEdit"), &CS::FHGBitrateEdit },
        { w("FHGProfileList"), &CS::FHGProfileList },
        { w("NeroMethodList"), &CS::NeroMethodList },
        { w("NeroQualityBar"), &CS::NeroQualityBar },
        { w("NeroQualityEdit"), &CS::NeroQualityEdit },
        { w("NeroBitrateEdit"), &CS::NeroBitrateEdit },
        { w("NeroProfileList"), &CS::NeroProfileList },
        { w("QaacEncodeMethodList"), &CS::QaacEncodeMethodList },
        { w("QaacvQualityEdit"), &CS::QaacvQualityEdit },
        { w("QaacBitrateEdit"), &CS::QaacBitrateEdit },
        { w("QaacQualityList"), &CS::QaacQualityList },
        { w("QaacHEBtn"), &CS::QaacHEBtn },
        { w("QaacNoDelayBtn"), &CS::QaacNoDelayBtn },
        { w("AftenEncodeList"), &CS::AftenEncodeList },
        { w("AftenQualityBar"), &CS::AftenQualityBar },
        { w("AftenQualityEdit"), &CS::AftenQualityEdit },
        { w("AftenBitrateEdit"), &CS::AftenBitrateEdit },
        { w("AftenDialogBtn"), &CS::AftenDialogBtn },
        { w("AftenDialogEdit"), &CS::AftenDialogEdit },
        { w("LameEncodeList"), &CS::LameEncodeList },
        { w("LameVBRBar"), &CS::LameVBRBar },
        { w("LameVBREdit"), &CS::LameVBREdit },
        { w("LameBitrateEdit"), &CS::LameBitrateEdit },
        { w("LameQualityEdit"), &CS::LameQualityEdit },
        { w("LameTagList"), &CS::LameTagList },
        { w("LameUseMarletBtn"), &CS::LameUseMarletBtn },
        { w("LameChannelList"), &CS::LameChannelList },
        { w("MPCQualityBar"), &CS::MPCQualityBar },
        { w("OggencodeList"), &CS::OggencodeList },
        { w("OggQualityEdit"), &CS::OggQualityEdit },
        { w("OggBitrateEdit"), &CS::OggBitrateEdit },
        { w("OggManagedBitrateBtn"), &CS::OggManagedBitrateBtn },
        { w("OggMinBitrateEdit"), &CS::OggMinBitrateEdit },
        { w("OggMaxBitrateEdit"), &CS::OggMaxBitrateEdit },
        { w("OggUseMarletBtn"), &CS::OggUseMarletBtn },
        { w("OpusEncodeMethodList"), &CS::OpusEncodeMethodList },
        { w("OpusBitrateEdit"), &CS::OpusBitrateEdit },
        { w("OpusCompEdit"), &CS::OpusCompEdit },
        { w("OpusUseMarletBtn"), &CS::OpusUseMarletBtn },
        { w("WMAMethodList"), &CS::WMAMethodList },
        { w("WMAQualityList"), &CS::WMAQualityList },
        { w("WMABitrateEdit"), &CS::WMABitrateEdit },
        { w("WMACodecList"), &CS::WMACodecList },
        { w("DCABitrateBar"), &CS::DCABitrateBar },
        { w("DCABitrateEdit"), &CS::DCABitrateEdit },
        { w("FLACCompList"), &CS::FLACCompList },
        { w("FLACEMSBtn"), &CS::FLACEMSBtn },
        { w("FLACUseMarletBtn"), &CS::FLACUseMarletBtn },
        { w("FLACVerifyBtn"), &CS::FLACVerifyBtn },
        { w("FLACCLLevelList"), &CS::FLACCLLevelList },
        { w("FLACCLUseMarletBtn"), &CS::FLACCLUseMarletBtn },
        { w("MACLevelList"), &CS::MACLevelList },
        { w("TAKPresetList"), &CS::TAKPresetList },
        { w("TAKMd5Btn"), &CS::TAKMd5Btn },
        { w("TAKVerifyBtn"), &CS::TAKVerifyBtn },
        { w("TAKLevelList"), &CS::TAKLevelList },
        { w("WavPackMethodList"), &CS::WavPackMethodList },
        { w("WavPackBitrateEdit"), &CS::WavPackBitrateEdit },
        { w("WavPackCorrectionBtn"), &CS::WavPackCorrectionBtn },
        { w("WavPackExtraBtn"), &CS::WavPackExtraBtn },
        { w("BitDepthList"), &CS::BitDepthList },
        { w("ChannelList"), &CS::ChannelList },
        { w("SampleList"), &CS::SampleList },
        { w("LossyWAVQualityList"), &CS::LossyWAVQualityList },
        { w("LossyWAVEncoderOptBtn"), &CS::LossyWAVEncoderOptBtn },
    };
    for (const TBinding<CodecSettings>& b : m_bindings)
        Q_ASSERT(b.Widget);

    // The rules of the controls, each on its own trigger.
    auto onIndex = [this](const char* name, auto rule) {
        connect(c<QComboBox>(name), &QComboBox::currentIndexChanged, this, rule);
    };
    auto onToggle = [this](const char* name, auto rule) {
        connect(c<QCheckBox>(name), &QCheckBox::toggled, this, rule);
    };
    auto onBar = [this](const char* name, auto rule) {
        connect(c<QSlider>(name), &QSlider::valueChanged, this, rule);
    };
    // Enables or disables each named control. A name with no registered control would be a null
    // lookup here.
    auto enable = [this](std::initializer_list<const char*> names, bool on) {
        for (const char* n : names)
            m_controls.value(QString::fromLatin1(n))->setEnabled(on);
    };

    // Index 0 is treated as constant bitrate: only the bitrate edit is enabled. Any other index
    // enables the VBR bar and its two displays.
    onIndex("FDKMethodList", [=, this] {
        const bool cbr = c<QComboBox>("FDKMethodList")->currentIndex() == 0;
        enable({ "FDKBitrateEdit" }, cbr);
        enable({ "FDKVBREdit", "FDKVBRBar", "FDKVBRBitEdit" }, !cbr);
    });
    // Moving the bar refreshes both displays; for example, position 3 shows "3" and the band text
    // that fdkBand(3) gives.
    onBar("FDKVBRBar", [this](int v) {
        c<QLineEdit>("FDKVBREdit")->setText(QString::number(v));
        c<QLineEdit>("FDKVBRBitEdit")->setText(fdkBand(v));
    });
    onIndex("FHGMethodList", [=, this] {
        const bool cbr = c<QComboBox>("FHGMethodList")->currentIndex() == 0;
        enable({ "FHGBitrateEdit", "FHGProfileList" }, cbr);
        enable({ "FHGQualityEdit" }, !cbr);
    });
    // Index 0 enables the quality bar and edit, and indexes 1 and 2 enable the bitrate edit; any
    // other index leaves both disabled.
    onIndex("NeroMethodList", [=, this] {
        const int m = c<QComboBox>("NeroMethodList")->currentIndex();
        enable({ "NeroBitrateEdit" }, m == 1 || m == 2);
        enable({ "NeroQualityEdit", "NeroQualityBar" }, m == 0);
    });
    onBar("NeroQualityBar", [this](int v) { c<QLineEdit>("NeroQualityEdit")->setText(QString::number(v)); });
    // Index 1 is TVBR. Choosing it while HE is checked calls warnTvbr, which unchecks HE.
    onIndex("QaacEncodeMethodList", [=, this] {
        const bool tvbr = c<QComboBox>("QaacEncodeMethodList")->currentIndex() == 1;
        enable({ "QaacvQualityEdit" }, tvbr);
        enable({ "QaacBitrateEdit" }, !tvbr);
        if (tvbr && c<QCheckBox>("QaacHEBtn")->isChecked())
            warnTvbr();
    });
    // The same check from the HE side, so HE and TVBR are never left on together, whichever of the
    // two is changed last.
    onToggle("QaacHEBtn", [this](bool on) {
        if (on && c<QComboBox>("QaacEncodeMethodList")->currentIndex() == 1)
            warnTvbr();
    });
    onIndex("AftenEncodeList", [=, this] {
        const bool quality = c<QComboBox>("AftenEncodeList")->currentIndex() == 0;
        enable({ "AftenQualityEdit", "AftenQualityBar" }, quality);
        enable({ "AftenBitrateEdit" }, !quality);
    });
    onBar(
        "AftenQualityBar", [this](int v) { c<QLineEdit>("AftenQualityEdit")->setText(QString::number(v)); });
    onToggle("AftenDialogBtn", [=](bool on) { enable({ "AftenDialogEdit" }, on); });
    onIndex("LameEncodeList", [=, this] {
        // Only index 2 enables the VBR bar and edit; every other index uses the bitrate edit.
        const bool vbr = c<QComboBox>("LameEncodeList")->currentIndex() == 2;
        enable({ "LameVBREdit", "LameVBRBar" }, vbr);
        enable({ "LameBitrateEdit" }, !vbr);
    });
    // The bar runs from 0 to 900 and shows a hundredth of its position; for example, 245 shows as
    // 2.45.
    onBar("LameVBRBar", [this](int v) { c<QLineEdit>("LameVBREdit")->setText(decimalDisplay(v, 100)); });
    // Checking the Marlet box disables the tag list.
    onToggle("LameUseMarletBtn", [=](bool on) { enable({ "LameTagList" }, !on); });
    onBar(
        "MPCQualityBar", [this](int v) { c<QLineEdit>("MPCQualityEdit")->setText(decimalDisplay(v, 100)); });
    // The minimum and maximum bitrate edits are enabled only in bitrate mode (index 1) while the
    // managed-bitrate box is unchecked.
    auto oggManaged = [=, this] {
        const bool bitrate = c<QComboBox>("OggencodeList")->currentIndex() == 1;
        const bool managed = c<QCheckBox>("OggManagedBitrateBtn")->isChecked();
        enable({ "OggMinBitrateEdit", "OggMaxBitrateEdit" }, bitrate && !managed);
    };
    // Both the mode list and the managed box call oggManaged, so either change works out the
    // minimum and maximum edits again.
    onIndex("OggencodeList", [=, this] {
        const bool bitrate = c<QComboBox>("OggencodeList")->currentIndex() == 1;
        enable({ "OggQualityEdit" }, !bitrate);
        enable({ "OggBitrateEdit", "OggManagedBitrateBtn" }, bitrate);
        oggManaged();
    });
    onToggle("OggManagedBitrateBtn", [=] { oggManaged(); });
    // Keeps minimum ≤ bitrate ≤ maximum. For example, a bitrate of 128 makes 128 the floor of the
    // maximum and the ceiling of the minimum, and QSpinBox moves a value that is now out of range
    // to the nearest bound.
    connect(c<QSpinBox>("OggBitrateEdit"), &QSpinBox::valueChanged, this, [this](int v) {
        c<QSpinBox>("OggMaxBitrateEdit")->setMinimum(v);
        c<QSpinBox>("OggMinBitrateEdit")->setMaximum(v);
    });
    onIndex("WMAMethodList", [=, this] {
        const bool quality = c<QComboBox>("WMAMethodList")->currentIndex() == 0;
        enable({ "WMAQualityList" }, quality);
        enable({ "WMABitrateEdit" }, !quality);
    });
    onIndex("WavPackMethodList", [=, this] {
        const bool hybrid = c<QComboBox>("WavPackMethodList")->currentIndex() == 1;
        enable({ "WavPackBitrateEdit", "WavPackCorrectionBtn" }, hybrid);
    });
    // The bar and the spin box mirror each other over the same 32 to 4096 range. Each blocks the
    // other's signals while setting it, so the pair never loops.
    onBar("DCABitrateBar", [this](int v) {
        const QSignalBlocker block(c<QSpinBox>("DCABitrateEdit"));
        c<QSpinBox>("DCABitrateEdit")->setValue(v);
    });
    connect(c<QSpinBox>("DCABitrateEdit"), &QSpinBox::valueChanged, this, [this](int v) {
        const QSignalBlocker block(c<QSlider>("DCABitrateBar"));
        c<QSlider>("DCABitrateBar")->setValue(v);
    });
    // The extra LossyWAV option needs the list to be enabled (OpenFor sets that) and an index
    // other than 0.
    onIndex("LossyWAVQualityList", [this] {
        QComboBox* l = c<QComboBox>("LossyWAVQualityList");
        c<QCheckBox>("LossyWAVEncoderOptBtn")->setEnabled(l->isEnabled() && l->currentIndex() != 0);
    });

    // Starts from default settings and empty custom options, so every control has a value and
    // every rule has run before the first OpenFor.
    Load(CodecSettings(), CustomOptions());
}

// A page's index in the stack is the order it was added. CreatePages adds pages in codec item
// order, and OpenFor and the note loop at the end of CreatePages rely on index and item being
// equal.
QWidget* TCodecSettingsForm::newPage(int item)
{
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("CodecPage%1").arg(item));
    m_pages->addWidget(page);
    return page;
}

// Items with no encoder get no note. Otherwise there is one hint per missing program of that
// encoder, joined by line breaks, shown in red as plain text. The cast relies on the page already
// having a box layout, which both formPage and noOptions give it.
void TCodecSettingsForm::addMissingNote(int item, QWidget* page)
{
    const auto encoder = encoderForCodecItem(item);
    if (!encoder)
        return;
    QStringList hints;
    for (const Backend b : BackendPaths::programsForCodec(*encoder))
        if (!m_backends.exists(b))
            hints << MissingBackendHint(b, m_backends.programFolder());
    if (hints.isEmpty())
        return;
    auto* note = new QLabel(hints.join(u'\n'), page);
    note->setObjectName(QStringLiteral("MissingBackendLabel"));
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note->setFrameShape(QFrame::StyledPanel);
    note->setMargin(6);
    QPalette p = note->palette();
    p.setColor(QPalette::WindowText, QColor(0xc0, 0x1c, 0x28));
    note->setPalette(p);
    qobject_cast<QBoxLayout*>(page->layout())->insertWidget(0, note);
}

void TCodecSettingsForm::CreatePages()
{
    // The form sits in an outer vertical layout above a stretch, so its rows stay at the top and a
    // note can be inserted above them.
    auto formPage = [this](int item) {
        QWidget* p = newPage(item);
        auto* outer = new QVBoxLayout(p);
        auto* form = new QFormLayout;
        outer->addLayout(form);
        outer->addStretch();
        return std::pair { p, form };
    };
    auto barRow = [](QSlider* b, QWidget* display, QWidget* more = nullptr) {
        auto* row = new QHBoxLayout;
        row->addWidget(b, 1);
        row->addWidget(display);
        if (more)
            row->addWidget(more);
        return row;
    };
    // A page with only a centred, framed label that fills it.
    auto noOptions = [this](int item, const QString& text) {
        QWidget* p = newPage(item);
        auto* l = new QVBoxLayout(p);
        auto* label = new QLabel(text, p);
        label->setAlignment(Qt::AlignCenter);
        label->setFrameShape(QFrame::StyledPanel);
        l->addWidget(label, 1);
    };

    { // 0 FDKAAC
        auto [p, f] = formPage(0);
        f->addRow(captionOf("FDKProfileList"), list("FDKProfileList", p));
        f->addRow(captionOf("FDKGaplessList"), list("FDKGaplessList", p));
        f->addRow(captionOf("FDKMethodList"), list("FDKMethodList", p));
        f->addRow(captionOf("FDKBitrateEdit"), spin("FDKBitrateEdit", 0, kNoRange, p));
        // The FDK VBR bar runs from 1 to 5 and feeds two displays: the number and its bitrate
        // band.
        f->addRow(captionOf("FDKVBRBar"),
            barRow(bar("FDKVBRBar", 1, 5, p), display("FDKVBREdit", p), display("FDKVBRBitEdit", p)));
        addMissingNote(0, p);
    }
    { // 1 FFmpeg AAC
        auto [p, f] = formPage(1);
        // An editable list. The built-in bitrates are used only when the list table gives it no
        // items.
        QComboBox* rate = list("FAACBitrateEdit", p, true);
        if (rate->count() == 0)
            rate->addItems({ "12", "32", "48", "64", "80", "96", "112", "128", "160", "192", "224", "256",
                "320", "620" });
        f->addRow(captionOf("FAACBitrateEdit"), rate);
        addMissingNote(1, p);
    }
    { // 2 FHGAAC
        auto [p, f] = formPage(2);
        f->addRow(captionOf("FHGMethodList"), list("FHGMethodList", p));
        QSpinBox* q = spin("FHGQualityEdit", 1, 6, p);
        q->setToolTip(QStringLiteral("Higher value means higher quality but larger file"));
        f->addRow(captionOf("FHGQualityEdit"), q);
        f->addRow(captionOf("FHGBitrateEdit"), spin("FHGBitrateEdit", 8, 576, p));
        f->addRow(captionOf("FHGProfileList"), list("FHGProfileList", p));
        auto* readme = new QPushButton(QStringLiteral("Some files of fhgaacenc are not shipped: read me"), p);
        readme->setObjectName(QStringLiteral("FHGReadmeBtn"));
        readme->setFlat(true);
        // Opens the readme with the desktop's handler only when the file exists; otherwise the
        // click does nothing.
        connect(readme, &QPushButton::clicked, this, [this] {
            const QString path
                = QDir(m_backends.programFolder()).filePath(QStringLiteral("tools/fhgaacenc/Readme.txt"));
            if (QFile::exists(path))
                QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        });
        f->addRow(readme);
        addMissingNote(2, p);
    }
    { // 3 NeroAAC
        auto [p, f] = formPage(3);
        f->addRow(captionOf("NeroMethodList"), list("NeroMethodList", p));
        QSlider* q = bar("NeroQualityBar", 0, 100, p);
        q->setToolTip(QStringLiteral("Bigger value: higher quality but larger file"));
        f->addRow(captionOf("NeroQualityBar"), barRow(q, display("NeroQualityEdit", p)));
        f->addRow(captionOf("NeroBitrateEdit"), spin("NeroBitrateEdit", 0, kNoRange, p));
        f->addRow(captionOf("NeroProfileList"), list("NeroProfileList", p));
        // The path shown is the program folder joined with the relative location of neroaacenc.
        f->addRow(new QLabel(QStringLiteral("Copy neroaacenc into %1.")
                                 .arg(QDir(m_backends.programFolder())
                                          .filePath(BackendPaths::relativeLocation(Backend::neroaacenc))),
            p));
        addMissingNote(3, p);
    }
    { // 4 QAAC
        auto [p, f] = formPage(4);
        f->addRow(captionOf("QaacEncodeMethodList"), list("QaacEncodeMethodList", p));
        f->addRow(captionOf("QaacvQualityEdit"), spin("QaacvQualityEdit", 0, 127, p));
        f->addRow(captionOf("QaacBitrateEdit"), spin("QaacBitrateEdit", 0, kNoRange, p));
        auto* row = new QHBoxLayout;
        row->addWidget(list("QaacQualityList", p));
        row->addWidget(new QLabel(QStringLiteral("(2 - Best/Slow)"), p));
        row->addStretch();
        f->addRow(captionOf("QaacQualityList"), row);
        f->addRow(check("QaacHEBtn", p));
        f->addRow(check("QaacNoDelayBtn", p));
        addMissingNote(4, p);
    }
    { // 5 AC3
        auto [p, f] = formPage(5);
        f->addRow(captionOf("AftenEncodeList"), list("AftenEncodeList", p));
        f->addRow(captionOf("AftenQualityBar"),
            barRow(bar("AftenQualityBar", 0, 1023, p), display("AftenQualityEdit", p)));
        f->addRow(captionOf("AftenBitrateEdit"), spin("AftenBitrateEdit", 0, kNoRange, p));
        auto* row = new QHBoxLayout;
        row->addWidget(check("AftenDialogBtn", p));
        // The spin box is enabled only while the check box beside it is checked (see the
        // AftenDialogBtn rule).
        QSpinBox* d = spin("AftenDialogEdit", -31, -1, p);
        row->addWidget(d);
        row->addStretch();
        f->addRow(row);
        addMissingNote(5, p);
    }
    { // 6 LAME
        auto [p, f] = formPage(6);
        f->addRow(captionOf("LameEncodeList"), list("LameEncodeList", p));
        // The range 0 to 900 shows as 0 to 9 with two decimals.
        f->addRow(captionOf("LameVBRBar"), barRow(bar("LameVBRBar", 0, 900, p), display("LameVBREdit", p)));
        f->addRow(captionOf("LameBitrateEdit"), spin("LameBitrateEdit", 0, kNoRange, p));
        QSpinBox* q = spin("LameQualityEdit", 0, 9, p);
        q->setToolTip(QStringLiteral("0-Best/Slow"));
        f->addRow(captionOf("LameQualityEdit"), q);
        f->addRow(captionOf("LameTagList"), list("LameTagList", p));
        QCheckBox* marlet = check("LameUseMarletBtn", p);
        marlet->setToolTip(QStringLiteral(
            "Use Marlet instead of Lame. Better unicode handling but may cause  incompatibility"));
        f->addRow(marlet);
        f->addRow(captionOf("LameChannelList"), list("LameChannelList", p));
        addMissingNote(6, p);
    }
    { // 7 MPC
        auto [p, f] = formPage(7);
        // The range 0 to 1000 shows as 0 to 10 with two decimals.
        QSlider* q = bar("MPCQualityBar", 0, 1000, p);
        q->setToolTip(QStringLiteral("Bigger means higher quality but larger file size"));
        f->addRow(captionOf("MPCQualityBar"), barRow(q, display("MPCQualityEdit", p)));
        addMissingNote(7, p);
    }
    { // 8 Ogg Vorbis
        auto [p, f] = formPage(8);
        f->addRow(captionOf("OggencodeList"), list("OggencodeList", p));
        QSpinBox* q = spin("OggQualityEdit", -2, 10, p);
        q->setToolTip(QStringLiteral("- 2 Low, 10 High quality"));
        f->addRow(captionOf("OggQualityEdit"), q);
        f->addRow(captionOf("OggBitrateEdit"), spin("OggBitrateEdit", 0, kNoRange, p));
        f->addRow(check("OggManagedBitrateBtn", p));
        f->addRow(captionOf("OggMinBitrateEdit"), spin("OggMinBitrateEdit", 0, kNoRange, p));
        f->addRow(captionOf("OggMaxBitrateEdit"), spin("OggMaxBitrateEdit", 0, kNoRange, p));
        f->addRow(check("OggUseMarletBtn", p));
        addMissingNote(8, p);
    }
    { // 9 Opus
        auto [p, f] = formPage(9);
        f->addRow(captionOf("OpusEncodeMethodList"), list("OpusEncodeMethodList", p));
        f->addRow(captionOf("OpusBitrateEdit"), spin("OpusBitrateEdit", 0, 512, p));
        QSpinBox* q = spin("OpusCompEdit", 0, 10, p);
        q->setToolTip(QStringLiteral("Higher complexity means longer encoding time"));
        f->addRow(captionOf("OpusCompEdit"), q);
        f->addRow(check("OpusUseMarletBtn", p));
        addMissingNote(9, p);
    }
    { // 10 WMA
        auto [p, f] = formPage(10);
        f->addRow(captionOf("WMAMethodList"), list("WMAMethodList", p));
        f->addRow(captionOf("WMAQualityList"), list("WMAQualityList", p));
        f->addRow(captionOf("WMABitrateEdit"), spin("WMABitrateEdit", 0, kNoRange, p));
        f->addRow(captionOf("WMACodecList"), list("WMACodecList", p));
        addMissingNote(10, p);
    }
    { // 11 dcaenc
        auto [p, f] = formPage(11);
        // The spin box is made before the bar so it can be handed to barRow, and both get the same
        // 32 to 4096 range.
        QSpinBox* edit = spin("DCABitrateEdit", 32, 4096, p);
        f->addRow(captionOf("DCABitrateBar"), barRow(bar("DCABitrateBar", 32, 4096, p), edit));
        addMissingNote(11, p);
    }
    // Items 12, 17, 19 and 20 get a page with only a label, which keeps page indexes equal to item
    // numbers.
    noOptions(12, QStringLiteral("No Options"));
    { // 13 FLAC
        auto [p, f] = formPage(13);
        f->addRow(captionOf("FLACCompList"), list("FLACCompList", p));
        f->addRow(check("FLACEMSBtn", p));
        QCheckBox* marlet = check("FLACUseMarletBtn", p);
        marlet->setToolTip(
            QStringLiteral("Marlet has more options but can cause problems with some systems"));
        f->addRow(marlet);
        f->addRow(check("FLACVerifyBtn", p));
        addMissingNote(13, p);
    }
    { // 14 FLACCL
        auto [p, f] = formPage(14);
        f->addRow(captionOf("FLACCLLevelList"), list("FLACCLLevelList", p));
        f->addRow(check("FLACCLUseMarletBtn", p));
        addMissingNote(14, p);
    }
    { // 15 Monkey's Audio
        auto [p, f] = formPage(15);
        f->addRow(captionOf("MACLevelList"), list("MACLevelList", p));
        addMissingNote(15, p);
    }
    { // 16 TAK
        auto [p, f] = formPage(16);
        f->addRow(captionOf("TAKPresetList"), list("TAKPresetList", p));
        f->addRow(check("TAKMd5Btn", p));
        f->addRow(check("TAKVerifyBtn", p));
        f->addRow(captionOf("TAKLevelList"), list("TAKLevelList", p));
        addMissingNote(16, p);
    }
    noOptions(17, QStringLiteral("No options"));
    { // 18 WavPack
        auto [p, f] = formPage(18);
        f->addRow(captionOf("WavPackMethodList"), list("WavPackMethodList", p));
        f->addRow(captionOf("WavPackBitrateEdit"), spin("WavPackBitrateEdit", 24, 9600, p));
        f->addRow(check("WavPackCorrectionBtn", p));
        f->addRow(check("WavPackExtraBtn", p));
        addMissingNote(18, p);
    }
    noOptions(19, QStringLiteral("No options"));
    noOptions(20, QStringLiteral("No options"));
    // Pages without options still say when their program is missing.
    for (int item : { 12, 17, 19, 20 }) {
        // Looked up by index, which works only because each page was added in its item's position.
        QWidget* p = m_pages->widget(item);
        addMissingNote(item, p);
    }
}

void TCodecSettingsForm::Load(const CodecSettings& values, const CustomOptions& custom)
{
    // While m_loading is set, the rules fired during the restore can still uncheck HE, but
    // warnTvbr shows no message box.
    m_loading = true;
    LoadBindings(m_bindings, values);
    // The displays follow their bars, except the stored texts the builders read.
    c<QLineEdit>("FDKVBREdit")->setText(values.FDKVBREdit());
    c<QLineEdit>("FDKVBRBitEdit")->setText(values.FDKVBRBitEdit());
    c<QLineEdit>("MPCQualityEdit")->setText(decimalDisplay(values.MPCQualityBar, 100));
    // The Ogg range is set from the bitrate before the minimum and maximum are written. Otherwise,
    // bounds left from earlier values could clamp the stored numbers.
    c<QSpinBox>("OggMaxBitrateEdit")->setMinimum(c<QSpinBox>("OggBitrateEdit")->value());
    c<QSpinBox>("OggMinBitrateEdit")->setMaximum(c<QSpinBox>("OggBitrateEdit")->value());
    settingsbinding::setText(c<QSpinBox>("OggMinBitrateEdit"), values.OggMinBitrateEdit);
    settingsbinding::setText(c<QSpinBox>("OggMaxBitrateEdit"), values.OggMaxBitrateEdit);
    m_custom = custom;
    // The custom edit is refreshed only when a codec page is being edited; m_editing is negative
    // before the first OpenFor.
    if (m_editing >= 0)
        m_customEdit->setText(m_custom.at(m_editing));
    RunRules();
    m_loading = false;
}

// Setting a value emits no signal when the value is unchanged, so each rule's signal is emitted
// here by hand with the current state to make sure every rule runs.
void TCodecSettingsForm::RunRules()
{
    // The order of the restore.
    for (const char* name :
        { "QaacEncodeMethodList", "OggencodeList", "AftenEncodeList", "LameEncodeList", "FHGMethodList" })
        emit c<QComboBox>(name)->currentIndexChanged(c<QComboBox>(name)->currentIndex());
    c<QLineEdit>("MPCQualityEdit")->setText(decimalDisplay(c<QSlider>("MPCQualityBar")->value(), 100));
    for (const char* name : { "NeroMethodList", "WMAMethodList", "WavPackMethodList", "FDKMethodList" })
        emit c<QComboBox>(name)->currentIndexChanged(c<QComboBox>(name)->currentIndex());
    // Writes the FDK displays again from the bar's position, replacing the texts Load put there.
    const int fdk = c<QSlider>("FDKVBRBar")->value();
    c<QLineEdit>("FDKVBREdit")->setText(QString::number(fdk));
    c<QLineEdit>("FDKVBRBitEdit")->setText(fdkBand(fdk));
    emit c<QCheckBox>("LameUseMarletBtn")->toggled(c<QCheckBox>("LameUseMarletBtn")->isChecked());
    emit c<QCheckBox>("AftenDialogBtn")->toggled(c<QCheckBox>("AftenDialogBtn")->isChecked());
    emit c<QCheckBox>("OggManagedBitrateBtn")->toggled(c<QCheckBox>("OggManagedBitrateBtn")->isChecked());
    emit c<QComboBox>("LossyWAVQualityList")
        ->currentIndexChanged(c<QComboBox>("LossyWAVQualityList")->currentIndex());
}

// Starts from a fresh CodecSettings and writes each bound control into its member; members with no
// binding keep their default values.
CodecSettings TCodecSettingsForm::Values() const
{
    CodecSettings v;
    StoreBindings(m_bindings, v);
    return v;
}

// A copy of the stored custom options, in which only the codec being edited takes the text now in
// the edit. The range check keeps the write inside Items, and a negative m_editing means no codec
// is being edited.
CustomOptions TCodecSettingsForm::Custom() const
{
    CustomOptions out = m_custom;
    if (m_editing >= 0 && m_editing < kTargetCodecCount)
        out.Items[std::size_t(m_editing)] = m_customEdit->text();
    return out;
}

int TCodecSettingsForm::CurrentPage() const { return m_pages->currentIndex(); }

void TCodecSettingsForm::OpenFor(int codecItem, TEncoderType selected)
{
    using T = TEncoderType;
    // Lossless means one of the listed encoders, or WavPack while the WavPack method list shows
    // index 0. The LossyWAV row is enabled only in that case.
    const bool lossless = selected == T::etFFmpegALAC || selected == T::etFLAC || selected == T::etFLACCL
        || selected == T::etAPE || selected == T::etTAK || selected == T::etTTA
        || (selected == T::etWavPack && c<QComboBox>("WavPackMethodList")->currentIndex() == 0);
    QComboBox* lossy = c<QComboBox>("LossyWAVQualityList");
    lossy->setEnabled(lossless);
    c<QCheckBox>("LossyWAVEncoderOptBtn")->setEnabled(lossless && lossy->currentIndex() != 0);
    // An item that codecListItem does not know leaves the page, the title and the custom edit as
    // they were.
    if (const auto item = codecListItem(codecItem)) {
        m_pages->setCurrentIndex(codecItem);
        setWindowTitle(QString::fromLatin1(item->Caption));
        m_editing = codecItem;
        m_customEdit->setText(m_custom.at(codecItem));
    }
    // Also brings the window forward and gives it focus when it is already shown.
    show();
    raise();
    activateWindow();
}

void TCodecSettingsForm::warnTvbr()
{
    {
        // HE is unchecked with its signals blocked, so its toggle rule does not run again while
        // this one is running.
        const QSignalBlocker block(c<QCheckBox>("QaacHEBtn"));
        c<QCheckBox>("QaacHEBtn")->setChecked(false);
    }
    if (m_loading)
        return;
    // Shown without blocking through open, and deleted when closed, so no pointer to the box is
    // kept.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"),
        QStringLiteral("TVBR is not available with HE AAC mode."), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("TvbrWarning"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TCodecSettingsForm::done(int result)
{
    // The base class runs first, so listeners of closed see the dialog already finished.
    QDialog::done(result);
    emit closed();
}
