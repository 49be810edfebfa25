// tagger: writes the tags and the cover named by a tag-info file into one audio file.
//
//   tagger TAGINFOFILE AUDIOFILE
//
// Exit codes: 0 written (or a tag type that selects no writer), 1 wrong argument count, 2 tag-info
// file not found, 3 audio file not found, 4 the save failed, 255 an exception ended the run.
#include "writers.h"

#include "taginfo.h"

#include "tags/toolkit/utf8locale.h"
#include "tools/common/console.h"

#include <csignal>
#include <exception>
#include <string>
#include <string_view>

using namespace ondrel::tags;
using namespace ondrel::tools;

namespace {

constexpr std::string_view kHelp
    = "Usage: tagger TAGINFOFILE AUDIOFILE\n\n"
      "Writes the tags and the cover named by a tag-info file into one audio file.\n\n"
      "Exit status: 0 written (or a tag type that selects no writer), 1 wrong argument\n"
      "count, 2 tag-info file not found, 3 audio file not found, 4 the save failed,\n"
      "255 an exception ended the run.\n\n"
      "  -h, --help   this text\n"
      "  --version    the version\n";

} // namespace

int main(int argc, char** argv)
{
    // A file size limit fails the write (and the save reports it) instead of killing the program
    // with a scratch file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    ondrel::tags::UseUtf8Locale();
    if (AnswerStandardOption(argc, argv, "tagger", kHelp))
        return 0;
    PrintLine("Tagger");
    PrintLine("Tool to write tags to audio files.");
    PrintLine("Usage: tagger.exe tagsinifile.ini filetowritetags");
    PrintLine("");
    if (argc != 3) {
        PrintError("Not enough parameters (" + std::to_string(argc - 1) + ").");
        PrintLine("Usage: marlet.exe tagsfile.txt filetowritetags");
        return 1;
    }
    return tagger::RunTagInfoFile(argv[1], argv[2]);
}
