#pragma once

#include <QByteArray>
#include <QString>

/// The text of a file shown to the user (a log, the components list): a UTF-16 little-endian or
/// UTF-8 byte order mark decides; without one the bytes are UTF-8 when they are valid UTF-8, else
/// Windows-1252 (never the process locale).
QString DecodeTextBytes(const QByteArray& bytes);
