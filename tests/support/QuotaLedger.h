#pragma once

#include "model/JsonCoding.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

namespace veltrona::test {

// The units charged in the quota ledger of `folder`, oldest first; none without a ledger.
inline QList<int> chargedUnits(const QString& folder)
{
    QList<int> units;
    QFile file(QDir(folder).filePath(QStringLiteral("quota.json")));
    if (!file.open(QIODevice::ReadOnly))
        return units;
    const json::Json root = json::parse(file.readAll());
    if (root.contains("charges"))
        for (const auto& charge : root["charges"])
            units.push_back(charge["units"].get<int>());
    return units;
}

}  // namespace veltrona::test
