/*
 * Stacks a progress bar and its caption between two equal stretches, which keep the pair at
 * mid-height whatever the window's size.
 */
#include "app/OpeningProgress.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace veltrona {

OpeningProgress::OpeningProgress(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* bar = new QProgressBar(this);
    // An empty range puts the bar in its busy state, with no percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    bar->setAccessibleName(QString::fromUtf8(title));
    layout->addWidget(bar, 0, Qt::AlignHCenter);
    auto* label = new QLabel(QString::fromUtf8(title), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch();
}

}  // namespace veltrona
