#include "compose/ComposeView.h"

#include "store/Mailbox.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrona {

ComposeView::ComposeView(MailComposition composition, Mailbox& mailbox, Presentation presentation, Actions actions,
                         QWidget* parent)
    : QFrame(parent), composition_(std::move(composition)), mailbox_(&mailbox), presentation_(presentation),
      actions_(std::move(actions))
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
    connect(cancel, &QPushButton::clicked, this, &ComposeView::requestDismissal);
}

void ComposeView::requestDismissal()
{
    if (sending_)
        return;
    if (actions_.onClose)
        actions_.onClose();
}

}  // namespace veltrona
