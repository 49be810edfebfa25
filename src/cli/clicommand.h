#pragma once

#include <QStringList>
#include <vector>

/// One `ondrel-cli` subcommand. Each lives in its own file and registers itself with
/// ONDREL_CLI_COMMAND, so the dispatcher in main.cpp never changes when one is added.
struct CliCommand {
    const char* name;
    const char* summary;
    /// Runs with the arguments after the subcommand name; returns the exit code.
    int (*run)(const QStringList& args);
};

std::vector<CliCommand>& cliCommands();

struct CliCommandRegistrar {
    explicit CliCommandRegistrar(CliCommand c) { cliCommands().push_back(c); }
};

#define ONDREL_CLI_COMMAND(ident, name, summary, fn)                                                         \
    static CliCommandRegistrar ident##_registrar({ name, summary, fn })

/// Writes one line to stderr (UTF-8).
void cliError(const QString& line);
/// Writes text to stdout (UTF-8), no newline added.
void cliOut(const QString& text);
