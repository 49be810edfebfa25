#pragma once

#include "core/fileentry.h"
#include "core/intakerules.h"

#include <QSet>
#include <QString>

/// Makes equal texts share one buffer. The entries of a library repeat most of their texts (the
/// artist, album, genre and date of every track of an album, the codec, format and time texts of
/// thousands of files); sharing them keeps a list of tens of thousands of entries small. QString
/// is implicitly shared, so nothing about the values changes.
class TStringPool {
public:
    /// Replaces text by the pool's equal text (which it then shares), or adds it to the pool.
    void Share(QString& text);
    [[nodiscard]] qsizetype Size() const { return m_texts.size(); }

private:
    QSet<QString> m_texts;
};

/// Shares the texts of an entry and its row that entries commonly have in common through pool;
/// texts that are different for every file (its path, title, duration) stay out of the pool so
/// it stays small, but give back the spare room of their buffers.
void ShareEntryTexts(TFileEntry& entry, TFileRow& row, TStringPool& pool);
