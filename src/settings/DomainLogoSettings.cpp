/*
 * Edits the key that turns sender logos on, from a draft in the field to the stored value. Each
 * text change runs refresh(), which works out the button, status, message and echo mode from the
 * field's text and the stored key. Nothing is written before save(), which passes the draft
 * through DomainLogoService::keyForSaving() and gives the result to saveKey_. The panel keeps no
 * copy of the stored key, so both functions must be set and stay callable while it lives.
 */
#include "settings/DomainLogoSettings.h"

#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "store/DomainLogo.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace veltrona {

namespace {

// Changes a copy of the label's palette, so its other colours stay. Plain label text is drawn with
// the WindowText role.
void paint(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QLabel* wrapping(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QString htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// The setup steps as rich text: bold spans and the dashboard link.
QList<QString> stepTexts()
{
    // These values go into rich text, where a `<` or `&` would be read as markup.
    const QString publishable = htmlEscaped(DomainLogoService::publishableKeyPrefix());
    const QString secret = htmlEscaped(DomainLogoService::secretKeyPrefix());
    // Percent-encoded, then escaped, because it ends up inside a quoted href attribute.
    const QString link = htmlEscaped(DomainLogoService::dashboardURL().toString(QUrl::FullyEncoded));
    return {
        QStringLiteral("Connecte-toi à <a href=\"%1\">Glyphora</a> ou crée un compte. Dans <b>API\u00a0keys</b>, "
                       "clique sur <b>Create API keys</b>.")
            .arg(link),
        QStringLiteral("Laisse <b>Allowed domains only</b> désactivé. Copie la clé publique <b>Publishable key</b> "
                       "(%1…), jamais la clé secrète (%2…).")
            .arg(publishable, secret),
        QStringLiteral("Colle la clé ci-dessus et clique sur <b>Enregistrer</b>."),
    };
}

}  // namespace

QString DomainLogoSettings::errorText()
{
    return QStringLiteral("Utilise une clé publique qui commence par ") + DomainLogoService::publishableKeyPrefix()
        + QStringLiteral(" et ne contient aucun espace.");
}

QString DomainLogoSettings::helpText()
{
    return QStringLiteral("Pour masquer les logos, vide le champ et clique sur « Désactiver ».");
}

DomainLogoSettings::DomainLogoSettings(std::function<QString()> savedKey, std::function<void(const QString&)> saveKey,
                                       QWidget* parent)
    : QWidget(parent), savedKey_(std::move(savedKey)), saveKey_(std::move(saveKey))
{
    setFont(VeltronaFont::face("SFProText-Regular", 14, TextStyle::body));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* privacy = wrapping(QStringLiteral("Pour afficher les logos, Veltrona transmet uniquement le domaine des "
                                            "correspondants à Glyphora."),
                             this);
    paint(privacy, VeltronaColors::secondaryLabel());
    layout->addWidget(privacy);

    auto* editor = new QVBoxLayout();
    editor->setSpacing(10);
    auto* labelRow = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Clé API publique Glyphora"), this);
    title->setFont(VeltronaFont::face("SFProText-Medium", 14, TextStyle::body));
    labelRow->addWidget(title);
    labelRow->addStretch(1);
    // The text never changes; refresh() only shows or hides the label.
    status_ = new QLabel(QStringLiteral("Logos désactivés"), this);
    status_->setFont(VeltronaFont::body());
    paint(status_, VeltronaColors::secondaryLabel());
    labelRow->addWidget(status_);
    editor->addLayout(labelRow);

    auto* fieldRow = new QHBoxLayout();
    fieldRow->setSpacing(12);
    field_ = new QLineEdit(this);
    field_->setAccessibleName(QStringLiteral("Clé API publique Glyphora"));
    field_->setPlaceholderText(DomainLogoService::publishableKeyPrefix() + QStringLiteral("…"));
    field_->setMinimumHeight(30);
    fieldRow->addWidget(field_, 1);
    button_ = new QPushButton(QStringLiteral("Enregistrer"), this);
    button_->setMinimumHeight(30);
    button_->setDefault(true);
    fieldRow->addWidget(button_);
    editor->addLayout(fieldRow);

    message_ = wrapping(QString(), this);
    message_->setFont(VeltronaFont::body());
    editor->addWidget(message_);
    layout->addLayout(editor);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    // HexArgb keeps the alpha, which the default name would lose. The colour is fixed here, so a
    // new appearance needs a new panel, which the settings sheet builds.
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(VeltronaColors::separator().name(QColor::HexArgb)));
    layout->addWidget(divider);

    auto* steps = new QVBoxLayout();
    steps->setSpacing(12);
    auto* heading = wrapping(QStringLiteral("Comment activer les logos dans Veltrona ?"), this);
    heading->setFont(VeltronaFont::face("SFProText-Semibold", 16, TextStyle::body));
    VeltronaAccessibility::markHeading(heading);
    steps->addWidget(heading);
    int number = 0;
    for (const QString& text : stepTexts()) {
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        auto* digit = new QLabel(QString::number(++number) + QLatin1Char('.'), this);
        digit->setFont(VeltronaFont::face("SFProText-Semibold", 14, TextStyle::body));
        paint(digit, VeltronaColors::secondaryLabel());
        row->addWidget(digit, 0, Qt::AlignTop);
        auto* step = wrapping(text, this);
        step->setTextFormat(Qt::RichText);
        step->setOpenExternalLinks(true);
        // Lets the link be reached by mouse or keyboard and the text be selected.
        step->setTextInteractionFlags(Qt::TextBrowserInteraction);
        row->addWidget(step, 1);
        steps->addLayout(row);
    }
    layout->addLayout(steps);
    layout->addStretch(1);

    // Connected once all the widgets exist, because refresh() touches every one it updates.
    connect(field_, &QLineEdit::textChanged, this, &DomainLogoSettings::refresh);
    // Return obeys the same test as the button, so a refused or unchanged draft is not saved.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (buttonEnabled())
            save();
    });
    connect(button_, &QPushButton::clicked, this, &DomainLogoSettings::save);
    // The field is still empty here; the stored key arrives with the first showEvent().
    refresh();
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored. They are left out so that a half-typed key survives them.
void DomainLogoSettings::showEvent(QShowEvent* event)
{
    // Each showing starts from the stored key: unsaved edits are dropped.
    if (!event->spontaneous())
        setDraft(savedKey_());
    QWidget::showEvent(event);
}

// The single test of a draft: saving, button, status and message all ask it, so they cannot
// disagree.
std::optional<QString> DomainLogoSettings::storableDraft() const
{
    return DomainLogoService::keyForSaving(field_->text());
}

QString DomainLogoSettings::draft() const
{
    return field_->text();
}

// setText() emits textChanged only when the text differs. The direct refresh() covers the other
// case: after a save the text may be the same while the stored key is new.
void DomainLogoSettings::setDraft(const QString& draft)
{
    field_->setText(draft);
    refresh();
}

void DomainLogoSettings::save()
{
    const std::optional<QString> key = storableDraft();
    if (!key)
        return;
    // Stored before setDraft(), whose refresh compares the draft with savedKey_(). If K is saved
    // and savedKey_() then answers K, the two are equal and the button is disabled; in the other
    // order it would stay enabled.
    saveKey_(*key);
    setDraft(*key);
    Q_EMIT keySaved(*key);
}

// Offers to switch logos off only when the draft is empty and a key is stored. An empty draft with
// nothing stored, or a refused one, keeps the save title on a disabled button.
QString DomainLogoSettings::buttonTitle() const
{
    const std::optional<QString> key = storableDraft();
    if (key && key->isEmpty() && !savedKey_().isEmpty())
        return QStringLiteral("Désactiver");
    return QStringLiteral("Enregistrer");
}

// With K stored, the draft K disables the button, an empty draft enables it to remove the key, and
// a refused draft disables it.
bool DomainLogoSettings::buttonEnabled() const
{
    const std::optional<QString> key = storableDraft();
    return key && *key != savedKey_();
}

// Needs both the stored key and the draft to be empty, so the status goes as soon as a key is
// typed, before it is saved.
bool DomainLogoSettings::showsDisabledStatus() const
{
    const std::optional<QString> key = storableDraft();
    return savedKey_().isEmpty() && key && key->isEmpty();
}

// The error comes first: a refused draft hides the help even when a key is stored.
DomainLogoSettings::Message DomainLogoSettings::message() const
{
    if (!storableDraft())
        return Message::error;
    if (!savedKey_().isEmpty())
        return Message::help;
    return Message::none;
}

// Never changes the field's text, so it cannot set off textChanged and call itself again.
void DomainLogoSettings::refresh()
{
    // A secret key pasted by mistake is never stored; it is not left readable on screen either.
    const QString trimmed = field_->text().trimmed();
    // Tested on the trimmed text, so blanks before a pasted key do not hide its prefix. Once the
    // prefix is gone, the text is readable again.
    const bool secret = trimmed.startsWith(DomainLogoService::secretKeyPrefix());
    field_->setEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);

    button_->setText(buttonTitle());
    button_->setEnabled(buttonEnabled());
    status_->setVisible(showsDisabledStatus());
    switch (message()) {
    case Message::none:
        message_->clear();
        // A hidden label takes no room in the layout.
        message_->hide();
        break;
    case Message::help:
        message_->setText(helpText());
        paint(message_, VeltronaColors::secondaryLabel());
        message_->show();
        break;
    case Message::error:
        message_->setText(errorText());
        // The red is chosen for the appearance at the time of this refresh, brighter on dark.
        paint(message_, AppearanceState::instance().dark() ? QColor(255, 69, 58) : QColor(215, 0, 21));
        message_->show();
        break;
    }
}

}  // namespace veltrona
