#pragma once

#include "core/backendregistry.h"
#include "core/components.h"

#include <QList>
#include <QString>

/// The libraries this build links or loads, each with its licence in its name and the version the
/// library tells at run time (Qt, MediaInfoLib, libzip, libcdio, libcdio-paranoia), or the
/// version it was built with where it tells none (giflib). libmpv, which this build finds at
/// configure time, is listed with mpvVersion when that is not empty.
QList<TComponent> LibraryComponents(const QString& mpvVersion = {});

/// Replaces the version of every row whose ComponentKey names one of the libraries that tell
/// their version at run time by what the running library says; other rows stay as they are.
void UpdateLibraryVersions(QList<TComponent>& rows);

/// Every backend that exists, except the program's own tools, by the file name of the program
/// found, with its licence and the version it prints for its version switch ("unknown" when it
/// prints none within timeoutMs). Runs the programs one after another and waits for each: call
/// it from a build step or a worker thread, never from the window's thread.
QList<TComponent> BackendComponents(const BackendPaths& backends, int timeoutMs = 10000);

/// Reads the components file. A missing or unreadable file, or one larger than 1 MiB, gives an
/// empty list and says why in error (left empty on success).
QList<TComponent> LoadComponentsFile(const QString& path, QString* error = nullptr);
