/*
 * Splits and builds command lines by the Windows rules. SplitCommandLine reads the first token by
 * the program-name rule and every later one with the backslash and quote rules;
 * CommandLineArguments drops that first token. QuoteArg and Quoted escape a text so that
 * SplitCommandLine gives it back as exactly one token.
 */
#include "core/commandline.h"

namespace {

// Only blank and tab separate tokens, so a line break stays inside its token.
bool isBlank(QChar c) { return c == ' ' || c == '\t'; }

} // namespace

QStringList SplitCommandLine(const QString& s)
{
    QStringList tokens;
    qsizetype i = 0;
    const qsizetype n = s.size();

    // Program-name position: no escape processing.
    {
        // The first token is added even when it is empty: an empty text gives one empty token, and
        // CommandLineArguments then gives an empty list. A quoted name with no closing quote takes
        // the rest of the text.
        QString first;
        if (i < n && s[i] == '"') {
            ++i;
            while (i < n && s[i] != '"')
                first += s[i++];
            if (i < n)
                ++i;
        } else {
            while (i < n && !isBlank(s[i]))
                first += s[i++];
        }
        tokens << first;
    }

    while (true) {
        while (i < n && isBlank(s[i]))
            ++i;
        if (i >= n)
            break;
        QString token;
        bool inQuotes = false;
        // A blank ends the token only outside quotes, so an unclosed quote runs to the end of the
        // text.
        while (i < n && (inQuotes || !isBlank(s[i]))) {
            if (s[i] == '\\') {
                qsizetype backslashes = 0;
                while (i < n && s[i] == '\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < n && s[i] == '"') {
                    // Three backslashes and a quote give one backslash and a literal quote; two
                    // backslashes and a quote give one backslash, and the quote then opens or
                    // closes a quoted part.
                    token += QString(backslashes / 2, '\\');
                    if (backslashes % 2) {
                        token += '"';
                        ++i;
                    }
                    // an even count leaves the quote to the code below
                } else {
                    token += QString(backslashes, '\\');
                }
                continue;
            }
            if (s[i] == '"') {
                // Inside quotes, "" gives a literal quote and the part stays open.
                if (inQuotes && i + 1 < n && s[i + 1] == '"') {
                    token += '"';
                    i += 2;
                    continue;
                }
                inQuotes = !inQuotes;
                ++i;
                continue;
            }
            token += s[i++];
        }
        tokens << token;
    }
    return tokens;
}

QStringList CommandLineArguments(const QString& commandLine) { return SplitCommandLine(commandLine).mid(1); }

QString QuoteArg(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    qsizetype backslashes = 0;
    for (const QChar c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // For the text a\"b, the one backslash before the quote becomes three and the quote
            // follows, giving a\\\"b, which splits back to a\"b.
            out += QString(backslashes * 2 + 1, '\\');
            out += '"';
        } else {
            out += QString(backslashes, '\\');
            out += c;
        }
        backslashes = 0;
    }
    // Backslashes before the closing quote must be doubled.
    out += QString(backslashes * 2, '\\');
    return out;
}

QString Quoted(const QString& text) { return "\"" + QuoteArg(text) + "\""; }
