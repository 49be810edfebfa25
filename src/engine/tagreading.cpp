#include "engine/tagreading.h"

#include "core/tagreader.h"

TagReadFunction SourceTagReader()
{
    // The reader keeps no state between calls, so one instance serves every thread.
    return [](const QString& path, TTagInfo& tags) {
        static const TTagReader reader;
        reader.ReadTags(path, tags);
    };
}
