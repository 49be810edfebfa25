#pragma once

#include <QString>

class TMainForm;

/// Saves the tag, information, log, about and components windows as they open over window,
/// whose list holds at least one file (and whose logs are best filled by a job): tag-editor.png,
/// custom-tags.png, merge-tags.png, info-<page>.png, logs-<page>.png, about.png, components.png.
/// Returns the number of pictures that could not be saved.
int SaveToolWindowShots(TMainForm& window, const QString& out);
