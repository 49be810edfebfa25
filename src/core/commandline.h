#pragma once

#include <QString>
#include <QStringList>

/// Splits a command line text by the Windows command-line rules into its tokens: blanks and tabs
/// separate tokens outside quotes; 2n backslashes before a quote give n backslashes and the quote
/// opens or closes a quoted part; 2n+1 backslashes before a quote give n backslashes and a literal
/// quote; "" inside a quoted part is a literal quote; other backslashes stand for themselves.
/// The first token follows the program-name rule: up to the next quote when it starts with one,
/// else up to the next blank, with no escapes.
QStringList SplitCommandLine(const QString& commandLine);

/// The argument vector a backend is started with: the tokens of the command line without the
/// first one (which stands in the program-name position).
QStringList CommandLineArguments(const QString& commandLine);

/// Escapes a text for use between double quotes in a command line, so that it comes back as
/// exactly one argument whatever it holds (quotes, backslashes, $, newlines, a leading -):
/// a quote becomes \", backslashes before a quote or at the end are doubled.
QString QuoteArg(const QString& text);

/// QuoteArg with the surrounding quotes: "\"" + QuoteArg(text) + "\"".
QString Quoted(const QString& text);
