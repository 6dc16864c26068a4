#include "compose/ComposeView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrona {

ComposeView::ComposeView(MailComposition composition, Presentation presentation, std::function<void()> onClose,
                         QWidget* parent)
    : QFrame(parent), composition_(std::move(composition)), presentation_(presentation)
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Nouveau message"), this);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);
    layout->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
}

}  // namespace veltrona
