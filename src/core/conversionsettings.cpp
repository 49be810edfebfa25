/*
 * Builds a job's settings from AllSettings and hands out the narrower option sets that output
 * naming and tag-info writing read. fromAll takes the main window's choices plus the whole
 * settings groups, and it turns the codec list position into an encoder. namingOptions and
 * tagInfoSettings read only this object, never AllSettings, so they see the values it was built
 * with.
 */
#include "core/conversionsettings.h"

#include "core/codeclist.h"
#include "core/listpositions.h"
#include "core/settingsstore.h"

ConversionSettings ConversionSettings::fromAll(const AllSettings& all)
{
    ConversionSettings s;
    // When encoderForCodecItem gives no encoder for the list position, LAME is used, matching the
    // field's default.
    s.SelectedEncoder = encoderForCodecItem(all.Main.AudioCodecList).value_or(TEncoderType::etLAME);
    s.AudioMethodList = all.Main.AudioMethodList;
    s.SameAsSourceBtn = all.Main.SameAsSourceBtn;
    s.DirectoryEdit = all.Main.DirectoryEdit;
    s.Program = all.Program;
    s.Codec = all.Codec;
    s.Custom = all.Custom;
    s.Effects = all.Effects;
    s.TagForm = all.Tags;
    return s;
}

NamingOptions ConversionSettings::namingOptions() const
{
    NamingOptions o;
    o.MainForm.AudioMethodList = AudioMethodList;
    o.MainForm.SelectedEncoder = SelectedEncoder;
    o.MainForm.SameAsSourceBtn = SameAsSourceBtn;
    o.MainForm.DirectoryEdit = DirectoryEdit;
    // True only when encoding, with WavPack, with WavPack method item 1, and with the correction
    // box checked. For example, copy mode gives false even with the box checked.
    o.MainForm.WavPackCorrectionFile = audioMethod(AudioMethodList) == AudioMethod::Encode
        && SelectedEncoder == TEncoderType::etWavPack && Codec.WavPackMethodList == 1
        && Codec.WavPackCorrectionBtn;
    o.SettingsForm.FolderStructBtn = Program.FolderStructBtn;
    o.SettingsForm.FolderStructList = Program.FolderStructList;
    o.SettingsForm.DirDepthEdit = Program.DirDepthEdit;
    o.SettingsForm.CustomFolderEdit = Program.CustomFolderEdit;
    o.SettingsForm.CustomFileNameEdit = Program.CustomFileNameEdit;
    o.SettingsForm.FileNameAlwaysBtn = Program.FileNameAlwaysBtn;
    o.SettingsForm.FolderSuffixBtn = Program.FolderSuffixBtn;
    o.SettingsForm.AACExtList = Program.AACExtList;
    o.SettingsForm.OverWriteList = Program.OverWriteList;
    // Naming reads only these five tag fields and the switch that applies them.
    o.TagForm.UseValuesBtn = TagForm.UseValuesBtn;
    o.TagForm.ArtistEdit = TagForm.ArtistEdit;
    o.TagForm.AlbumEdit = TagForm.AlbumEdit;
    o.TagForm.PerformerEdit = TagForm.PerformerEdit;
    o.TagForm.GenreEdit = TagForm.GenreEdit;
    o.TagForm.DateEdit = TagForm.DateEdit;
    return o;
}

TagInfoSettings ConversionSettings::tagInfoSettings() const
{
    // Only the tag, ReplayGain-copy and artwork switches reach the tag-info writers.
    TagInfoSettings t;
    t.TagsBtn = Program.TagsBtn;
    t.ToolTagBtn = Program.ToolTagBtn;
    t.RGLToLBtn = Program.RGLToLBtn;
    t.ArtworkBtn = Program.ArtworkBtn;
    t.ArtworkList = Program.ArtworkList;
    return t;
}
