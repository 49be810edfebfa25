#pragma once

#include "core/commontypes.h"
#include "core/settingsstore.h"

#include <QList>
#include <QString>
#include <QStringList>

/// One node of the encoding settings summary tree.
struct SummaryNode {
    QString Text;
    QList<SummaryNode> Children;
    bool Expanded = false;
};

/// The settings a job runs under, as the tree shown beside the progress list. `selected` is the
/// target; `AudioMethodList` and `SameAsSourceBtn` come from `settings.Main`.
QList<SummaryNode> BuildSettingsSummary(const AllSettings& settings, TEncoderType selected);

/// The tree's copy in the main log: "----Encoding Summary----", every node in tree order ("+" for
/// a node whose first child has children, "    +" for other nodes with children, "        -" for
/// leaves), the temporary and output folders, and the closing line. Secrets never appear in it.
QStringList SettingsSummaryLogLines(const QList<SummaryNode>& tree, const AllSettings& settings);
