#include "tags/toolkit/utf8locale.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <string>
#include <strings.h>

namespace ondrel::tags {

namespace {

    bool ctypeIsUtf8()
    {
        const char* codeset = nl_langinfo(CODESET);
        return codeset && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "utf8") == 0);
    }

    // The categories LC_ALL overrides; each keeps LC_ALL's value when LC_ALL has to go.
    constexpr const char* kOtherCategories[]
        = { "LC_COLLATE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_PAPER", "LC_NAME",
              "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION" };

} // namespace

void UseUtf8Locale()
{
    // Only the character type: a tool that prints numbers keeps printing them with a point.
    std::setlocale(LC_CTYPE, "");
    if (ctypeIsUtf8())
        return;
    // The same language in UTF-8 (de_DE.ISO-8859-1 -> de_DE.UTF-8), else the plain UTF-8 locales.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    std::string language = current ? current : "C";
    language = language.substr(0, language.find_first_of(".@"));
    const std::string candidates[] = { language + ".UTF-8", "C.UTF-8", "C.utf8", "en_US.UTF-8" };
    const std::string* chosen = nullptr;
    for (const std::string& name : candidates) {
        if (std::setlocale(LC_CTYPE, name.c_str()) && ctypeIsUtf8()) {
            chosen = &name;
            break;
        }
    }
    if (!chosen) {
        std::setlocale(LC_CTYPE, "");
        return;
    }
    // LC_ALL would override LC_CTYPE in the programs started later.
    if (const char* all = std::getenv("LC_ALL"); all && *all) {
        const std::string value = all;
        ::unsetenv("LC_ALL");
        for (const char* category : kOtherCategories)
            ::setenv(category, value.c_str(), 1);
        ::setenv("LANG", value.c_str(), 1);
    }
    ::setenv("LC_CTYPE", chosen->c_str(), 1);
}

} // namespace ondrel::tags
