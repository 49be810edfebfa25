// corvid: takes the embedded cover picture out of an audio file.
//
//   corvid PLACEHOLDER SOURCE BASENAME   writes the picture to BASENAME plus its extension
//   corvid PLACEHOLDER SOURCE            prints the kind of the picture
//
// WMA files are read with the ASF attribute reader, Ogg Vorbis and Opus files with the Ogg comment
// reader, everything else through the media information library. The exit code is always 0.
#include "imagefile.h"
#include "mediainfolib.h"

#include "tags/asf/wmatag.h"
#include "tags/flac/flactag.h"
#include "tags/ogg/opustag.h"
#include "tags/toolkit/base64.h"
#include "tags/toolkit/utf8locale.h"
#include "tools/common/console.h"

#include <cctype>
#include <cstring>
#include <exception>
#include <string>
#include <sys/stat.h>

using namespace ondrel::tags;
using namespace ondrel::tools;
using corvid::MediaInfoLibrary;

namespace {

MediaInfoLibrary MediaInfo;

std::string Lower(std::string s)
{
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

/// The extension with its dot, in lower case ("" when the name has none).
std::string ExtensionOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return Lower(path.substr(dot));
}

/// The folder part of a path: "/" for a name right under the root, "." for a bare name.
std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool StartsWith(const std::string& s, std::string_view prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

/// "Cover_Data" through the media information library; of several pictures (joined by " / ") the
/// first.
std::string CoverDataOf(const std::string& path)
{
    std::string data = MediaInfo.CoverData(path);
    if (const auto cut = data.find(" / "); cut != std::string::npos)
        data.resize(cut);
    return data;
}

enum class OggFlacCover { NotOggFlac, None, Found };

/// The first picture of an Ogg FLAC file, which the Ogg comment reader does not read.
OggFlacCover OggFlacPicture(const std::string& path, std::string& mime, Bytes* image)
{
    TFlacTag flac;
    if (flac.LoadFromFile(path) != flacOk || flac.FileKind != TFlacFileKind::Ogg)
        return OggFlacCover::NotOggFlac;
    TFlacTagCoverArtInfo info;
    if (!flac.GetPictureInfo(0, info, image))
        return OggFlacCover::None;
    mime = info.MimeType;
    return OggFlacCover::Found;
}

/// The extension for the MIME type of an Ogg picture: ".jpg", ".png", ".gif", ".bmp" or "".
std::string OggExtension(const std::string& mime)
{
    const std::string m = Lower(mime);
    if (m == "image/jpeg" || m == "image/jpg")
        return ".jpg";
    if (m == "image/png")
        return ".png";
    if (m == "image/gif")
        return ".gif";
    if (m == "image/bmp")
        return ".bmp";
    return {};
}

// ---- extract mode ----

void ExtractFromWma(const std::string& source, const std::string& base)
{
    TWMATag tag;
    if (tag.LoadFromFile(source) != wmaOk)
        return;
    // With several pictures of one kind the last one is the file's content.
    Bytes jpeg;
    Bytes png;
    for (std::size_t i = 0; i < tag.Count(); ++i) {
        if (tag.Attribute(i)->Name != "WM/Picture")
            continue;
        Bytes image;
        std::string mime;
        std::string description;
        std::uint8_t pictureType = 0;
        if (!tag.GetPictureAttribute(i, image, mime, description, pictureType))
            continue;
        mime = Lower(mime);
        if (mime == "image/jpeg" || mime == "image/jpg")
            jpeg = std::move(image);
        else if (mime == "image/png")
            png = std::move(image);
    }
    if (!jpeg.empty())
        corvid::WriteImageFile(base + ".jpg", jpeg);
    if (!png.empty())
        corvid::WriteImageFile(base + ".png", png);
}

void ExtractFromMediaInfo(const std::string& source, const std::string& base)
{
    const std::string data = CoverDataOf(source);
    if (data.empty()) {
        PrintError("Artwork data is empty.");
        return;
    }
    PrintLine("Length of artwork data is " + std::to_string(data.size()) + ".");
    Bytes image;
    const bool decoded = base64Decode(data, image);
    std::string name;
    if (StartsWith(data, "/9j/"))
        name = base + ".jpg";
    else if (StartsWith(data, "iVBOR"))
        name = base + ".png";
    PrintLine("Saving image file as " + FileNameOf(name) + ".");
    if (!name.empty() && decoded && !image.empty())
        corvid::WriteImageFile(name, image);
}

/// Ogg FLAC files, which the Ogg comment reader cannot read, take their first picture from the FLAC
/// reader, or else go the way of other files.
void ExtractFromOgg(const std::string& source, const std::string& base)
{
    TOpusTag tag;
    if (tag.LoadFromFile(source) != opusOk) {
        std::string mime;
        Bytes image;
        switch (OggFlacPicture(source, mime, &image)) {
        case OggFlacCover::Found:
            if (const std::string ext = OggExtension(mime); !ext.empty())
                corvid::WriteImageFile(base + ext, image);
            break;
        case OggFlacCover::None:
            ExtractFromMediaInfo(source, base);
            break;
        case OggFlacCover::NotOggFlac:
            break;
        }
        return;
    }
    const int index = tag.FieldIndex(TOpusTag::kPictureField);
    Bytes image;
    TOpusVorbisCoverArtInfo info;
    if (index < 0 || !tag.GetPictureComment(index, &image, info))
        return;
    const std::string ext = OggExtension(info.MimeType);
    if (!ext.empty())
        corvid::WriteImageFile(base + ext, image);
}

void Extract(const std::string& source, const std::string& base)
{
    PrintLine("TCorvid - 0.1.2 Beta");
    PrintLine("Simple tool to extract artwork from audio files.");
    if (!FileExists(source)) {
        PrintError("Can't find source[1]: " + source);
        return;
    }
    const std::string folder = FolderOf(base);
    if (!FolderExists(folder)) {
        PrintError("Can't find output folder " + folder);
        return;
    }
    PrintLine("Source     : " + source);
    PrintLine("Destination: " + folder);
    PrintLine("Starting process.");
    const std::string ext = ExtensionOf(source);
    if (ext == ".wma")
        ExtractFromWma(source, base);
    else if (ext == ".ogg" || ext == ".opus")
        ExtractFromOgg(source, base);
    else
        ExtractFromMediaInfo(source, base);
}

// ---- kind mode ----

std::string WmaKind(const std::string& source)
{
    TWMATag tag;
    if (tag.LoadFromFile(source) != wmaOk)
        return ".ff3";
    std::string kind = ".ff4";
    for (std::size_t i = 0; i < tag.Count(); ++i) {
        if (tag.Attribute(i)->Name != "WM/Picture")
            continue;
        Bytes image;
        std::string mime;
        std::string description;
        std::uint8_t pictureType = 0;
        if (!tag.GetPictureAttribute(i, image, mime, description, pictureType))
            continue;
        mime = Lower(mime);
        if (mime == "image/jpeg" || mime == "image/jpg")
            kind = ".jpg";
        else if (mime == "image/png")
            kind = ".png";
    }
    return kind;
}

std::string MediaInfoKind(const std::string& source)
{
    const std::string data = CoverDataOf(source);
    if (data.empty())
        return "ff1";
    if (StartsWith(data, "/9j/"))
        return "jpg";
    if (StartsWith(data, "iVBOR"))
        return "png";
    return {};
}

std::string OggKind(const std::string& source)
{
    TOpusTag tag;
    if (tag.LoadFromFile(source) != opusOk) {
        std::string mime;
        switch (OggFlacPicture(source, mime, nullptr)) {
        case OggFlacCover::Found:
            return OggExtension(mime);
        case OggFlacCover::None:
            return MediaInfoKind(source);
        case OggFlacCover::NotOggFlac:
            break;
        }
        return {};
    }
    const int index = tag.FieldIndex(TOpusTag::kPictureField);
    TOpusVorbisCoverArtInfo info;
    if (index < 0 || !tag.GetPictureComment(index, nullptr, info))
        return {};
    return OggExtension(info.MimeType);
}

void PrintKind(const std::string& source)
{
    if (!FileExists(source)) {
        PrintError("Can't find source[2]: " + source);
        return;
    }
    const std::string ext = ExtensionOf(source);
    if (ext == ".wma")
        PrintLine(WmaKind(source));
    else if (ext == ".ogg" || ext == ".opus")
        PrintLine(OggKind(source));
    else
        PrintLine(MediaInfoKind(source));
}

} // namespace

int main(int argc, char** argv)
{
    // File names reach the library as wide text and go back to bytes through the C library's
    // multibyte conversion: that must be UTF-8 whatever the environment's locale is.
    ondrel::tags::UseUtf8Locale();
    if (AnswerStandardOption(argc, argv, "corvid",
            "Usage: corvid PLACEHOLDER SOURCE BASENAME   writes the embedded picture to BASENAME\n"
            "                                            plus its extension\n"
            "       corvid PLACEHOLDER SOURCE            prints the kind of the embedded picture\n\n"
            "Takes the embedded cover picture out of an audio file. The exit status is always 0.\n\n"
            "  -h, --help   this text\n"
            "  --version    the version\n"))
        return 0;
    if (!MediaInfo.Load()) {
        PrintError(std::string("Cannot load ") + MediaInfoLibrary::kFileName + ".");
        PrintLine("Exiting.");
        return 0;
    }
    const int count = argc - 1;
    try {
        if (count == 3) {
            Extract(argv[2], argv[3]);
        } else if (count == 2) {
            PrintKind(argv[2]);
        } else {
            PrintError("Wrong parameter count. (" + std::to_string(count) + ").");
            PrintLine("Usage to extract artwork : tcorvid.exe sourceaudiofile basefilename");
            PrintLine("Usage to get artwork kind: tcorvid.exe sourceaudiofile");
            PrintLine("");
        }
    } catch (const std::exception& e) {
        PrintLine(ExceptionClassName(e) + ": " + e.what());
    }
    return 0;
}
