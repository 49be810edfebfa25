#pragma once

#include "engine/intake.h"

/// The tag reader the file list uses for the tags of ordinary source files, ready to be called
/// from several threads at once (each thread keeps its own reader). Empty while the program has
/// no tag reader: the tags of ordinary files then start empty and are only completed.
TagReadFunction SourceTagReader();
