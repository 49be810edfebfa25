// The settings windows driven by their controls' names: what closing them stores in settings.ini
// and custom.ini and what `ondrel-cli plan` then builds, the enabling rules and first-start values,
// hand-edited files with values out of range, a data folder that cannot be written, and the
// captions `ondrel-cli settings` prints for the controls.
#include "codecsettingsform.h"
#include "core/codeclist.h"
#include "core/controlcaptions.h"
#include "core/inistore.h"
#include "core/settingsstore.h"
#include "filtersform.h"
#include "guitestutil.h"
#include "mainform.h"
#include "settingsform.h"
#include "testutil.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Fixture for the settings-window tests: each test gets a fresh temporary data folder, and every
// window, ini read and command-line run in the test points at that folder.
class SettingsWindowsTest : public ::testing::Test {
protected:
    // Every path below is built from m_data, so a temporary folder that could not be created stops
    // the test here.
    void SetUp() override { ASSERT_TRUE(m_data.isValid()); }

    // Builds the main window on the test environment for the data folder, shows it and waits up to
    // 5000 ms for the profile list to fill. Tests drop the returned pointer with reset() and call
    // open() again to stand for a restart that reads back what the last window stored.
    std::unique_ptr<TMainForm> open()
    {
        auto w = std::make_unique<TMainForm>(guitest::testEnvironment(m_data.path()));
        w->show();
        // A non-empty ProfilesList is the sign the tests use that the window has loaded its data
        // and can be driven.
        guitest::waitFor([&] { return w->findChild<QComboBox*>("ProfilesList")->count() > 0; }, 5000);
        return w;
    }

    // Looks a control up by object name within w and its descendants. A missing one records a
    // non-fatal failure carrying the name, so a renamed control shows up in the output by name;
    // null is still returned.
    template <class T> static T* child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(c) << name;
        return c;
    }

    // Reads settings.ini from disk on each call, so it sees what the windows wrote when they
    // closed, not a cached copy.
    IniDocument settingsIni() const { return IniFile(settingsIniPath(m_data.path())).read(); }

    /// The command lines `ondrel-cli plan` prints for one file with the data folder's settings.
    QString plan(const QString& codec)
    {
        // The one-second tone is made only once per data folder. If it cannot be made, the empty
        // result makes the caller's contains() checks fail.
        const QString wav = m_data.filePath("tone.wav");
        if (!QFile::exists(wav) && !testutil::makeTone(wav, 1.0))
            return {};
        // The CLI gets the same data folder as the window, so it plans with the settings the
        // window just stored; output goes to an "out" folder inside the temporary folder.
        const auto r = testutil::run(testutil::binDir() + "/ondrel-cli",
            { "plan", "--data-dir", m_data.path(), "--codec", codec, "--out", m_data.filePath("out"), wav });
        // Standard output and error are joined so a message on either stream can be matched.
        return QString::fromUtf8(r.out + r.err);
    }

    // Removed with its contents when the fixture is destroyed, so no test sees another's ini
    // files.
    QTemporaryDir m_data;
};

TEST_F(SettingsWindowsTest, ProgramSettingsFirstStartRulesAndStore)
{
    auto w = open();
    child<QToolButton>(w.get(), "SettingsBtn")->click();
    TSettingsForm* f = w->SettingsForm();
    ASSERT_TRUE(guitest::waitFor([&] { return f->isVisible(); }));
    EXPECT_EQ(f->windowTitle(), "Settings [ESC to close]");
    EXPECT_EQ(f->windowModality(), Qt::WindowModal);
    auto* pages = child<QTabWidget>(f, "SettingsPage");
    // The seven tabs are indexes 0 to 6, which the hand-edited test relies on when it stores page
    // 7.
    EXPECT_EQ(pages->count(), 7);
    // "&&" is how Qt writes a single literal ampersand in widget text, so the tab shows "Artwork &
    // Tags".
    EXPECT_EQ(pages->tabText(2), "Artwork && Tags");
    EXPECT_EQ(pages->currentIndex(), 0);

    // First start.
    EXPECT_EQ(child<QComboBox>(f, "FileLenghtList")->currentText(), "Add all files");
    EXPECT_FALSE(child<QSpinBox>(f, "FileLengthEdit")->isEnabled());
    EXPECT_EQ(child<QSpinBox>(f, "FileLengthEdit")->value(), 1800);
    EXPECT_FALSE(child<QComboBox>(f, "ArtworkList")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(f, "Artwork2Btn")->isEnabled());
    EXPECT_EQ(child<QComboBox>(f, "PostEncode2List")->currentText(), "Do nothing");
    EXPECT_FALSE(child<QCheckBox>(f, "ReplayGainBtn")->isChecked());
    EXPECT_FALSE(child<QSlider>(f, "ReplayGainBar")->isEnabled());
    EXPECT_EQ(child<QLineEdit>(f, "ReplayGainEdit")->text(), "89");
    // The first-start process count is the ideal thread count clamped to 1..16, minus one because
    // index 0 is the first entry: 8 threads gives index 7, 32 threads gives 15, and a count of 0
    // gives 0.
    EXPECT_EQ(child<QComboBox>(f, "ProcessCountList")->currentIndex(),
        std::clamp(QThread::idealThreadCount(), 1, 16) - 1);
    EXPECT_FALSE(child<QCheckBox>(f, "RevertDefBtn")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(f, "TempEdit")->isReadOnly());

    // Rules.
    child<QCheckBox>(f, "FolderStructBtn")->click(); // off: the list and the three custom controls
    for (const char* name : { "FolderStructList", "CustomFolderEdit", "CustomFileNameEdit", "DirDepthEdit" })
        EXPECT_FALSE(child<QWidget>(f, name)->isEnabled()) << name;
    child<QCheckBox>(f, "FolderStructBtn")->click();
    // Index 2 enables the custom folder text but not the depth box; index 3 below does the
    // reverse.
    child<QComboBox>(f, "FolderStructList")->setCurrentIndex(2);
    EXPECT_TRUE(child<QLineEdit>(f, "CustomFolderEdit")->isEnabled());
    EXPECT_FALSE(child<QSpinBox>(f, "DirDepthEdit")->isEnabled());
    child<QComboBox>(f, "FolderStructList")->setCurrentIndex(3);
    EXPECT_FALSE(child<QLineEdit>(f, "CustomFolderEdit")->isEnabled());
    EXPECT_TRUE(child<QSpinBox>(f, "DirDepthEdit")->isEnabled());
    // With ArtworkBtn on and list index 1, the priority list is enabled while Artwork2Btn and
    // RGScanBtn stay disabled; RGScanBtn waits on ReplayGainBtn.
    child<QCheckBox>(f, "ArtworkBtn")->click();
    child<QComboBox>(f, "ArtworkList")->setCurrentIndex(1);
    EXPECT_TRUE(child<QComboBox>(f, "ArtworkPriortyList")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(f, "Artwork2Btn")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(f, "RGScanBtn")->isEnabled());
    child<QCheckBox>(f, "ReplayGainBtn")->click();
    EXPECT_TRUE(child<QSlider>(f, "ReplayGainBar")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>(f, "RGScanBtn")->isEnabled());
    EXPECT_EQ(child<QCheckBox>(f, "RGScanBtn")->text(), "Compute with the built-in scanner");
    EXPECT_FALSE(child<QCheckBox>(f, "RGScanBtn")->isChecked()); // off at first start
    child<QCheckBox>(f, "RGScanBtn")->click();
    // The slider counts tenths: 895 shows as 89 and 5 joined by the locale's decimal point and is
    // stored as RGvalue 895.
    child<QSlider>(f, "ReplayGainBar")->setValue(895);
    // Taking the decimal point from QLocale keeps the check valid under locales that write a
    // comma.
    EXPECT_EQ(child<QLineEdit>(f, "ReplayGainEdit")->text(), QString("89") + QLocale().decimalPoint() + "5");
    child<QComboBox>(f, "FileLenghtList")->setCurrentIndex(2);
    EXPECT_TRUE(child<QSpinBox>(f, "FileLengthEdit")->isEnabled());

    // The post-encode list is mirrored in the main window at once.
    auto* post = child<QComboBox>(f, "PostEncode2List");
    // setCurrentIndex does not emit QComboBox::activated, which Qt emits only for user choices, so
    // the test emits it by hand to stand for a pick by the user.
    post->setCurrentIndex(2);
    emit post->activated(2);
    EXPECT_EQ(child<QComboBox>(w.get(), "PostEncodeList")->currentIndex(), 2);
    // So are the extra columns.
    child<QCheckBox>(f, "ShowExtraColumnsBtn")->click();
    EXPECT_TRUE(child<QTreeView>(w.get(), "FileList")->isColumnHidden(3));

    child<QComboBox>(f, "OverWriteList")->setCurrentIndex(1);
    child<QComboBox>(f, "ProcessCountList")->setCurrentIndex(1);
    child<QCheckBox>(f, "AlwaysTopBtn")->setChecked(true);
    pages->setCurrentIndex(3);
    // reject() is what Escape triggers on a dialog; the stores checked below show that closing
    // this way still saves the settings.
    f->reject(); // Escape
    EXPECT_FALSE(f->isVisible());
    // "Always on top" reaches the main window, this window and the effects window when it closes.
    for (QWidget* top : std::initializer_list<QWidget*> { w.get(), f, w->FiltersForm() })
        EXPECT_TRUE(top->windowFlags() & Qt::WindowStaysOnTopHint) << top->objectName().toStdString();

    // Read after the window closed, so each value comes from the file and not from the controls.
    const IniDocument ini = settingsIni();
    EXPECT_EQ(ini.readInteger("Settings", "skiplist", -1), 1);
    EXPECT_EQ(ini.readInteger("Settings", "Process", -1), 1);
    EXPECT_EQ(ini.readInteger("Settings", "RGvalue", -1), 895);
    EXPECT_EQ(ini.readInteger("Settings", "RG", -1), 1);
    EXPECT_EQ(ini.readInteger("Settings", "rgscan", -1), 1);
    EXPECT_EQ(ini.readInteger("Settings", "folder3", -1), 3);
    EXPECT_EQ(ini.readInteger("Settings", "Post", -1), 2);
    EXPECT_EQ(ini.readInteger("Settings", "extracol", -1), 0);
    // The "Settings" key inside the Settings section holds the tab index left open, 3 here; the
    // reopen below checks it.
    EXPECT_EQ(ini.readInteger("Settings", "Settings", -1), 3);

    // A job planned afterwards reads them: the one-second file is shorter than 1800 seconds.
    const QString planned = plan("lame");
    EXPECT_TRUE(planned.contains("Shorter than threshold: tone.wav")) << planned.toStdString();

    // Reopening shows the page it was closed on; after a restart the extra columns stay hidden.
    w.reset();
    w = open();
    EXPECT_TRUE(child<QTreeView>(w.get(), "FileList")->isColumnHidden(3));
    EXPECT_TRUE(child<QTreeView>(w.get(), "FileList")->isColumnHidden(10));
    EXPECT_FALSE(child<QTreeView>(w.get(), "FileList")->isColumnHidden(2));
    child<QToolButton>(w.get(), "SettingsBtn")->click();
    EXPECT_EQ(child<QTabWidget>(w->SettingsForm(), "SettingsPage")->currentIndex(), 3);
    w->SettingsForm()->reject();
}

TEST_F(SettingsWindowsTest, HandEditedValuesOpenWithTheirDefaults)
{
    // Writes out-of-range or unreadable values before any window opens; update() reports
    // IniFileError::None when the file was written.
    ASSERT_EQ(IniFile(settingsIniPath(m_data.path())).update([](IniDocument& ini) {
        // Page 7 is past the last tab, Process -1 is below the first entry, "twelve" and "1e9x"
        // are not numbers, skiplist 9 and LAmeEncode 5 are past their lists, and "fast" is not a
        // speed. The checks below expect each to open with its first-start value: page 0, the
        // thread-count index, 1800, index 0, VBR, 128 and 100.
        ini.writeString("Settings", "Settings", "7");
        ini.writeString("Settings", "Process", "-1");
        ini.writeString("Settings", "filelength2", "twelve");
        ini.writeString("Settings", "skiplist", "9");
        ini.writeString("Settings", "LAmeEncode", "5");
        ini.writeString("Settings", "LameBit", "1e9x");
        ini.writeString("sox", "speed", "fast");
    }),
        IniFileError::None);
    auto w = open();
    child<QToolButton>(w.get(), "SettingsBtn")->click();
    TSettingsForm* f = w->SettingsForm();
    EXPECT_EQ(child<QTabWidget>(f, "SettingsPage")->currentIndex(), 0); // "General"
    EXPECT_EQ(child<QComboBox>(f, "ProcessCountList")->currentIndex(),
        std::clamp(QThread::idealThreadCount(), 1, 16) - 1);
    EXPECT_EQ(child<QSpinBox>(f, "FileLengthEdit")->value(), 1800);
    EXPECT_EQ(child<QComboBox>(f, "OverWriteList")->currentIndex(), 0);
    f->reject();

    child<QPushButton>(w.get(), "CodecSettingsBtn")->click();
    TCodecSettingsForm* c = w->CodecSettingsForm();
    EXPECT_EQ(child<QComboBox>(c, "LameEncodeList")->currentText(), "VBR");
    EXPECT_EQ(child<QSpinBox>(c, "LameBitrateEdit")->value(), 128);
    c->reject();
    child<QPushButton>(w.get(), "AudioEffectsBtn")->click();
    EXPECT_DOUBLE_EQ(w->FiltersForm()->findChild<QDoubleSpinBox*>("SpeedEdit")->value(), 100.0);
    w->FiltersForm()->reject();
}

TEST_F(SettingsWindowsTest, CodecSettingsStoreAndReachTheCommandLine)
{
    auto w = open();
    auto* codec = child<QComboBox>(w.get(), "AudioCodecList");
    // Index 6 of the codec list is the entry whose settings page the title below names MP3;
    // activated is emitted by hand as in the settings test.
    codec->setCurrentIndex(6);
    emit codec->activated(6);
    child<QPushButton>(w.get(), "CodecSettingsBtn")->click();
    TCodecSettingsForm* c = w->CodecSettingsForm();
    ASSERT_TRUE(guitest::waitFor([&] { return c->isVisible(); }));
    // The two spaces in the title are compared exactly as the window builds it.
    EXPECT_EQ(c->windowTitle(), "Settings for  MP3");
    // The codec settings pages follow the codec list's order, so the page index equals the codec
    // index.
    EXPECT_EQ(child<QStackedWidget>(c, "CodecPages")->currentIndex(), 6);

    // First start: VBR with "2" and quality "3"; lossyWAV is not offered for a lossy codec.
    EXPECT_EQ(child<QComboBox>(c, "LameEncodeList")->currentText(), "VBR");
    EXPECT_EQ(child<QLineEdit>(c, "LameVBREdit")->text(), "2");
    EXPECT_EQ(child<QSpinBox>(c, "LameQualityEdit")->value(), 3);
    EXPECT_FALSE(child<QSpinBox>(c, "LameBitrateEdit")->isEnabled());
    EXPECT_FALSE(child<QComboBox>(c, "LossyWAVQualityList")->isEnabled());
    EXPECT_EQ(child<QComboBox>(c, "AftenEncodeList")->currentText(), "Quality");
    EXPECT_EQ(child<QComboBox>(c, "WMAMethodList")->currentText(), "Bitrate");
    EXPECT_EQ(child<QComboBox>(c, "WMAQualityList")->currentText(), "75");
    EXPECT_EQ(child<QLineEdit>(c, "FDKVBRBitEdit")->text(), "48-56 kbps/channel");

    // Index 0 is the constant-bitrate method: it enables the bitrate box, disables the VBR slider,
    // and is stored as LAmeEncode 0 and summarised as "CBR: 192 kbps".
    child<QComboBox>(c, "LameEncodeList")->setCurrentIndex(0);
    EXPECT_TRUE(child<QSpinBox>(c, "LameBitrateEdit")->isEnabled());
    EXPECT_FALSE(child<QSlider>(c, "LameVBRBar")->isEnabled());
    child<QSpinBox>(c, "LameBitrateEdit")->setValue(192);
    child<QCheckBox>(c, "LameUseMarletBtn")->click();
    EXPECT_TRUE(child<QComboBox>(c, "LameTagList")->isEnabled());
    child<QLineEdit>(c, "CustomCodecOptionsEdit")->setText("--noreplaygain");
    // The Ogg limits follow its bitrate.
    child<QSpinBox>(c, "OggBitrateEdit")->setValue(200);
    EXPECT_EQ(child<QSpinBox>(c, "OggMaxBitrateEdit")->minimum(), 200);
    EXPECT_EQ(child<QSpinBox>(c, "OggMinBitrateEdit")->maximum(), 200);
    c->reject();

    const IniDocument ini = settingsIni();
    EXPECT_EQ(ini.readInteger("Settings", "LAmeEncode", -1), 0);
    EXPECT_EQ(ini.readString("Settings", "LameBit", ""), "192");
    EXPECT_EQ(ini.readInteger("settings", "lamemarlet", -1), 0);
    // The custom options text goes to custom.ini, under the cmd section keyed by the encoder name,
    // not to settings.ini.
    EXPECT_EQ(IniFile(customIniPath(m_data.path())).read().readString("cmd", "lame", ""), "--noreplaygain");
    EXPECT_TRUE(child<QLabel>(w.get(), "SummaryLabel")->text().endsWith("CBR: 192 kbps"));

    const QString planned = plan("lame");
    // The stored method and bitrate become "--cbr -b 192" in the planned command, and the custom
    // text is added to it.
    EXPECT_TRUE(planned.contains("--cbr -b 192")) << planned.toStdString();
    EXPECT_TRUE(planned.contains("--noreplaygain")) << planned.toStdString();

    // The custom text stays with its codec when another codec's page is opened.
    codec->setCurrentIndex(13);
    emit codec->activated(13);
    child<QPushButton>(w.get(), "CodecSettingsBtn")->click();
    EXPECT_EQ(c->windowTitle(), "Settings for  FLAC");
    EXPECT_EQ(child<QLineEdit>(c, "CustomCodecOptionsEdit")->text(), "");
    // LossyWAV quality is offered only for a lossless codec; its encoder-option box stays disabled
    // at index 0 and is enabled from index 3.
    EXPECT_TRUE(child<QComboBox>(c, "LossyWAVQualityList")->isEnabled()); // a lossless codec
    EXPECT_FALSE(child<QCheckBox>(c, "LossyWAVEncoderOptBtn")->isEnabled());
    child<QComboBox>(c, "LossyWAVQualityList")->setCurrentIndex(3);
    EXPECT_TRUE(child<QCheckBox>(c, "LossyWAVEncoderOptBtn")->isEnabled());
    // Back to index 0, where the option box was disabled, before closing.
    child<QComboBox>(c, "LossyWAVQualityList")->setCurrentIndex(0);
    c->reject();
    codec->setCurrentIndex(6);
    emit codec->activated(6);
    child<QPushButton>(w.get(), "CodecSettingsBtn")->click();
    EXPECT_EQ(child<QLineEdit>(c, "CustomCodecOptionsEdit")->text(), "--noreplaygain");

    // HE AAC and TVBR never go together.
    auto* method = child<QComboBox>(c, "QaacEncodeMethodList");
    auto* he = child<QCheckBox>(c, "QaacHEBtn");
    he->setChecked(true);
    method->setCurrentIndex(1);
    // answerBox presses Ok on the TvbrWarning box the index change raises.
    ASSERT_TRUE(guitest::answerBox(c, QMessageBox::Ok, "TvbrWarning"));
    EXPECT_FALSE(he->isChecked());
    he->click();
    QMessageBox* box = guitest::waitForBox(c, "TvbrWarning");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "TVBR is not available with HE AAC mode.");
    box->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(he->isChecked());
    c->reject();

    // The dcaenc bitrate is not kept.
    child<QSlider>(c, "DCABitrateBar")->setValue(2000);
    EXPECT_EQ(child<QSpinBox>(c, "DCABitrateEdit")->value(), 2000);
    w.reset();
    w = open();
    // Values() hands the stored codec settings back as text, so the expected value is a string.
    EXPECT_EQ(w->CodecSettingsForm()->Values().DCABitrateEdit, "1504");
}

TEST_F(SettingsWindowsTest, EffectsWindowAndTheFiltersButton)
{
    auto w = open();
    auto* filters = child<QPushButton>(w.get(), "AudioEffectsBtn");
    // The button's tool tip reports whether effects are on, and changes once the effects window
    // closes with EnableBtn set.
    EXPECT_EQ(filters->toolTip(), "Audio Effects/Filters are disabled");
    filters->click();
    TFiltersForm* f = w->FiltersForm();
    ASSERT_TRUE(guitest::waitFor([&] { return f->isVisible(); }));
    EXPECT_EQ(f->windowTitle(), "Audio Effects/Filters");
    EXPECT_NE(f->windowModality(), Qt::WindowModal); // the main window stays usable
    // While EnableBtn is off every effect control is disabled; GuardBtn is still checked, its
    // first-start value.
    for (const char* name : { "VolumeBtn", "VolumeEdit", "NormBtn", "ThreadBtn", "GuardBtn", "SpeedEdit" })
        EXPECT_FALSE(child<QWidget>(f, name)->isEnabled()) << name;
    EXPECT_TRUE(child<QCheckBox>(f, "GuardBtn")->isChecked());
    child<QCheckBox>(f, "EnableBtn")->click();
    EXPECT_TRUE(child<QCheckBox>(f, "ThreadBtn")->isEnabled());
    // VolumeEdit needs both EnableBtn and VolumeBtn.
    EXPECT_FALSE(child<QSpinBox>(f, "VolumeEdit")->isEnabled()); // VolumeBtn is off
    child<QCheckBox>(f, "VolumeBtn")->click();
    EXPECT_TRUE(child<QSpinBox>(f, "VolumeEdit")->isEnabled());
    // A volume of 150 percent appears as "-v 1.5" in the planned command, the percentage divided
    // by 100.
    child<QSpinBox>(f, "VolumeEdit")->setValue(150);
    child<QCheckBox>(f, "ThreadBtn")->click();
    f->reject();
    EXPECT_EQ(filters->toolTip(), "Audio Effects/Filters are enabled");

    const IniDocument ini = settingsIni();
    EXPECT_EQ(ini.readInteger("sox", "Enable", -1), 1);
    EXPECT_EQ(ini.readInteger("sox", "Thread", -1), 1);
    EXPECT_EQ(ini.readString("sox", "VolEdit2", ""), "150");
    const QString planned = plan("flac");
    // ThreadBtn on reaches the FLAC command as "--multi-threaded".
    EXPECT_TRUE(planned.contains("--multi-threaded")) << planned.toStdString();
    EXPECT_TRUE(planned.contains("-v 1.5")) << planned.toStdString();

    w.reset();
    w = open();
    w->findChild<QPushButton*>("AudioEffectsBtn")->click();
    // After a restart the window reads Thread 1 back from settings.ini.
    EXPECT_TRUE(child<QCheckBox>(w->FiltersForm(), "ThreadBtn")->isChecked());
    w->FiltersForm()->reject();
}

TEST_F(SettingsWindowsTest, UnwritableSettingsFileIsReported)
{
    // A folder where settings.ini should be: nothing can be read or written, and the windows
    // still open with their first-start values.
    QDir().mkpath(settingsIniPath(m_data.path()));
    auto w = open();
    child<QPushButton>(w.get(), "AudioEffectsBtn")->click();
    child<QCheckBox>(w->FiltersForm(), "EnableBtn")->click();
    w->FiltersForm()->reject();
    // The error box is raised on the main window after the effects window has closed, not on the
    // effects window itself.
    QMessageBox* box = guitest::waitForBox(w.get(), "SaveError");
    ASSERT_TRUE(box);
    // Only the start of the text is compared because the path of the failed file follows it.
    EXPECT_TRUE(box->text().startsWith("Cannot save the effects settings to ")) << box->text().toStdString();
    box->button(QMessageBox::Ok)->click();
}

TEST_F(SettingsWindowsTest, ShellExtensionEntry)
{
    // The user's applications folder of this test.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.filePath("xdg")));
    auto w = open();
    child<QToolButton>(w.get(), "SettingsBtn")->click();
    TSettingsForm* f = w->SettingsForm();
    child<QPushButton>(f, "ShellRegisterBtn")->click();
    QMessageBox* box = guitest::waitForBox(f, "SettingsMessage");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Register successful.");
    box->button(QMessageBox::Ok)->click();
    const QString entry = testutil::readFile(f->ShellEntryPath());
    EXPECT_TRUE(f->ShellEntryPath().startsWith(m_data.filePath("xdg")));
    EXPECT_TRUE(entry.contains("Name=Encode with Ondrel\n"));
    // Either the plain path with %F or an Exec line that starts with a quote is accepted.
    EXPECT_TRUE(entry.contains("Exec=" + testutil::binDir() + "/ondrel %F\n") || entry.contains("Exec=\""));
    // Either MIME name for FLAC is accepted.
    EXPECT_TRUE(entry.contains("audio/flac") || entry.contains("audio/x-flac"));
    EXPECT_TRUE(entry.contains("audio/mpeg"));

    child<QPushButton>(f, "ShellUnregisterBtn")->click();
    box = guitest::waitForBox(f, "SettingsMessage");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Unregister succesfull.");
    box->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(QFile::exists(f->ShellEntryPath()));
    // A second unregister, with the entry already gone, reports failure with its error code in the
    // text.
    child<QPushButton>(f, "ShellUnregisterBtn")->click();
    box = guitest::waitForBox(f, "SettingsMessage");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Cannot unregister. Error:0");
    box->button(QMessageBox::Ok)->click();
    f->reject();
    // Restored so later tests in the same process use the real applications folder.
    qunsetenv("XDG_DATA_HOME");
}

} // namespace

namespace {

// Searches a layout and every layout nested in it for w; items that are spacers hold neither a
// widget nor a layout and are passed over.
bool holds(const QLayout* layout, const QWidget* w)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w || (item->layout() && holds(item->layout(), w)))
            return true;
    }
    return false;
}

/// The words a user reads beside a control, found the way the eye finds them: the control's own
/// text, the label that names it, its form row's label, the nearest check box or label before it
/// in its row (a tool tip where that is only an icon), or the title of the box it sits in.
/// `titleBox` is set when the box's title was the text.
QString seenCaption(QWidget* w, const QGroupBox** titleBox)
{
    *titleBox = nullptr;
    // A button carries its own words, so its text wins over any label near it.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return withoutAccelerator(b->text());
    QWidget* window = w->window();
    // A label whose buddy is the control names it, wherever the label sits in the window.
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->buddy() == w)
            return withoutAccelerator(l->text());
    // Only rows whose label cell holds a QLabel count; the field cell may be a nested layout that
    // holds the control.
    for (QFormLayout* form : window->findChildren<QFormLayout*>())
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
            QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
            if (!field || !label || !qobject_cast<QLabel*>(label->widget()))
                continue;
            if (field->widget() == w || (field->layout() && holds(field->layout(), w)))
                return withoutAccelerator(qobject_cast<QLabel*>(label->widget())->text());
        }
    // In a box layout the search walks back from the control to the nearest button or label;
    // layout items that are not widgets give null and the casts skip them. An empty label text, as
    // with an icon-only label, falls back to the control's tool tip.
    for (QBoxLayout* box : window->findChildren<QBoxLayout*>()) {
        const int at = box->indexOf(w);
        if (at < 0)
            continue;
        for (int i = at - 1; i >= 0; --i) {
            QWidget* before = box->itemAt(i)->widget();
            if (auto* b = qobject_cast<QAbstractButton*>(before))
                return withoutAccelerator(b->text());
            if (auto* l = qobject_cast<QLabel*>(before))
                return l->text().isEmpty() ? w->toolTip() : withoutAccelerator(l->text());
        }
    }
    // Last resort: the nearest titled group box above the control. titleBox is set so seenPlace
    // does not print that title a second time as the group.
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (auto* g = qobject_cast<QGroupBox*>(p); g && !g->title().isEmpty()) {
            *titleBox = g;
            return g->title();
        }
    // An empty caption means none of the rules found any words.
    return {};
}

/// Where the control sits, worked out from its parents, in the command line's words.
QString seenPlace(QWidget* w, const QString& windowName, const QGroupBox* titleBox)
{
    QString page;
    QString group;
    // Walks from the control up to its window, looking at each parent and the parent above it.
    for (QWidget* p = w->parentWidget(); p && p != w->window(); p = p->parentWidget()) {
        QWidget* holder = p->parentWidget();
        // Only the innermost titled group box is kept, and the one whose title already served as
        // the caption is skipped.
        if (auto* g = qobject_cast<QGroupBox*>(p);
            g && g != titleBox && !g->title().isEmpty() && group.isEmpty())
            group = g->title();
        // When p is a page of a stacked widget, the page name is the tab text when the stack
        // belongs to a tab widget, or the codec caption without "Settings for" for the codec
        // pages. An outer page met later on the way up overwrites an inner one.
        if (auto* stack = qobject_cast<QStackedWidget*>(holder)) {
            if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
                page = withoutAccelerator(tabs->tabText(tabs->indexOf(p)));
            else if (stack->objectName() == "CodecPages")
                page = QString::fromLatin1(codecListItem(stack->indexOf(p))->Caption)
                           .remove(QStringLiteral("Settings for"))
                           .trimmed();
        }
    }
    // The place reads "window: X", then ", page: Y" and ", group: Z" only when found, the same
    // form the command line prints.
    QString out = "window: " + windowName;
    if (!page.isEmpty())
        out += ", page: " + page;
    if (!group.isEmpty())
        out += ", group: " + group;
    return out;
}

} // namespace

// For every key of the settings model that a control shows, `ondrel-cli settings` prints the
// words the user reads beside that control and where to find it, in every window that has one.
TEST_F(SettingsWindowsTest, TheCommandLineNamesEachControlAsTheWindowsShowIt)
{
    // The command line's caption and place lines, by control.
    const auto r
        = testutil::run(testutil::binDir() + "/ondrel-cli", { "settings", "--data-dir", m_data.path() });
    // A failing run stops the test with the CLI's error output.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QMap<QString, QPair<QString, QString>> printed;
    QString control;
    const QStringList lines = QString::fromUtf8(r.out).split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        // A line naming a control starts a record; the next "  caption: " line and the line after
        // it, the place, are stored for that control. mid(11) drops the two-space indent and
        // "caption: ", mid(2) drops the indent, and value() gives an empty place when the caption
        // is the last line.
        static const QRegularExpression controlRe(QStringLiteral("^  section: .*, control: (\\S+), kind: "));
        if (const auto m = controlRe.match(lines[i]); m.hasMatch())
            control = m.captured(1);
        else if (lines[i].startsWith("  caption: "))
            printed[control] = { lines[i].mid(11), lines.value(i + 1).mid(2) };
    }

    auto w = open();
    // Setting names start with one of these window names followed by a dot; TagForm and
    // MergeTagForm are found by object name under the main window.
    const QMap<QString, QWidget*> windows { { "SettingsForm", w->SettingsForm() },
        { "CodecSettingsForm", w->CodecSettingsForm() }, { "FiltersForm", w->FiltersForm() },
        { "TagForm", w->findChild<QDialog*>("TagForm") },
        { "MergeTagForm", w->findChild<QDialog*>("MergeTagForm") }, { "MainForm", w.get() } };
    // Each window by the name the user opens it with.
    const QMap<QString, QString> windowNames { { "SettingsForm",
                                                   child<QToolButton>(w.get(), "SettingsBtn")->text() },
        { "CodecSettingsForm", child<QPushButton>(w.get(), "CodecSettingsBtn")->text() },
        { "FiltersForm", w->FiltersForm()->windowTitle() }, { "TagForm", windows["TagForm"]->windowTitle() },
        { "MergeTagForm", windows["MergeTagForm"]->windowTitle() }, { "MainForm", "main window" } };

    int withControl = 0;
    // Every catalogue key must be printed. Everything after the first dot in its name is the
    // control's object name, looked up in the window named before the dot.
    for (const SettingInfo& s : settingsCatalogue()) {
        SCOPED_TRACE(s.Name.toStdString());
        ASSERT_TRUE(printed.contains(s.Name));
        const auto [caption, place] = printed.value(s.Name);
        const QString windowName = s.Name.section(u'.', 0, 0);
        QWidget* window = windows.value(windowName);
        ASSERT_TRUE(window);
        QWidget* c = window->findChild<QWidget*>(s.Name.section(u'.', 1));
        // Keys printed with a caption starting "none, " have no control to compare against and
        // only need to say why.
        if (caption.startsWith("none, ")) {
            // Kept state or a key only the file holds: said plainly.
            EXPECT_TRUE(caption.contains("kept state") || caption.contains("no control"))
                << caption.toStdString();
            continue;
        }
        ASSERT_TRUE(c) << "no control for a key with a caption";
        ++withControl;
        const QGroupBox* titleBox = nullptr;
        // The printed caption and place must equal what seenCaption and seenPlace find from the
        // live widgets.
        EXPECT_EQ(caption, seenCaption(c, &titleBox));
        EXPECT_EQ(place, seenPlace(c, windowNames.value(windowName), titleBox));
    }
    // More than 100 keys must reach the widget comparison, so a run where most captions fall into
    // the "none" branch still fails.
    EXPECT_GT(withControl, 100);
}
