#pragma once

#include "core/backendregistry.h"

#include <QString>

/// The Debian package that installs a backend program ("" when none does: the program must be
/// placed in the program folder by hand).
QString DebianPackageFor(Backend b);

/// One sentence for a missing backend: its name and how to get it ("lame is not installed.
/// Install the Debian package \"lame\" (apt-get install lame)."), or where to put it.
QString MissingBackendHint(Backend b, const QString& programFolder);
