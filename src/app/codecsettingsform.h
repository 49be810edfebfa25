#pragma once

#include "core/backendregistry.h"
#include "core/codecsettings.h"
#include "settingsbinding.h"

#include <QDialog>
#include <QHash>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class QStackedWidget;

/// The codec settings window: one page per codec list item, the custom options of the codec
/// being edited, the decoder options and lossyWAV. Shown window-modal for the selected codec; it
/// hands its values back when it closes (closed()).
class TCodecSettingsForm : public QDialog {
    Q_OBJECT
public:
    TCodecSettingsForm(const BackendPaths& backends, QWidget* parent);

    /// Shows the values and runs the enabling rules once, in their order.
    void Load(const CodecSettings& values, const CustomOptions& custom);
    [[nodiscard]] CodecSettings Values() const;
    /// The custom options with the edited codec's text taken from the edit.
    [[nodiscard]] CustomOptions Custom() const;

    /// Opens the window on the page of a codec list item (0 to 20).
    void OpenFor(int codecItem, TEncoderType selected);
    [[nodiscard]] int CurrentPage() const;

signals:
    void closed();

protected:
    void done(int result) override;

private:
    template <class W> W* make(const char* name, QWidget* parent);
    QComboBox* list(const char* name, QWidget* parent, bool editable = false);
    QSpinBox* spin(const char* name, int min, int max, QWidget* parent);
    /// A check box with its text from the caption table.
    QCheckBox* check(const char* name, QWidget* parent);
    /// The text the window shows for a control (its own or its row's), from the caption table.
    static QString captionOf(const char* name);
    QSlider* bar(const char* name, int min, int max, QWidget* parent);
    QLineEdit* display(const char* name, QWidget* parent);
    QWidget* newPage(int item);
    void addMissingNote(int item, QWidget* page);
    void CreatePages();

    void RunRules();
    void warnTvbr();

    const BackendPaths m_backends;
    QStackedWidget* m_pages = nullptr;
    QLineEdit* m_customEdit = nullptr;
    CustomOptions m_custom;
    int m_editing = -1; ///< the codec item whose custom options the edit shows
    QHash<QString, QWidget*> m_controls;
    QList<TBinding<CodecSettings>> m_bindings;
    bool m_loading = false;

    template <class W> W* c(const char* name) const
    {
        return qobject_cast<W*>(m_controls.value(QString::fromLatin1(name)));
    }
};
