#pragma once

#include "core/musicbrainz.h"

#include <QList>
#include <QString>
#include <functional>

class QWidget;

/// Opens (without a nested event loop) the window that asks which of several MusicBrainz releases
/// is meant: the question, the releases' captions (object name "ReleaseList"), OK and Cancel.
/// chosen gets the chosen row, or -1 when the user cancelled; it is not called once parent is gone.
void OpenReleaseChooser(QWidget* parent, const QString& objectName, const QString& question,
    const QList<TMbRelease>& releases, std::function<void(int row)> chosen);
