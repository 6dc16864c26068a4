#include "compose/InlineReply.h"

#include "store/Mailbox.h"

#include <QLabel>
#include <QVBoxLayout>

namespace veltrona {

InlineReply::InlineReply(QString conversationID, Letter latest, Mailbox& mailbox, Actions actions, QWidget* parent)
    : QWidget(parent), conversationID_(std::move(conversationID)), latest_(std::move(latest)), mailbox_(&mailbox),
      actions_(std::move(actions))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Répondre"), this));
}

void InlineReply::setLatest(const Letter& latest)
{
    latest_ = latest;
}

}  // namespace veltrona
