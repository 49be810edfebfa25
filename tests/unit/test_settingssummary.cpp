/*
 * Checks that encoding settings turn into a summary tree and then into the main log's lines.
 * BuildSettingsSummary makes SummaryNode items, each with Text and Children, from AllSettings and
 * an encoder type. SettingsSummaryLogLines then flattens that tree, together with the settings'
 * temp and output folders, into text framed by headings and blank lines.
 */
#include "core/settingssummary.h"

#include <gtest/gtest.h>

namespace {

AllSettings defaults()
{
    AllSettings s;
    // This is a list index, so 3 shows as "Number of processes: 4" in the log below.
    s.Program.ProcessCountList = 3;
    s.Program.TempEdit = "/home/u/.cache/Ondrel/tmp";
    s.Main.DirectoryEdit = "/home/u/Music/out";
    return s;
}

TEST(SettingsSummary, DefaultLameJobInTheMainLog)
{
    const AllSettings s = defaults();
    // Leaves print after eight spaces and a '-', nodes with children after four spaces and a '+',
    // and the Temp and Output lines carry no indent.
    const QStringList lines = SettingsSummaryLogLines(BuildSettingsSummary(s, TEncoderType::etLAME), s);
    const QStringList expected = { "", "----Encoding Summary----", "        -Number of processes: 4",
        "        -Copy tags: True", "        -Use custom tags: False", "        -Enable artwork: False",
        "        -Overwrite mode: " + listItemText("SettingsForm.OverWriteList", 0),
        "        -Copy artwork to output: True", "        -Copy external artwork: False",
        "        -Add encoder suffix: True", "        -Same as source: False",
        "        -File name method: " + listItemText("SettingsForm.FolderStructList", 0),
        "        -Enable ReplayGain: False", "    +Audio", "        -Encoder: Lame", "        -VBR: 2",
        "        -Algorithm quality: 3", "        -Bit Depth: Original", "    +Effects", "        -Disabled",
        "Temp: /home/u/.cache/Ondrel/tmp", "Output: /home/u/Music/out", "----Encoding Summary----", "" };
    EXPECT_EQ(lines, expected);
}

TEST(SettingsSummary, ModesEffectsReplayGainAndLossyWav)
{
    AllSettings s = defaults();
    // Method 1 copies the audio, so Audio holds a single row and no encoder settings.
    s.Main.AudioMethodList = 1;
    auto tree = BuildSettingsSummary(s, TEncoderType::etLAME);
    EXPECT_EQ(tree.last().Text, "Audio");
    ASSERT_EQ(tree.last().Children.size(), 1);
    EXPECT_EQ(tree.last().Children.first().Text, "Copying audio"); // and no effects node

    s.Main.AudioMethodList = 0;
    s.Effects.EnableBtn = true;
    s.Program.ReplayGainBtn = true;
    // The bar counts tenths of a decibel, so 895 reads as 89.5dB.
    s.Program.ReplayGainBar = 895;
    s.Main.SameAsSourceBtn = true;
    tree = BuildSettingsSummary(s, TEncoderType::etFLAC);
    // ReplayGain is the second top-level node from the end, right before Audio.
    const SummaryNode& rg = tree[tree.size() - 2];
    EXPECT_EQ(rg.Text, "Enable ReplayGain: True");
    EXPECT_EQ(rg.Children.first().Text, "Target dB value: 89.5dB");
    const SummaryNode& audio = tree.last();
    EXPECT_TRUE(audio.Children.first().Text.startsWith("lossyWAV quality: "));
    const SummaryNode& effects = audio.Children.last();
    EXPECT_EQ(effects.Children.first().Text, "Change volume: False");
    EXPECT_FALSE(effects.Children[1].Text.startsWith("Volume: ")); // no volume row while it is off
    EXPECT_EQ(effects.Children.last().Text, "Speed: 100%");
    // With SameAsSourceBtn set, the Output line shows "Same as source" instead of DirectoryEdit.
    const QStringList lines = SettingsSummaryLogLines(tree, s);
    EXPECT_TRUE(lines.contains("    +Enable ReplayGain: True"));
    EXPECT_TRUE(lines.contains("Output: Same as source"));
}

} // namespace
