#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

/// The kinds of backend program, in their fixed order: the order indexes the output-parser
/// dispatch, per-codec switches and the stored codec choice. 0..20 are the target codecs.
enum class TEncoderType : int {
    etFDKAAC = 0,
    etFFMpegAAC = 1,
    etFHGAAC = 2,
    etNeroAAC = 3,
    etQAAC = 4,
    etFFMpegAC3 = 5,
    etLAME = 6,
    etMPC = 7,
    etOgg = 8,
    etOpus = 9,
    etWMA = 10,
    etFFmpegALAC = 11,
    etFLAC = 12,
    etFLACCL = 13,
    etAPE = 14,
    etTAK = 15,
    etTTA = 16,
    etWavPack = 17,
    etAIFF = 18,
    etWAV = 19,
    etDCA = 20,
    etFFMpeg = 21,
    etSox = 22,
    etLossyWAV = 23,
    etMarlet = 24,
    etAACGain = 25,
    etVorbisGain = 26,
    etMP3Gain = 27,
    etMetaFlac = 28,
    etMPCGain = 29,
    etWVGain = 30,
    etLyricDownloader = 31,
    etAtomicParsley = 32,
    etQuillon = 33,
};

constexpr int kEncoderTypeCount = 34;
constexpr int kTargetCodecCount = 21;

/// "etLAME" etc.; empty for an ordinal outside the enumeration.
QString encoderTypeName(TEncoderType t);
std::optional<TEncoderType> encoderTypeFromName(const QString& name);
std::optional<TEncoderType> encoderTypeFromOrdinal(int ordinal);
inline int ordinal(TEncoderType t) { return static_cast<int>(t); }

/// One queued command of a backend slot. The builders always fill all nine fields together.
struct TBackendCommand {
    QString CommandLine; ///< the arguments text, without the program path; its first token is dropped
    QString ProgramPath; ///< full path of the program (from the backend registry)
    QString SourcePath;
    TEncoderType EncoderType = TEncoderType::etFFMpeg; ///< selects the output parser
    QString ParserArgument = "1"; ///< whole seconds of the entry for parsers that need them, else "1"
    QString StatusText; ///< "Encoding", "Decoding", ...
    QString FileIndex; ///< index of the file entry (or CD progress row) as decimal text
    QString DeleteAfter; ///< paths joined with "|", deleted when the command has ended
    QString Caption; ///< text of the command's progress row
    /// A file this command creates that is useless once its entry has failed or was stopped
    /// (the encoded file under its temporary name); deleted then. Empty for most commands.
    QString PartialOutput;
    /// The program prints nothing while it works (the merge's concat): the watchdog leaves it be.
    bool Quiet = false;
    /// A program whose standard output is this command's standard input (a decoder streaming
    /// into the encoder); FeedCommandLine is its arguments text, as CommandLine. Both run as one
    /// command: it ends when both have ended and fails when either fails.
    QString FeedProgramPath;
    QString FeedCommandLine;
    /// The feeding decode (ffmpeg's arguments in FeedCommandLine) is done by the program's own
    /// decoder on the slot's worker thread, which writes the WAV into the command's standard input.
    bool FeedInProcess = false;
    /// Run by the program's own code of the tool ProgramPath names (the tag writer, the rename)
    /// with the same arguments, instead of starting it.
    bool InProcess = false;

    bool operator==(const TBackendCommand&) const = default;
};

/// The command as the command log shows it: the feeding program's arguments, " | ", then the
/// command's own; the command's own arguments alone when nothing feeds it.
[[nodiscard]] QString LoggedCommandLine(const TBackendCommand& c);

/// The commands planned for one backend slot, in the order they run.
using CommandQueue = QVector<TBackendCommand>;

/// Sizes compared by the end-of-job compression report.
struct TCompressionFileNamesPair {
    QString SourceFile;
    QString OutputFile;
    bool operator==(const TCompressionFileNamesPair&) const = default;
};

/// The encoder writes EncodedPath; the last command of a file renames it to FinalPath.
struct TRenamePair {
    QString EncodedPath;
    QString FinalPath;
    bool operator==(const TRenamePair&) const = default;
};

/// Hours, minutes and seconds with colons, each at least two digits: 3725 -> "01:02:05".
QString FormatHMS(qint64 seconds);
/// 3 -> "03", 12 -> "12".
QString TwoDigits(int value);
/// The text without the blanks and control characters (every character up to the blank) at
/// both ends: the trimming of console lines, CUE lines and name pieces.
QString TrimControls(const QString& text);
/// A new GUID in registry text form with braces, e.g. "{6F9619FF-8B86-D011-B42D-00C04FC964FF}".
QString NewTempName();
