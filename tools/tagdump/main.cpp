// tagdump: prints as JSON what the tag library reads from each file given.
#include "tagdump.h"

#include "tags/toolkit/utf8locale.h"
#include "tools/common/console.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // The locale is set before any output so that UTF-8 text prints unchanged.
    ondrel::tags::UseUtf8Locale();
    // Help and version are answered with status 0 before any file is read.
    if (ondrel::tools::AnswerStandardOption(argc, argv, "tagdump",
            "Usage: tagdump FILE...\n\n"
            "Prints, one JSON line per file, what the tag library reads from each FILE.\n"
            "Exit status: 0 every file was read, 1 one could not be, 2 no file given.\n\n"
            "  -h, --help   this text\n"
            "  --version    the version\n"))
        return 0;
    // With no file named, only the short usage goes to stderr and the status is 2.
    if (argc < 2) {
        std::fprintf(stderr, "Usage: tagdump FILE...\n");
        return 2;
    }
    int rc = 0;
    // Every file gets its JSON line, even a failing one, and the loop goes on.
    for (int i = 1; i < argc; ++i) {
        const auto dump = tagdump::dumpTags(argv[i]);
        std::printf("%s\n", tagdump::dumpToJson(dump).c_str());
        // A single non-zero error makes the status 1, but later files are still dumped.
        if (dump.error != 0)
            rc = 1;
    }
    return rc;
}
