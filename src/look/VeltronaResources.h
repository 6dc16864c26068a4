#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace veltrona::VeltronaResources {

// The packaged resources are compiled into the program; this registers them (once) and names
// them. "Icons" holds the icon SVGs and the welcome motion, "DemoPreviews" the preview PNGs.
void ensureLoaded();

QString iconPath(const QString& baseName);            // ":/Icons/<name>.svg"
QString welcomeMotionPath();                          // ":/Icons/welcome-motion.json"
QString demoPreviewPath(const QString& baseName);     // ":/DemoPreviews/<name>.png"
QString applicationIconPath();                        // the desktop entry's icon

// Every packaged file, for checks that each one loads.
QStringList allPaths();

}  // namespace veltrona::VeltronaResources

namespace veltrona {

// A preview picture of the "DemoPreviews" resources ("light", "dark", "compact-light",
// "compact-dark", "side-peak-light", "side-peak-dark"), decoded once. The pictures are part of
// the program, so a missing one stops it.
QImage demoPreview(const QString& name);

}  // namespace veltrona
