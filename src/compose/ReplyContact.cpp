/*
 * Draws a contact's name with an optional logo, and opens a card of its addresses below while the
 * pointer is over the name or the card. Enter and leave events set two hover flags, which feed one
 * timer; when it fires, the card is built on first use, placed and shown, or hidden. A click on an
 * address, or the matching accessibility action, copies it and records it in the chip, where the
 * rows read it as they paint. The card is a child of the window, so the chip has to hide and
 * delete it itself.
 */
#include "compose/ReplyContact.h"

#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaIcon.h"
#include "store/DomainLogo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QCoroTask>

namespace veltrona {

namespace {

// The chip as one element: the contact's name, its addresses as the value, and one copy
// action per address so a screen reader reaches each address without opening the card.
class AccessibleContact final : public QAccessibleWidget {
public:
    explicit AccessibleContact(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}

    // The cast relies on the factory below, which creates this interface for objects reported
    // under the ReplyContact class name.
    ReplyContact* contact() const { return static_cast<ReplyContact*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return contact()->name();
        // The desktop's accessibility bus carries no value for a text: the description holds it too.
        if (t == QAccessible::Value || t == QAccessible::Description)
            return contact()->addresses().join(QStringLiteral(", "));
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }

    QStringList actionNames() const override
    {
        QStringList names;
        for (const QString& address : contact()->addresses())
            names << copyActionName(address);
        return names;
    }
    // Finds the address by building each action name again and comparing, so both methods must go
    // through copyActionName. The first match is copied; an unknown name does nothing.
    void doAction(const QString& name) override
    {
        for (const QString& address : contact()->addresses())
            if (name == copyActionName(address)) {
                contact()->copy(address);
                return;
            }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    static QString copyActionName(const QString& address) { return QStringLiteral("Copier ") + address; }
};

// Qt passes the class name with its namespace, so the literal must change if the class is renamed
// or moved. Null tells Qt that this factory has no interface for the object.
QAccessibleInterface* accessibleContactFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("veltrona::ReplyContact") && object && object->isWidgetType())
        return new AccessibleContact(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

namespace {

constexpr int rowHeight = 30;
constexpr int cardWidth = 300;
constexpr int logoSide = 18;

// One address of the card; it never takes the focus.
class AddressRow final : public QAbstractButton {
public:
    AddressRow(QString address, ReplyContact& contact, QWidget* parent)
        : QAbstractButton(parent), address_(std::move(address)), contact_(contact)
    {
        setFocusPolicy(Qt::NoFocus);
        // Reads the member, because the parameter of the same value has been moved from by now.
        setText(address_);
        setFixedHeight(rowHeight);
        setFont(VeltronaFont::forMailText(VeltronaFont::face("SFProText-Regular", 12, TextStyle::callout), address_));
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] { contact_.copy(address_); });
    }

    QSize sizeHint() const override
    {
        // Mirrors the layout in paintEvent: 10 points of margin on each side, a gap of 6 and a
        // symbol of 14. An address 150 wide asks for 190. Change both places together, or
        // addresses are cut short although there is room.
        return {fontMetrics().horizontalAdvance(address_) + 20 + 6 + 14, rowHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The state is asked of the chip at each paint and not kept here, so whoever changes it
        // must also update the rows.
        const bool copied = contact_.copied() == address_;
        setToolTip(copied ? QStringLiteral("Adresse copiée") : QStringLiteral("Copier l’adresse e-mail"));
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect content = rect().adjusted(10, 0, -10, 0);
        const int symbolWidth = 14;
        // In a row 190 wide the content takes 170 and the text 150, exactly what sizeHint
        // measured. The text is elided when the card's width limit makes the row narrower.
        const QRect text(content.left(), 0, content.width() - symbolWidth - 6, height());
        painter.setPen(VeltronaColors::primaryLabel());
        painter.setFont(font());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(address_, Qt::ElideMiddle, text.width()));
        const QRect symbol(text.right() + 6, (height() - symbolWidth) / 2, symbolWidth, symbolWidth);
        const QColor secondary = VeltronaColors::secondaryLabel();
        if (copied) {
            painter.drawPixmap(symbol, templateImage(VeltronaIcon::check, symbol.size(), secondary, devicePixelRatioF()));
        } else {
            // Two overlapping sheets: the copy symbol.
            painter.setPen(QPen(secondary, 1.2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(symbol.left() + 1.5, symbol.top() + 1.5, 8, 9), 1.5, 1.5);
            // The front sheet is filled so that it covers the part of the back sheet's outline
            // behind it.
            painter.setBrush(palette().color(QPalette::Window));
            painter.drawRoundedRect(QRectF(symbol.left() + 4.5, symbol.top() + 4, 8, 9), 1.5, 1.5);
        }
    }

private:
    QString address_;
    ReplyContact& contact_;
};

// Both parameters are taken by value so that they live in the coroutine while it is suspended. The
// chip may be destroyed during the wait, hence the guarded pointer and the test after it.
QCoro::Task<void> fetchLogo(QPointer<ReplyContact> chip, QUrl url)
{
    // The image lands in the service's cache; the chip redraws when the service says so.
    co_await DomainLogoService::shared().image(std::move(url));
    if (chip)
        chip->update();
}

}  // namespace

ReplyContactCard::ReplyContactCard(QWidget* parent) : QFrame(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    // An opacity of 13 %: 0.13 × 255 is cut to an alpha of 33.
    shadow->setColor(QColor(0, 0, 0, int(0.13 * 255)));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
}

// Searches the whole subtree, since the rows sit inside the scroll area's inner widget. Any other
// button added to the card would be returned as a row too.
QList<QAbstractButton*> ReplyContactCard::rows() const
{
    return findChildren<QAbstractButton*>();
}

void ReplyContactCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset of half a point centres the one-point outline inside the widget, so its outer half
    // is not clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, VeltronaColors::controlBackground());
    painter.setPen(QPen(VeltronaColors::quaternaryFill(), 1));
    painter.drawPath(shape);
}

ReplyContact::ReplyContact(QString name, QStringList addresses, std::optional<QUrl> logoURL, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), addresses_(std::move(addresses)), logoURL_(std::move(logoURL))
{
    // A name from mail is drawn with the characters it holds ("Dev -> Ops", not an arrow).
    setFont(VeltronaFont::forMailText(VeltronaFont::body(), name_));
    setMinimumHeight(24);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A static initialiser runs once per process, so the first chip installs the factory and later
    // ones do not add it again.
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleContactFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    delay_.setSingleShot(true);
    // The delays are what the design promises: a coarse timer may fire up to 5 % early.
    delay_.setTimerType(Qt::PreciseTimer);
    // The flags are read when the timer fires, so one timer serves both opening and closing.
    connect(&delay_, &QTimer::timeout, this, [this] {
        setShowingCard(hoveringName_ || hoveringCard_);
    });
    connect(&DomainLogoService::shared(), &DomainLogoService::imageStored, this, [this] { update(); });
    loadLogo();
}

ReplyContact::~ReplyContact()
{
    // The window owns the card and may outlive the chip, while the rows hold a reference to the
    // chip: the card must not stay behind.
    delete card_;
}

void ReplyContact::loadLogo()
{
    if (!logoURL_)
        return;
    // The returned task is dropped on purpose: QCoro starts it at once and lets it run to its end
    // without an owner.
    fetchLogo(QPointer<ReplyContact>(this), *logoURL_);
}

QSize ReplyContact::sizeHint() const
{
    int width = fontMetrics().horizontalAdvance(name_);
    // The logo takes room only when the cache holds it, the same test and the same 24 points as in
    // paintEvent.
    if (logoURL_ && DomainLogoService::shared().cachedImage(*logoURL_))
        width += logoSide + 6;
    return {width, 24};
}

QSize ReplyContact::minimumSizeHint() const
{
    return {40, 24};
}

void ReplyContact::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    int x = 0;
    if (logoURL_) {
        if (const std::optional<QImage> logo = DomainLogoService::shared().cachedImage(*logoURL_)) {
            // Scales to fit a square slot and centres the result. A logo of 32 × 16 becomes 18 × 9
            // and, in a chip 24 high, is drawn at y = 7. The name starts after the full slot
            // whatever the logo's shape.
            const QSize fitted = logo->size().scaled(logoSide, logoSide, Qt::KeepAspectRatio);
            const QRect target(QPoint(x + (logoSide - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
            painter.drawImage(target, *logo);
            x += logoSide + 6;
        }
    }
    painter.setPen(VeltronaColors::primaryLabel());
    painter.setFont(font());
    const QRect text(x, 0, width() - x, height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(name_, Qt::ElideMiddle, text.width()));
}

void ReplyContact::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHoveringName(true);
}

void ReplyContact::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHoveringName(false);
}

void ReplyContact::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    delay_.stop();
    // Both flags are cleared before closing, without the delay. A flag left set would make the
    // next enter look like no change, and the card would not open.
    hoveringName_ = hoveringCard_ = false;
    setShowingCard(false);
}

void ReplyContact::setHoveringName(bool hovering)
{
    if (hoveringName_ == hovering)
        return;
    hoveringName_ = hovering;
    updateCardVisibility();
}

void ReplyContact::setHoveringCard(bool hovering)
{
    if (hoveringCard_ == hovering)
        return;
    hoveringCard_ = hovering;
    updateCardVisibility();
}

// Lets the pointer travel from the name to the card. Leaving the name starts the closing delay;
// entering the card within it stops the timer, and since the wish again equals the state, the card
// stays. Likewise, a pointer that crosses the name faster than the opening delay opens nothing.
void ReplyContact::updateCardVisibility()
{
    // A change of the wish cancels the pending step; a wish equal to the state needs none.
    delay_.stop();
    const bool wish = hoveringName_ || hoveringCard_;
    if (wish == showingCard_)
        return;
    delay_.start(wish ? openDelayMs : closeDelayMs);
}

void ReplyContact::setShowingCard(bool showing)
{
    // Comes before the early return, so a copy made through an accessibility action while the card
    // is closed is forgotten as well.
    if (!showing)
        copied_.reset();
    if (showingCard_ == showing)
        return;
    showingCard_ = showing;
    // Without addresses the state still changes and the signal is still sent, but no card is
    // built.
    if (showing && !addresses_.isEmpty()) {
        buildCard();
        placeCard();
        card_->show();
        card_->raise();
    } else if (card_) {
        card_->hide();
    }
    Q_EMIT showingCardChanged(showing);
}

void ReplyContact::buildCard()
{
    if (card_) {
        // The card is reused, and the copied mark may have changed since the rows were last
        // painted.
        for (QAbstractButton* row : card_->rows())
            row->update();
        return;
    }
    // As a child of the window, the card can extend beyond the chip's own small rectangle and be
    // raised over its siblings.
    card_ = new ReplyContactCard(window());
    card_->installEventFilter(this);
    auto* outer = new QVBoxLayout(card_);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(card_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* rows = new QWidget(scroll);
    rows->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    int ideal = 0;
    for (const QString& address : addresses_) {
        auto* row = new AddressRow(address, *this, rows);
        ideal = std::max(ideal, row->sizeHint().width());
        layout->addWidget(row);
    }
    scroll->setWidget(rows);
    outer->addWidget(scroll);
    const int visible = int(std::min<qsizetype>(addresses_.size(), 4));
    // Up to four rows show at once; the rest scroll. Six addresses, the widest asking for 190,
    // give 204 × 120; two addresses, the widest asking for 350, give 300 × 60, with the long one
    // elided.
    card_->setFixedSize(std::min(cardWidth, ideal + (addresses_.size() > 4 ? 14 : 0)), rowHeight * visible);
}

void ReplyContact::placeCard()
{
    if (!card_)
        return;
    // Computed at each opening, since the chip may have moved in the window. The card's top meets
    // the lower edge of a chip 24 high, so the pointer can pass straight from one to the other.
    card_->move(mapTo(window(), QPoint(0, 24)));
}

bool ReplyContact::eventFilter(QObject* watched, QEvent* event)
{
    // The card still sends events while it is being destroyed, when it is no longer a card: ask
    // its type before reading the pointer, which casts to the card's class.
    if (qobject_cast<ReplyContactCard*>(watched) && watched == card_) {
        if (event->type() == QEvent::Enter)
            setHoveringCard(true);
        else if (event->type() == QEvent::Leave)
            setHoveringCard(false);
    }
    // The hover events are observed and not consumed, so the card still receives them.
    return QWidget::eventFilter(watched, event);
}

void ReplyContact::copy(const QString& address)
{
    QClipboard* clipboard = QApplication::clipboard();
    // Emptying the clipboard first gives the check below its meaning: otherwise the same address
    // left from an earlier copy would pass for a success.
    clipboard->clear();
    clipboard->setText(address);
    // The clipboard may refuse (no owner on the display): only a text that arrived is marked.
    if (clipboard->text() != address)
        return;
    // One address is marked at a time, so all rows are repainted: the previous one loses its check
    // as the new one gains it.
    copied_ = address;
    if (card_)
        for (QAbstractButton* row : card_->rows())
            row->update();
}

}  // namespace veltrona
