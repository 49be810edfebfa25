#pragma once

#include "core/backendregistry.h"

#include <QByteArray>
#include <QList>
#include <QString>

/// One row of the components list: a name (with the component's licence in brackets) and its
/// version.
struct TComponent {
    QString Name;
    QString Version;
    bool operator==(const TComponent&) const = default;
};

/// The file name of the components list in the program folder.
inline constexpr const char* kComponentsFileName = "components.txt";

/// Reads "components.txt": one component per line, name "|" version. A line is split at "|" only
/// (blanks are kept) and only lines with exactly two fields count; empty lines and lines with one
/// or three fields are skipped. Lines end at LF, CR LF or a lone CR; the text is decoded as
/// DecodeTextBytes does.
QList<TComponent> ParseComponents(const QByteArray& bytes);
/// The reverse, one line per row ending in LF. A "|" or a line break inside a field becomes a
/// blank, so every row reads back as one row of two fields.
QByteArray FormatComponents(const QList<TComponent>& rows);

/// Puts fresh rows into rows: a row of rows with the same ComponentKey takes the fresh name and
/// version, a fresh row without one is added at the end. Other rows stay as they are.
void MergeComponents(QList<TComponent>& rows, const QList<TComponent>& fresh);

/// A row's name without its licence: "libzip (BSD-3-Clause)" gives "libzip".
QString ComponentKey(const QString& name);
/// "name (licence)", or the name alone when the licence is empty.
QString ComponentName(const QString& name, const QString& licence);

/// The first version number in a program's or library's own text: "SoX v14.4.2" gives "14.4.2",
/// "ffmpeg version 5.1.4-0+deb12u1 Copyright" gives "5.1.4-0+deb12u1", "LAME 64bits version 3.100"
/// gives "3.100". Empty when the text holds none.
QString VersionFromText(const QString& text);

/// The switch that makes a backend print its version ("-version" for ffmpeg and ffprobe, "-v"
/// for the gain tools that read "--version" as a file, "--version" otherwise).
QString BackendVersionSwitch(Backend b);
/// A backend's licence as the program is commonly distributed, empty when not known. For ffmpeg
/// and ffprobe it is read from the configuration that the version text shows ("--enable-gpl",
/// "--enable-version3", "--enable-nonfree").
QString BackendLicence(Backend b, const QString& versionText = {});
