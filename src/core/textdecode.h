#pragma once

#include <QByteArray>
#include <QString>

/// The text of a file shown to the user (a log, the components list): a UTF-16 little-endian or
/// UTF-8 byte order mark decides; without one the bytes are UTF-8 when they are valid UTF-8, else
/// Windows-1252 (never the process locale).
QString DecodeTextBytes(const QByteArray& bytes);

/// True when a file name's bytes are valid UTF-8 (the only file name encoding the program can
/// hand on to its backends unchanged) and do not start with a byte order mark, which Qt's file
/// name decoding drops.
bool IsUtf8FileName(const QByteArray& name);

/// A file name's bytes as text a user can read and match against the disk: valid UTF-8 is kept,
/// every other byte, a control character, a leading byte order mark and the backslash itself are
/// written as "\xHH" ("caf\xE9.flac").
QString EscapedFileName(const QByteArray& name);
