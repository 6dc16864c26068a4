#include "settings/AccountSettingsSheet.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrona {

AccountSettingsSheet::AccountSettingsSheet(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Réglages"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(520, 360);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Réglages"), this);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);
    layout->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fermer"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

}  // namespace veltrona
