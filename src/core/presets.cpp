/*
 * Lists the preset INI files of the program's "profiles" folder, reads each file's encoder item,
 * and applies a preset's keys from section "general" onto CodecSettings. Applying and listing keys
 * both go through applyKeys, which asks a PresetReader for one key at a time. With a real document
 * the reader writes checked values and reports corrections. With an empty document and a key list
 * it only records the key names, so presetKeys gives exactly the keys ApplyPreset reads, in the
 * same order. The TPreset overload of ApplyPreset rereads the file on every call.
 */
#include "core/presets.h"

#include "core/settingsstore.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// The section that ReadPresetFile's "encoder" key and every key read by applyKeys come from.
const QString kGeneral = QStringLiteral("general");

/// Reads preset keys into codec settings with the checks of stored settings.
class PresetReader {
public:
    // Holds references to the document and the settings, so both must outlive the reader. Either
    // list pointer may be null, and then that list is not collected.
    PresetReader(const IniDocument& ini, CodecSettings& codec, QStringList* corrections,
        QStringList* keysRead = nullptr)
        : m_ini(ini)
        , m_codec(codec)
        , m_corrections(corrections)
        , m_keysRead(keysRead)
    {
    }

    // The allowed range is the item count of the named CodecSettingsForm control. A stored v is
    // kept only when 0 <= v < count: with 3 items, 3 or -1 is replaced by def and a correction is
    // added.
    void list(const char* key, const char* control, int CodecSettings::*m, int def)
    {
        seen(key);
        const int count
            = int(listItems(QStringLiteral("CodecSettingsForm.") + QLatin1String(control)).size());
        const int v = m_ini.readInteger(kGeneral, QLatin1String(key), def);
        if (v >= 0 && v < count) {
            m_codec.*m = v;
            return;
        }
        m_codec.*m = def;
        correct(key, QStringLiteral("holds item %1, outside its list of %2").arg(v).arg(count),
            QStringLiteral("item %1").arg(def));
    }

    // Keeps the text exactly as written when looksLikeNumber accepts it; otherwise it stores the
    // default text, which the correction message quotes.
    void number(const char* key, QString CodecSettings::*m, const char* def)
    {
        seen(key);
        const QString d = QString::fromLatin1(def);
        const QString v = m_ini.readString(kGeneral, QLatin1String(key), d);
        if (looksLikeNumber(v)) {
            m_codec.*m = v;
            return;
        }
        m_codec.*m = d;
        correct(key, QStringLiteral("holds \"%1\", which is not a number").arg(v), u'"' + d + u'"');
    }

    /// Returns whether the bar moved (its display rule then runs).
    bool bar(const char* key, int CodecSettings::*m, int min, int max, int def)
    {
        seen(key);
        // Out-of-range values are clamped without a correction: LameQBar=950 becomes 900. "moved"
        // compares against the value held before, so applying the same preset twice returns false
        // the second time.
        const int v = std::clamp(m_ini.readInteger(kGeneral, QLatin1String(key), def), min, max);
        const bool moved = v != m_codec.*m;
        m_codec.*m = v;
        return moved;
    }

    void boolean(const char* key, bool CodecSettings::*m, bool def)
    {
        seen(key);
        // No check and no correction: readBool decides what the text means.
        m_codec.*m = m_ini.readBool(kGeneral, QLatin1String(key), def);
    }

private:
    // Records every key that is asked for, including keys absent from the document; presetKeys
    // relies on this.
    void seen(const char* key)
    {
        if (m_keysRead)
            *m_keysRead += QString::fromLatin1(key);
    }

    // Builds messages such as: Preset key "LameTag" holds item 7, outside its list of 3; using
    // item 0.
    void correct(const char* key, const QString& why, const QString& used)
    {
        if (m_corrections)
            *m_corrections
                += QStringLiteral("Preset key \"%1\" %2; using %3.").arg(QLatin1String(key), why, used);
    }

    const IniDocument& m_ini;
    CodecSettings& m_codec;
    QStringList* m_corrections;
    QStringList* m_keysRead;
};

} // namespace

QString presetsFolder(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("profiles"));
}

void ReadPresetFile(TPreset& preset, const QString& path)
{
    // A file without the "encoder" key gets -1. Name uses completeBaseName, so "My.Mp3.ini" lists
    // as "My.Mp3".
    preset.Encoder = IniFile(path).read().readInteger(kGeneral, QStringLiteral("encoder"), -1);
    preset.FilePath = path;
    preset.Name = QFileInfo(path).completeBaseName();
}

QList<TPreset> LoadPresetList(const QString& programFolder)
{
    QList<TPreset> out;
    const QDir dir(presetsFolder(programFolder));
    if (!dir.exists())
        return out;
    // Hidden and system files are included. The list is sorted case-insensitively by name, and
    // this order is the index space that findPreset returns.
    const QFileInfoList files = dir.entryInfoList({ QStringLiteral("*.ini") },
        QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : files) {
        TPreset p;
        ReadPresetFile(p, f.absoluteFilePath());
        out += p;
    }
    return out;
}

std::optional<int> findPreset(const QList<TPreset>& presets, const QString& name)
{
    // When two names differ only in case, the earlier one in the list wins.
    for (qsizetype i = 0; i < presets.size(); ++i)
        if (presets[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return std::nullopt;
}

namespace {

// Encoder items without a case here, including -1, read only the three common keys. The order of
// calls sets the order presetKeys reports.
void applyKeys(PresetReader& r, int encoder, CodecSettings& c)
{
    using CS = CodecSettings;
    switch (encoder) {
    case 0: // fdkaac
        r.list("FDKProfile", "FDKProfileList", &CS::FDKProfileList, 0);
        r.number("FDKBitrate", &CS::FDKBitrateEdit, "128");
        r.list("FDKGapp", "FDKGaplessList", &CS::FDKGaplessList, 0);
        r.bar("FDKVBR", &CS::FDKVBRBar, 1, 5, 3);
        r.list("DFKMethod", "FDKMethodList", &CS::FDKMethodList, 0);
        break;
    case 5: // ffmpeg AC3
        r.list("AftenEncode", "AftenEncodeList", &CS::AftenEncodeList, 0);
        r.number("AftenQuality", &CS::AftenQualityEdit, "240");
        r.number("AftenBitrate", &CS::AftenBitrateEdit, "320");
        break;
    case 6: // lame
        r.list("LAmeEncode", "LameEncodeList", &CS::LameEncodeList, 2);
        r.number("LameVBR2", &CS::LameVBREdit, "2");
        r.number("LameBit", &CS::LameBitrateEdit, "128");
        r.number("LameQ", &CS::LameQualityEdit, "3");
        r.list("LameTag", "LameTagList", &CS::LameTagList, 0);
        // When the bar moved, the edit text is rebuilt from its position, overriding the LameVBR2
        // text read two lines above. When it did not move, the LameVBR2 text stays.
        if (r.bar("LameQBar", &CS::LameVBRBar, 0, 900, 200))
            c.LameVBREdit = shortestDecimal(c.LameVBRBar, 100);
        r.list("lamechannel", "LameChannelList", &CS::LameChannelList, 0);
        r.boolean("lamemarlet", &CS::LameUseMarletBtn, true);
        break;
    case 7: // mpcenc
        r.bar("MPC", &CS::MPCQualityBar, 0, 1000, 500);
        break;
    case 8: // oggenc
        r.list("OggEncode", "OggencodeList", &CS::OggencodeList, 0);
        r.number("OggQuality", &CS::OggQualityEdit, "6");
        r.number("OggBitrate", &CS::OggBitrateEdit, "128");
        r.boolean("OggManaged", &CS::OggManagedBitrateBtn, false);
        r.number("OggMax", &CS::OggMaxBitrateEdit, "160");
        r.number("OggMin", &CS::OggMinBitrateEdit, "112");
        r.boolean("OggTag", &CS::OggUseMarletBtn, false);
        break;
    case 9: // opusenc
        r.list("OpusEnc", "OpusEncodeMethodList", &CS::OpusEncodeMethodList, 0);
        r.number("OpusBitrate", &CS::OpusBitrateEdit, "128");
        r.number("OpusQuality", &CS::OpusCompEdit, "8");
        break;
    case 10: // WMA
        r.list("WMAMethod", "WMAMethodList", &CS::WMAMethodList, 1);
        r.number("WMABitrate", &CS::WMABitrateEdit, "128");
        break;
    case 13: // flac
        r.list("FlacComp", "FLACCompList", &CS::FLACCompList, 5);
        break;
    case 15: // Monkey's Audio
        r.list("MAC", "MACLevelList", &CS::MACLevelList, 1);
        break;
    default:
        break;
    }
    // Read for every encoder item, after the codec's own keys.
    r.list("Sample", "SampleList", &CS::SampleList, 2);
    r.list("Channel", "ChannelList", &CS::ChannelList, 0);
    r.list("Depth", "BitDepthList", &CS::BitDepthList, 0);
}

} // namespace

QStringList presetKeys(int encoder)
{
    // With an empty document every read falls back to its default. Corrections are null, so
    // nothing is reported, and the scratch settings are thrown away.
    const IniDocument empty;
    CodecSettings scratch;
    QStringList keys;
    PresetReader r(empty, scratch, nullptr, &keys);
    applyKeys(r, encoder, scratch);
    return keys;
}

int ApplyPreset(const IniDocument& preset, int encoder, CodecSettings& c, QStringList* corrections)
{
    PresetReader r(preset, c, corrections);
    applyKeys(r, encoder, c);
    // The keys are applied even when encoder is out of range; only the returned item signals -1.
    return encoder >= 0 && encoder < kTargetCodecCount ? encoder : -1;
}

int ApplyPreset(const TPreset& preset, CodecSettings& codec, QStringList* corrections)
{
    // A read error is reported, but applying still goes on with whatever document came back, so
    // defaults and corrections follow.
    IniFileError err = IniFileError::None;
    const IniDocument doc = IniFile(preset.FilePath).read(&err);
    if (err != IniFileError::None && corrections)
        *corrections += QStringLiteral("Cannot read the preset %1 (%2).")
                            .arg(QDir::toNativeSeparators(preset.FilePath), iniFileErrorText(err));
    // Uses the Encoder stored when the list was loaded, not the file's current "encoder" key; a
    // changed key needs ReadPresetFile again.
    return ApplyPreset(doc, preset.Encoder, codec, corrections);
}
