#include "engine/tagreading.h"

TagReadFunction SourceTagReader() { return {}; }
