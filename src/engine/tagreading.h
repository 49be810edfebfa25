#pragma once

#include "engine/intake.h"

/// The tag reader the file list uses for the tags of ordinary source files (TTagReader), ready
/// to be called from several threads at once.
TagReadFunction SourceTagReader();
