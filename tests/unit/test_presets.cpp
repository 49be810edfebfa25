// Presets: listing the profiles folder, reading headers, and applying a preset to the codec
// settings; the presets we ship.
#include "core/codeclist.h"
#include "core/presets.h"
#include "core/settingsstore.h"

#include "testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Creates the profiles folder under the temporary program folder (mkpath also succeeds when it
// already exists), writes the file there and returns its full path. A failed write fails the test
// through EXPECT_TRUE but still returns the path, so callers can compare or rewrite it.
QString writePreset(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    QDir().mkpath(dir.filePath("profiles"));
    const QString path = dir.filePath("profiles/" + name);
    EXPECT_TRUE(testutil::writeFile(path, text));
    return path;
}

} // namespace

TEST(Presets, Mp3V2Example)
{
    QTemporaryDir program;
    // The file name minus .ini becomes Name, the encoder key gives Encoder, and FilePath is the
    // full path under profiles. LameQBar lands in LameVBRBar, and the LAME fields start away from
    // the preset's values so that every change shows.
    writePreset(program, "MP3 V2.ini", "[general]\nencoder=6\nLAmeEncode=2\nLameQBar=200\n");
    const QList<TPreset> presets = LoadPresetList(program.path());
    ASSERT_EQ(presets.size(), 1);
    EXPECT_EQ(presets[0].Name, "MP3 V2");
    EXPECT_EQ(presets[0].Encoder, 6);
    EXPECT_EQ(presets[0].FilePath, QDir(program.path()).filePath("profiles/MP3 V2.ini"));

    CodecSettings c;
    c.LameEncodeList = 0;
    c.LameVBRBar = 245;
    c.LameVBREdit = "2.45";
    c.LameUseMarletBtn = false;
    c.FLACCompList = 8;
    QStringList corrections;
    // ApplyPreset returns the preset's encoder, 6, which maps to LAME. No value needed correcting,
    // so the list stays empty.
    EXPECT_EQ(ApplyPreset(presets[0], c, &corrections), 6);
    EXPECT_TRUE(corrections.isEmpty());
    EXPECT_EQ(encoderForCodecItem(6), TEncoderType::etLAME);
    EXPECT_EQ(c.LameEncodeList, 2);
    EXPECT_EQ(c.LameVBRBar, 200);
    EXPECT_EQ(c.LameVBREdit, "2"); // the bar moved, so its display rule rewrote the edit
    EXPECT_TRUE(c.LameUseMarletBtn); // "lamemarlet" defaults to true
    EXPECT_EQ(c.SampleList, 2); // the common keys' preset default is 44100
    EXPECT_EQ(c.FLACCompList, 8); // other codecs untouched
}

TEST(Presets, FlacPresetTouchesOnlyItsKeys)
{
    // Section and key names match in any letter case here ([GENERAL], flaccomp). The expected copy
    // differs only in the compression level and the three common keys, so the whole-struct
    // comparison proves that the FLAC buttons and the LAME bitrate set above keep their values.
    CodecSettings c;
    c.FLACEMSBtn = true;
    c.FLACVerifyBtn = true;
    c.FLACUseMarletBtn = false;
    c.LameBitrateEdit = "320";
    CodecSettings expected = c;
    expected.FLACCompList = 8;
    expected.SampleList = 0;
    expected.ChannelList = 2;
    expected.BitDepthList = 1;
    const IniDocument preset
        = IniDocument::parse("[GENERAL]\nencoder=13\nflaccomp=8\nSample=0\nChannel=2\nDepth=1\n");
    // The encoder argument decides which codec's keys are read, as the MPC case below shows with a
    // document that has no encoder key at all.
    EXPECT_EQ(ApplyPreset(preset, 13, c), 13);
    EXPECT_EQ(c, expected);
}

TEST(Presets, WithoutOrOutsideACodec)
{
    CodecSettings c;
    c.LameEncodeList = 0;
    CodecSettings expected = c;
    expected.SampleList = 6;
    // The three texts have no encoder key, encoder 25 (which has no codec list item) and a
    // non-number. In each case ApplyPreset returns -1 and leaves LameEncodeList at 0, yet still
    // applies the common key Sample=6.
    for (const char* text :
        { "[general]\nLAmeEncode=2\nSample=6\n", "[general]\nencoder=25\nLAmeEncode=2\nSample=6\n",
            "[general]\nencoder=x\nLAmeEncode=2\nSample=6\n" }) {
        const IniDocument preset = IniDocument::parse(text);
        TPreset p;
        // readInteger falls back to -1 both for the missing key and for x. For the second text it
        // returns 25, which ApplyPreset itself rejects.
        p.Encoder = preset.readInteger("general", "encoder", -1);
        CodecSettings changed = c;
        EXPECT_EQ(ApplyPreset(preset, p.Encoder, changed), -1) << text;
        EXPECT_EQ(changed, expected) << text;
    }
    // A codec without preset keys sets only the codec and the common keys.
    CodecSettings alac = c;
    // Encoder 12's keys are only Sample, Channel and Depth, as checked at the end of this file. So
    // LAmeEncode=2 is ignored and the missing Sample takes its preset default, 2.
    EXPECT_EQ(ApplyPreset(IniDocument::parse("[general]\nencoder=12\nLAmeEncode=2\n"), 12, alac), 12);
    expected.SampleList = 2;
    EXPECT_EQ(alac, expected);
}

TEST(Presets, ValuesAreChecked)
{
    CodecSettings c;
    QStringList corrections;
    const IniDocument preset = IniDocument::parse(
        "[general]\nencoder=8\nOggEncode=7\nOggQuality=high\nOggBitrate=200\nOggMax=$(id)\nSample=99\n");
    // Each bad value is replaced and reported: OggEncode 7 becomes 0, the non-number quality
    // becomes 6, the unparsable maximum becomes 160 and Sample 99 becomes 2, giving four
    // corrections. The bitrate 200 is valid and kept, and the corrections name their keys.
    EXPECT_EQ(ApplyPreset(preset, 8, c, &corrections), 8);
    EXPECT_EQ(c.OggencodeList, 0);
    EXPECT_EQ(c.OggQualityEdit, "6");
    EXPECT_EQ(c.OggBitrateEdit, "200");
    EXPECT_EQ(c.OggMaxBitrateEdit, "160");
    EXPECT_EQ(c.SampleList, 2);
    EXPECT_EQ(corrections.size(), 4) << corrections.join(" | ").toStdString();
    EXPECT_TRUE(corrections.join(' ').contains("OggQuality"));

    // Bars keep their range.
    CodecSettings m;
    // No corrections list is passed here, and the argument 7 selects the MPC keys. 5000 is clamped
    // to the bar's top, 1000, and the edit derived from the bar shows 10, just as the LAME bar's
    // 200 showed 2 above.
    ApplyPreset(IniDocument::parse("[general]\nMPC=5000\n"), 7, m);
    EXPECT_EQ(m.MPCQualityBar, 1000);
    EXPECT_EQ(m.MPCQualityEdit(), "10");
}

TEST(Presets, Listing)
{
    QTemporaryDir program;
    EXPECT_TRUE(LoadPresetList(program.path()).isEmpty()); // no profiles folder
    writePreset(program, "b.ini", "[general]\nencoder=13\n");
    writePreset(program, "A.INI", "[general]\nencoder=6\n");
    writePreset(program, "c.d.ini", "[general]\nencoder=99\n");
    writePreset(program, "readme.txt", "");
    writePreset(program, "broken.ini", "\xFF\xFE\x00garbage");
    QDir().mkpath(program.filePath("profiles/folder.ini"));
    // Names are sorted without regard to case, .ini counts in any letter case, and only the last
    // extension is cut (c.d). Other files and a folder named .ini are left out. A file whose
    // header gives no encoder is listed with -1, and encoder 99 is kept as read.
    const QList<TPreset> presets = LoadPresetList(program.path());
    QStringList names;
    QList<int> encoders;
    for (const TPreset& p : presets) {
        names += p.Name;
        encoders += p.Encoder;
    }
    EXPECT_EQ(names, QStringList({ "A", "b", "broken", "c.d" }));
    EXPECT_EQ(encoders, QList<int>({ 6, 13, -1, 99 }));
    // findPreset matches names in any letter case and returns the index in the sorted list, or
    // nullopt.
    EXPECT_EQ(findPreset(presets, "B"), 1);
    EXPECT_EQ(findPreset(presets, "nothing"), std::nullopt);

    // The file's keys are read at each choice: an edit applies next time.
    const QString path = writePreset(program, "b.ini", "[general]\nencoder=13\nFlacComp=1\n");
    CodecSettings c;
    // presets was loaded before this rewrite and is not reloaded, so the new FlacComp values can
    // only come from reading the file at FilePath on each call.
    ApplyPreset(presets[1], c);
    EXPECT_EQ(c.FLACCompList, 1);
    writePreset(program, "b.ini", "[general]\nencoder=13\nFlacComp=3\n");
    ApplyPreset(presets[1], c);
    EXPECT_EQ(c.FLACCompList, 3);
    // Q_UNUSED keeps the compiler from warning that path is never read.
    Q_UNUSED(path);
}

TEST(Presets, ShippedPresets)
{
    // The presets of the source tree, and their copies beside the built programs.
    for (const QString& programFolder : { testutil::sourceDir() + "/data", testutil::binDir() }) {
        const QList<TPreset> presets = LoadPresetList(programFolder);
        ASSERT_GE(presets.size(), 10) << programFolder.toStdString();
        for (const TPreset& p : presets) {
            SCOPED_TRACE(p.Name.toStdString());
            ASSERT_TRUE(codecListItem(p.Encoder).has_value());
            const IniDocument doc = IniFile(p.FilePath).read();
            EXPECT_EQ(doc.sections(), QStringList({ "general" }));
            const QStringList allowed = presetKeys(p.Encoder);
            for (const QString& key : doc.keys("general"))
                EXPECT_TRUE(key == "encoder" || allowed.contains(key)) << key.toStdString();
            CodecSettings c;
            QStringList corrections;
            EXPECT_EQ(ApplyPreset(p, c, &corrections), p.Encoder);
            EXPECT_TRUE(corrections.isEmpty()) << corrections.join(" | ").toStdString();
        }
        const auto v2 = findPreset(presets, "MP3 V2");
        ASSERT_TRUE(v2.has_value());
        CodecSettings c;
        c.LameVBRBar = 0;
        // The bar starts at 0, so the edit 2 can only come from the preset's own bar value.
        ApplyPreset(presets[*v2], c);
        EXPECT_EQ(c.LameEncodeList, 2);
        EXPECT_EQ(c.LameVBREdit, "2");
    }
    // Codec 6 has eleven preset keys, starting with LAmeEncode, while codec 12 has only the three
    // common keys.
    EXPECT_EQ(presetKeys(6).first(), "LAmeEncode");
    EXPECT_EQ(presetKeys(6).size(), 11);
    EXPECT_EQ(presetKeys(12), QStringList({ "Sample", "Channel", "Depth" }));
}
