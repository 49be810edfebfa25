#pragma once

#include "core/backendregistry.h"
#include "core/conversionsettings.h"
#include "core/programsettings.h"
#include "engine/artwork.h"
#include "engine/intake.h"

struct JobRequest;
struct JobSettings;

// The engine's views of the settings structs, each derived here and nowhere else: what the
// intake, the artwork routines and the job driver read. (The builders' own views, naming and
// the tag-info file, are derived by ConversionSettings.)

/// What the intake reads: the program settings, the probe programs and the source tag reader.
IntakeContext IntakeContextFor(const ProgramSettings& settings, const BackendPaths& backends);

/// The artwork routines' options for a job of these settings.
ArtworkOptions ArtworkOptionsFor(
    const ConversionSettings& settings, const QString& tempFolder, const BackendPaths& backends);

/// The settings the job driver starts a job with, for a request and its builders' settings.
JobSettings JobSettingsFor(const JobRequest& request, const ConversionSettings& settings);
