// quillon: moves an encoded file to its final name, the last command of every file of a job.
//
//   quillon FILE
//
// FILE is a UTF-8 text of three lines: the overwrite mode (1 add an index to the new name,
// 2 skip when the final name exists, 3 overwrite), the encoded file, the final file. A WavPack
// correction file beside the encoded file (same base name, ".wvc") moves with it.
//
// The move never leaves both files or neither: within a file system it is one rename; across file
// systems the data is copied beside the final name, flushed, renamed into place, and only then is
// the encoded file removed. With "skip" and an existing final file the encoded file is removed.
// Exit codes: 0 done (also skipped), 1 usage, 2 unreadable rename file, 3 malformed rename file,
// 4 encoded file missing, 5 the move failed.
#include "renamefile.h"

#include "tags/toolkit/utf8locale.h"
#include "tools/common/console.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    std::signal(SIGXFSZ, SIG_IGN); // a file size limit fails the copy instead of ending the program
    ondrel::tags::UseUtf8Locale();
    if (ondrel::tools::AnswerStandardOption(argc, argv, "quillon",
            "Usage: quillon RENAMEFILE\n\n"
            "Moves an encoded file to its final name. RENAMEFILE holds three UTF-8 lines: the\n"
            "overwrite mode (1 add an index to the new name, 2 skip when the final name exists,\n"
            "3 overwrite), the encoded file and the final file. A WavPack correction file (.wvc)\n"
            "beside the encoded file moves with it.\n\n"
            "Exit status: 0 done (also skipped), 1 usage, 2 unreadable rename file, 3 malformed\n"
            "rename file, 4 encoded file missing, 5 the move failed.\n\n"
            "  -h, --help   this text\n"
            "  --version    the version\n"))
        return 0;
    if (argc != 2) {
        std::printf("Usage: quillon RENAMEFILE\n");
        return 1;
    }
    return quillon::RunRenameFile(argv[1]);
}
