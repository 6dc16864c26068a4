/*
 * Builds and updates the widgets that show one letter. LetterBlock stacks a header row, a body and
 * attachment rows, and hands every new letter down to them; block and header each keep their own
 * copy. LetterHeader fills its labels in refresh() and takes the logo from the service's cache,
 * asking for a missing one and drawing again when the service reports a stored image. Menu choices
 * and attachment clicks leave through the callbacks in Context. The header must be up to date
 * before its documentName() goes to the body, and buttons, spinners and the letter's attachments
 * share one index order.
 */
#include "reading/LetterHeader.h"

#include "gmail/MailSender.h"
#include "letters/LetterBodyViews.h"
#include "look/MailboxStyle.h"
#include "look/OutsideText.h"
#include "look/Spinner.h"
#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaIcon.h"
#include "model/LogoDomain.h"
#include "model/TextDirection.h"
#include "notices/PacerWaitWatch.h"
#include "store/DomainLogo.h"
#include "store/Mailbox.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace veltrona {

namespace {

constexpr int logoSide = 20;

// The plain starting font of the name. refresh() derives from it again for each letter, so an
// adaptation made for one name does not carry over to the next.
QFont identityFont()
{
    return VeltronaFont::face("SFProText-Semibold", 14, TextStyle::callout);
}

}  // namespace

void keepSecondaryText(QWidget* widget)
{
    auto apply = [widget] {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, VeltronaColors::secondaryLabel());
        widget->setPalette(palette);
    };
    apply();
    // The widget is the connection's context object, so the connection ends with it and the
    // captured pointer is not used after its death.
    QObject::connect(&AppearanceState::instance(), &AppearanceState::darkChanged, widget, apply);
}

// ---------------------------------------------------------------------------------------------

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Three ellipses wide instead of the whole text, so a layout may squeeze the label and let
// shownText() cut it.
QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height());
}

void ElidedLabel::setOutsideText(const QString& words, const QString& outside)
{
    words_ = words;
    outside_ = outside;
    // The joined, uncut text stays in text(), which the size hint, the accessible name and
    // documentName() rely on; cutting happens only while painting.
    setText(words + outside);
    // The split between the two parts can change while the joined text stays the same, so a
    // repaint is requested in any case.
    update();
}

QString ElidedLabel::shownText(int width) const
{
    const QFontMetricsF metrics(font());
    // After a plain setText() the two stored parts no longer match the label, so its text is cut
    // as a whole.
    if (text() != words_ + outside_)
        return metrics.elidedText(text(), Qt::ElideRight, width);
    // With a width of 100 and words taking 15, the outside text gets 85. With a width of 20 and an
    // ellipsis of 12, the 5 left could not hold even the ellipsis, so the words alone are cut to
    // the full 20.
    const qreal room = width - metrics.horizontalAdvance(words_);
    if (room < metrics.horizontalAdvance(QStringLiteral("…")))
        return metrics.elidedText(words_, Qt::ElideRight, width);
    return words_ + OutsideText::elided(outside_, metrics, Qt::ElideRight, room);
}

// Replaces QLabel's own drawing, so the label's alignment setting has no effect here. The pen
// comes from the palette, which lets a palette change recolour the text.
void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText(contentsRect().width()));
}

// ---------------------------------------------------------------------------------------------

LetterHeader::LetterHeader(Letter letter, Mailbox& mailbox, QString logoKey, DomainLogoService* logos, QWidget* parent)
    : QWidget(parent), letter_(std::move(letter)), mailbox_(&mailbox), logoKey_(std::move(logoKey)),
      logos_(logos ? logos : &DomainLogoService::shared())
{
    // As tall as the logo square, so the row does not sink below that height when the logo is
    // hidden.
    setMinimumHeight(20);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    // A nested row, so that logo and name sit 8 apart while the date keeps 12. The stretch of 1 on
    // the name and on this row gives them the spare width.
    auto* identity = new QHBoxLayout;
    identity->setContentsMargins(0, 0, 0, 0);
    identity->setSpacing(8);
    logo_ = new QLabel(this);
    logo_->setFixedSize(logoSide, logoSide);
    logo_->setAlignment(Qt::AlignCenter);
    VeltronaAccessibility::markDecorative(logo_);
    identity->addWidget(logo_);
    name_ = new ElidedLabel(this);
    name_->setFont(identityFont());
    identity->addWidget(name_, 1);
    row->addLayout(identity, 1);

    date_ = new QLabel(this);
    date_->setFont(VeltronaFont::date());
    // The name gives way before the date does.
    date_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    keepSecondaryText(date_);
    row->addWidget(date_);

    // A logo another view fetches shows here as soon as it is in the cache.
    if (logos_)
        connect(logos_, &DomainLogoService::imageStored, this, &LetterHeader::refreshLogo);
    refresh();
}

void LetterHeader::setLetter(const Letter& letter)
{
    letter_ = letter;
    refresh();
}

// True only if sentTo holds a value; refresh() dereferences it on the strength of this check.
bool LetterHeader::recipientMode(const Letter& letter, const Mailbox& mailbox)
{
    return letter.sentTo && (mailbox.showsSearchResults() || mailbox.folder() == MailFolder::sent);
}

// Both years are taken in the given zone. 31 December 2024 at 23:30 UTC is 1 January 2025 at 00:30
// in Paris, so seen from 2025 it reads "1 janvier à 00:30", without a year. A date in a later year
// shows no year either.
QString LetterHeader::dateText(const QDateTime& date, const QDateTime& now, const QTimeZone& zone)
{
    const QDateTime local = date.toTimeZone(zone);
    const QLocale french(QLocale::French, QLocale::France);
    const bool earlierYear = local.date().year() < now.toTimeZone(zone).date().year();
    const QString day = french.toString(local.date(), earlierYear ? QStringLiteral("d MMMM yyyy") : QStringLiteral("d MMMM"));
    return day + QStringLiteral(" à ") + french.toString(local.time(), QStringLiteral("HH:mm"));
}

// Reads the labels, so it reflects the last refresh(). The name is the full text even when the row
// draws it cut.
QString LetterHeader::documentName() const
{
    return date_->text().isEmpty() ? name_->text() : name_->text() + QStringLiteral(", ") + date_->text();
}

void LetterHeader::refresh()
{
    if (!mailbox_)
        return;
    // Kept apart from the program's own "À " because the font below is chosen from the outside
    // text alone.
    QString outside;
    if (recipientMode(letter_, *mailbox_)) {
        outside = *letter_.sentTo;
        name_->setOutsideText(QStringLiteral("À "), outside);
        // Removes the address that a letter shown by its sender may have left behind.
        name_->setToolTip(QString());
    } else {
        const MailSender sender(letter_.sender);
        outside = sender.name;
        name_->setOutsideText(QString(), outside);
        name_->setToolTip(sender.address.value_or(QString()));
    }
    // "Dev -> Ops" is drawn with the characters it holds, not with the face's arrow.
    name_->setFont(VeltronaFont::forMailText(identityFont(), outside));
    name_->setAccessibleName(name_->text());
    if (letter_.date) {
        date_->setText(dateText(*letter_.date, QDateTime::currentDateTime(), QTimeZone::systemTimeZone()));
        date_->show();
    } else {
        // Cleared as well as hidden, because documentName() tests the text and would otherwise
        // repeat the previous letter's date.
        date_->clear();
        date_->hide();
    }
    refreshLogo();
}

void LetterHeader::setLogoKey(const QString& key)
{
    if (logoKey_ == key)
        return;
    logoKey_ = key;
    refreshLogo();
}

// refreshLogo() asks for a missing logo only while the header is visible, so the call in the
// constructor does not start a fetch; this one can.
void LetterHeader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshLogo();
}

void LetterHeader::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    askedLogo_.reset();
}

// Also runs whenever the service stores an image, whichever logo it was, so it must be cheap to
// repeat: it looks in the cache and asks for a given address only if it was not the last one asked
// for.
void LetterHeader::refreshLogo()
{
    std::optional<QImage> image;
    if (mailbox_ && logos_) {
        const std::optional<QString> domain = recipientMode(letter_, *mailbox_) ? letter_.recipientLogoDomain
                                                                                : LogoDomain::fromHeader(letter_.sender);
        if (domain)
            if (const std::optional<QUrl> url = logos_->imageURL(*domain, logoKey_)) {
                image = logos_->cachedImage(*url);
                if (!image && isVisible() && askedLogo_ != url) {
                    // Recorded before the request, so a run of this method during the call would
                    // not ask a second time.
                    askedLogo_ = url;
                    // The service stores what it fetched and says so (imageStored), which
                    // draws the logo here; nothing waits on the fetch.
                    [[maybe_unused]] auto fetch = logos_->image(*url);
                }
            }
    }
    // No logo takes no room.
    if (!image || image->isNull()) {
        // A null image in the cache also ends here. It counts as found above, so it is not
        // requested again.
        logo_->clear();
        logo_->hide();
        return;
    }
    // Scales in device pixels, then declares the ratio. At a ratio of 2, an 80 by 40 image becomes
    // 40 by 20 pixels and is drawn 20 by 10, centred in the label's square.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(
        image->scaled(QSize(logoSide, logoSide) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    logo_->setPixmap(pixmap);
    logo_->show();
}

// Returns null without a connected mailbox, which callers must check. A letter without an envelope
// still gets both entries, but disabled.
QMenu* LetterHeader::makeContextMenu(QWidget* parent)
{
    if (!mailbox_ || !mailbox_->connected())
        return nullptr;
    auto* menu = new QMenu(parent);
    const bool answerable = letter_.envelope.has_value();
    const std::pair<QString, MailAction> items[] = {{QStringLiteral("Répondre"), MailAction::reply},
                                                    {QStringLiteral("Transférer"), MailAction::forward}};
    for (const auto& [title, action] : items) {
        QAction* item = menu->addAction(title);
        item->setEnabled(answerable);
        connect(item, &QAction::triggered, this, [this, action = action] { Q_EMIT composeRequested(action); });
    }
    return menu;
}

void LetterHeader::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(this);
    if (!menu) {
        // Lets the event travel on to the parent widget.
        event->ignore();
        return;
    }
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---------------------------------------------------------------------------------------------

// A file name shows the extension it really has: its direction overrides are dropped.
AttachmentButton::AttachmentButton(const QString& filename, QWidget* parent)
    : QPushButton(parent), filename_(direction::withoutOverrides(filename))
{
    setIcon(veltronaQIcon(VeltronaIcon::paperclip, VeltronaColors::primaryLabel()));
    setIconSize(QSize(14, 14));
    setToolTip(toolTipFor(filename_));
    setAccessibleName(filename_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&AppearanceState::instance(), &AppearanceState::darkChanged, this,
            [this] { setIcon(veltronaQIcon(VeltronaIcon::paperclip, VeltronaColors::primaryLabel())); });
    setText(direction::isolated(filename_));
    if (!VeltronaFont::contextualForms(filename_).isEmpty())
        setFont(VeltronaFont::forMailText(font(), filename_));
}

// Strips the overrides itself because it is public and may receive a raw name. Isolating the name
// keeps its direction from reordering the words around it.
QString AttachmentButton::toolTipFor(const QString& filename)
{
    return QStringLiteral("Ouvrir ") + direction::isolated(direction::withoutOverrides(filename))
           + QStringLiteral(" avec Coup d’œil");
}

int AttachmentButton::chrome() const
{
    // What the button draws around its text: its margins, the icon and the gap after it.
    QStyleOptionButton option;
    initStyleOption(&option);
    // The current text is blanked so that only the style's own margins are measured, whatever name
    // is showing.
    option.text = QString();
    const QSize empty = style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, iconSize().height()), this);
    return empty.width() + iconSize().width() + 4;
}

QSize AttachmentButton::sizeHint() const
{
    // Always the whole name: the layout gives less only when the row is narrower.
    const QSize hint = QPushButton::sizeHint();
    // Measures the full name, not text(), which may already be cut. A hint based on the cut text
    // would keep the button small after the row widens again.
    return QSize(chrome() + fontMetrics().horizontalAdvance(filename_) + 2, hint.height());
}

QSize AttachmentButton::minimumSizeHint() const
{
    // Leaves room for two characters at each end of the name, around the ellipsis.
    return QSize(chrome() + fontMetrics().horizontalAdvance(QStringLiteral("ab…yz")), QPushButton::sizeHint().height());
}

void AttachmentButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    fitText();
}

void AttachmentButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // A new font changes the text's width without any resize, so the cut has to be worked out
    // again.
    if (event->type() == QEvent::FontChange)
        fitText();
}

void AttachmentButton::fitText()
{
    // With a width of 120 and a chrome of 42, the name gets 78; a button narrower than its chrome
    // gives 0, not a negative room.
    const int room = std::max(0, width() - chrome());
    const QString shown = OutsideText::elided(filename_, QFontMetricsF(font()), Qt::ElideMiddle, room);
    if (shown != text())
        setText(shown);
}

// ---------------------------------------------------------------------------------------------

LetterBlock::LetterBlock(const Letter& letter, Mailbox& mailbox, Context context, QWidget* parent)
    : QWidget(parent), letter_(letter), mailbox_(&mailbox), context_(std::move(context))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(11);
    header_ = new LetterHeader(letter_, mailbox, context_.logoKey, context_.logos, this);
    // letter_ is read when the signal arrives, so after setLetter() the reply or forward concerns
    // the current letter.
    connect(header_, &LetterHeader::composeRequested, this, [this](MailAction action) {
        if (context_.compose)
            context_.compose(action, letter_);
    });
    layout->addWidget(header_);
    body_ = context_.opener ? new LetterBody(letter_, context_.opener, this) : new LetterBody(letter_, desktopUrlOpener(), this);
    // The header's constructor has already filled its labels, so the name is ready here.
    body_->setDocumentName(header_->documentName());
    layout->addWidget(body_);
    attachments_ = new QWidget(this);
    auto* rows = new QVBoxLayout(attachments_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(11);
    layout->addWidget(attachments_);
    buildAttachments();
}

void LetterBlock::setLetter(const Letter& letter)
{
    // Compared before letter_ is overwritten. Unchanged attachments keep their buttons, so one
    // that has the focus or was handed to openAttachment survives the update.
    const bool attachmentsChanged = letter.attachments != letter_.attachments;
    letter_ = letter;
    header_->setLetter(letter_);
    body_->setLetter(letter_);
    body_->setDocumentName(header_->documentName());
    if (attachmentsChanged)
        buildAttachments();
}

void LetterBlock::refresh()
{
    header_->refresh();
}

void LetterBlock::setLogoKey(const QString& key)
{
    context_.logoKey = key;
    header_->setLogoKey(key);
}

void LetterBlock::buildAttachments()
{
    // Direct children only: deleting a row deletes what it contains, and a recursive search would
    // list those inner widgets for a second deletion. The two lists are emptied next because their
    // pointers now dangle.
    qDeleteAll(attachments_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    buttons_.clear();
    spinners_.clear();
    auto* rows = static_cast<QVBoxLayout*>(attachments_->layout());
    for (const MailAttachment& attachment : letter_.attachments) {
        auto* row = new QWidget(attachments_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* button = new AttachmentButton(attachment.filename, row);
        // The attachment is captured by value, so the click does not depend on an element of
        // letter_.attachments staying in place.
        connect(button, &QPushButton::clicked, this, [this, attachment, button] {
            if (context_.openAttachment)
                context_.openAttachment(letter_.id, attachment, button);
        });
        line->addWidget(button, 0);
        auto* spinner = new Spinner(14, row);
        spinner->setAccessibleName(QStringLiteral("Chargement de la pièce jointe"));
        spinner->hide();
        line->addWidget(spinner);
        // A download that waits in the request pacer says so beside its spinner.
        auto* wait = new QLabel(row);
        wait->setTextFormat(Qt::PlainText);
        wait->setFont(MailboxStyle::caption());
        keepSecondaryText(wait);
        wait->hide();
        line->addWidget(wait);
        if (mailbox_)
            new PacerWaitWatch(
                *mailbox_, [id = letter_.id, attachment](const Mailbox& m) { return m.attachmentWait(id, attachment); },
                [wait](const std::optional<QString>& notice) {
                    wait->setText(notice.value_or(QString()));
                    wait->setVisible(notice.has_value());
                },
                row);
        line->addStretch(1);
        rows->addWidget(row);
        buttons_.append(button);
        spinners_.append(spinner);
    }
    // Hidden when empty, so the layout adds no spacing below the body.
    attachments_->setVisible(!buttons_.isEmpty());
    // New buttons start enabled and new spinners hidden, so the last known state is applied again.
    setAttachmentState(requested_, busy_);
}

// Remembers both values for the next rebuild. A busy pane disables all the buttons, while a
// spinner shows only where the attachment's id equals the requested number; no request hides them
// all. Indexing letter_.attachments by button is valid because setLetter() rebuilds the rows when
// the attachments differ.
void LetterBlock::setAttachmentState(std::optional<int> requested, bool busy)
{
    requested_ = requested;
    busy_ = busy;
    for (int i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setEnabled(!busy);
        spinners_[i]->setVisible(requested && *requested == letter_.attachments[i].id);
    }
}

// Gives null for an index outside the rows, a negative one included.
Spinner* LetterBlock::spinner(int index) const
{
    return index >= 0 && index < spinners_.size() ? spinners_[index] : nullptr;
}

}  // namespace veltrona
