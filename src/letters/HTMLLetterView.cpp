#include "letters/HTMLLetterView.h"

#include "letters/LetterAccessibility.h"
#include "letters/LetterBodyViews.h"
#include "look/ClickAnimation.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "platform/Desktop.h"
#include "platform/EndRequests.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace veltrona {

UrlOpener desktopUrlOpener()
{
    return [](const QUrl& url) { return desktop::openUrl(url); };
}

void registerLetterSchemes() {}

namespace letterweb {

QWebEngineProfile* profile()
{
    LetterWebModule* module = letterWebModule();
    QWebEngineProfile* started = module ? module->profile() : nullptr;
    // The engine sets SIGTERM, SIGINT and SIGHUP back to their default action as it starts; the
    // program's own ending (drafts written) must stay in charge of them.
    EndRequests::reclaimSignals();
    return started;
}

bool started()
{
    return letterWebModuleLoaded() && letterWebModule()->started();
}

void warmUp()
{
    profile();
}

}  // namespace letterweb

void MailHeightHandler::postMessage(const QJsonValue& body)
{
    if (!body.isDouble())
        return;
    const double number = body.toDouble();
    if (!std::isfinite(number))
        return;
    const double height = std::clamp(number, 1.0, maxLetterHeight);
    if (height_ && *height_ == height)
        return;
    height_ = height;
    Q_EMIT heightChanged(height);
}

namespace {

class LetterVeil final : public QWidget {
public:
    explicit LetterVeil(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The sheet the page sits on: white in the dark appearance, the pane's own background else.
        const bool dark = AppearanceState::instance().dark();
        QColor sheet = dark ? QColor(Qt::white) : VeltronaColors::textBackground();
        sheet.setAlphaF(0.5f);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), dark ? 8 : 0, dark ? 8 : 0);
        painter.fillPath(shape, sheet);
    }
};

// Around the letter while its page has the keyboard focus, from a key or a click: the page draws
// no ring of its own unless a link has it, and the reader must see where the focus is.
class LetterFocusRing final : public QWidget {
public:
    explicit LetterFocusRing(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const qreal radius = AppearanceState::instance().dark() ? 8 : 4;
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), radius);
    }
};

}  // namespace

void MailHeightHandler::focusMoved(double top, double bottom)
{
    if (!std::isfinite(top) || !std::isfinite(bottom) || bottom < top)
        return;
    Q_EMIT focusShown(std::clamp(top, 0.0, maxLetterHeight), std::clamp(bottom, 0.0, maxLetterHeight));
}

void MailHeightHandler::linkFocused(const QString& destination, const QString& text)
{
    Q_EMIT linkFocusReached(destination, text);
}

HTMLLetterView::HTMLLetterView(MailHTML mail, UrlOpener opener, QWidget* parent)
    : QWidget(parent), mailID_(mail.id), mail_(std::move(mail)), opener_(std::move(opener)),
      skeleton_(new LetterSkeleton(false, this)), veil_(new LetterVeil(this)), ring_(new LetterFocusRing(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(placeholderHeight());
    connect(&AppearanceState::instance(), &AppearanceState::darkChanged, this, [this] { applyAppearance(); });
    connect(qApp, &QApplication::focusChanged, this, [this] { layoutChildren(); });
    new ReadableLetter(mail_, opener_, this);
}

HTMLLetterView::~HTMLLetterView() = default;

int HTMLLetterView::sheetMargin() const
{
    return AppearanceState::instance().dark() ? 12 : 0;
}

void HTMLLetterView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchScrollArea();
    // Until the page has a height the placeholder fills the visible part of the pane.
    if (!height_)
        setFixedHeight(placeholderHeight());
    updatePresence();
    // The pane lays its letters out after they are shown: look again once it has.
    schedulePresence();
}

void HTMLLetterView::watchScrollArea()
{
    QAbstractScrollArea* area = nullptr;
    for (QWidget* ancestor = parentWidget(); ancestor && !area; ancestor = ancestor->parentWidget())
        area = qobject_cast<QAbstractScrollArea*>(ancestor);
    if (area == area_)
        return;
    if (viewport_)
        viewport_->removeEventFilter(this);
    if (area_)
        area_->verticalScrollBar()->disconnect(this);
    area_ = area;
    viewport_ = area ? area->viewport() : nullptr;
    if (!area_)
        return;
    viewport_->installEventFilter(this);
    connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, &HTMLLetterView::schedulePresence);
}

void HTMLLetterView::schedulePresence()
{
    if (presenceQueued_)
        return;
    presenceQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        presenceQueued_ = false;
        updatePresence();
        placeWindow();
    });
}

void HTMLLetterView::updatePresence()
{
    if (!isVisible())
        return;
    // Without a pane around it the letter is on screen whenever it is shown.
    bool near = true;
    bool kept = true;
    if (viewport_) {
        QWidget* viewport = viewport_;
        const QRect visible = viewport->rect();
        const QRect mine(viewport->mapFromGlobal(mapToGlobal(QPoint(0, 0))), size());
        const int reach = visible.height();
        near = mine.intersects(visible.adjusted(0, -loadReach * reach, 0, loadReach * reach));
        kept = mine.intersects(visible.adjusted(0, -keepReach * reach, 0, keepReach * reach));
    }
    if (near && !webWidget_ && !moduleMissing_)
        startLoading();
    // Only a page that has its height goes: the letter keeps that height while it has no page.
    // A page that fetched remote images stays while the letter lives: made again it would fetch
    // them again, and its sender would learn that, and when, the letter was read again.
    else if (!kept && webWidget_ && height_ && skeleton_->isHidden() && !web_->askedNetwork())
        releasePage();
}

void HTMLLetterView::startLoading()
{
    LetterWebModule* module = letterWebModule();
    if (!module) {
        moduleMissing_ = true;
        return;
    }
    // A handler per page: a page made again reports its height afresh.
    heights_ = new MailHeightHandler(this);
    connect(heights_, &MailHeightHandler::heightChanged, this, &HTMLLetterView::applyHeight);
    connect(heights_, &MailHeightHandler::focusShown, this, &HTMLLetterView::reveal);
    connect(heights_, &MailHeightHandler::linkFocusReached, this, [this](const QString& destination, const QString& text) {
        if (ReadableLetter* letter = ReadableLetter::of(this))
            letter->focusLink(destination, text);
    });
    const bool engineWasRunning = module->started();
    web_ = module->createView(this, heights_, opener_);
    if (!engineWasRunning)
        EndRequests::reclaimSignals();
    webWidget_ = web_->widget();
    if (ReadableLetter* letter = ReadableLetter::of(this))
        letter->watchPage(webWidget_);
    shownTop_ = 0;
    requestedTop_ = 0;
    pendingTops_.clear();
    web_->setRestoreBudget(restoresLeft_);
    web_->setScrollReceiver([view = QPointer<HTMLLetterView>(this)](int top) {
        if (view)
            view->pageScrolled(top);
    });
    applyAppearance();
    layoutChildren();
    webWidget_->show();
    skeleton_->show();
    skeleton_->raise();
    web_->loadDocument(mail_.id, mail_.documentUTF8());
}

void HTMLLetterView::releasePage()
{
    delete webWidget_;
    web_ = nullptr;
    delete heights_;
    heights_ = nullptr;
}

int HTMLLetterView::placeholderHeight() const
{
    const int natural = skeleton_->sizeHint().height();
    return viewport_ ? std::max(natural, viewport_->height()) : natural;
}

void HTMLLetterView::applyHeight(double height)
{
    const bool first = !height_;
    const bool changed = first || *height_ != height;
    height_ = height;
    if (!skeleton_->isHidden()) {
        skeleton_->hide();
        applyAppearance();
    }
    if (!changed)
        return;
    setFixedHeight(static_cast<int>(std::ceil(height)) + 2 * sheetMargin());
    layoutChildren();
    placeWindow();
    Q_EMIT heightChanged(height);
}

void HTMLLetterView::applyAppearance()
{
    // A letter that sets no background leaves the engine's default black text; in the dark
    // appearance it sits on a light sheet of its own instead of on the dark pane. The page gets
    // that background before it loads: changed only once the page had reported its height, the
    // engine now and then never drew the change, leaving black text on the dark pane for good.
    if (webWidget_)
        web_->setPageBackground(AppearanceState::instance().dark() ? QColor(Qt::white) : QColor(Qt::transparent));
    if (height_)
        setFixedHeight(static_cast<int>(std::ceil(*height_)) + 2 * sheetMargin());
    layoutChildren();
    update();
}

int HTMLLetterView::windowHeight() const
{
    if (!height_)
        return 1;
    const int page = static_cast<int>(std::ceil(*height_));
    const int visible = viewport_ ? viewport_->height() : window()->height();
    return std::min(page, std::clamp(visible + visible / 2, 512, 4096));
}

void HTMLLetterView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        layoutChildren();
}

void HTMLLetterView::layoutChildren()
{
    skeleton_->setGeometry(0, 0, width(), height());
    const bool faded = looksDisabled(this);
    veil_->setVisible(faded && webWidget_);
    if (webWidget_ && faded) {
        veil_->setGeometry(rect());
        veil_->raise();
        veil_->update();
    }
    const QWidget* focus = QApplication::focusWidget();
    const bool focused = webWidget_ && focus && (focus == webWidget_ || webWidget_->isAncestorOf(focus));
    ring_->setVisible(focused);
    if (focused) {
        ring_->setGeometry(rect());
        ring_->raise();
        ring_->update();
    }
    if (!webWidget_)
        return;
    const int margin = sheetMargin();
    // Before the first report the page lays out at full width, one pixel tall, just above the
    // placeholder where nothing of it shows. Afterwards the view stands where the page, scrolled
    // inside it, shows its own offset: it moves only once the page has scrolled, so it never
    // shows a part of the letter in another part's place.
    const int top = height_ ? margin + shownTop_ : -1;
    webWidget_->setGeometry(margin, top, std::max(1, width() - 2 * margin), windowHeight());
}

void HTMLLetterView::placeWindow()
{
    if (!webWidget_ || !height_)
        return;
    const int page = static_cast<int>(std::ceil(*height_));
    const int window = windowHeight();
    if (window >= page) {
        if (requestedTop_ != 0)
            askPageTo(0);
        return;
    }
    const auto [visibleTop, visibleBottom] = visibleSpan();
    const int frame = visibleBottom - visibleTop;
    // Keep the view while the visible part stays well inside it; otherwise centre it there.
    const int slack = std::max(0, std::min(frame / 4, (window - frame) / 2));
    const int top = std::clamp(visibleTop, 0, page);
    const int bottom = std::clamp(visibleBottom, 0, page);
    const bool covered = top - slack >= requestedTop_ || requestedTop_ == 0;
    const bool coveredBelow = bottom + slack <= requestedTop_ + window || requestedTop_ + window >= page;
    if (covered && coveredBelow)
        return;
    const int wanted = std::clamp((top + bottom) / 2 - window / 2, 0, page - window);
    if (wanted == requestedTop_)
        return;
    askPageTo(wanted);
}

void HTMLLetterView::askPageTo(int top)
{
    requestedTop_ = top;
    pendingTops_.push_back(top);
    // Reports can be merged: an offset never reported is dropped with the older ones once a newer
    // one is; a bound keeps a page that never reports from growing the list.
    if (pendingTops_.size() > 32)
        pendingTops_.erase(pendingTops_.begin());
    web_->scrollPageTo(top);
}

std::pair<int, int> HTMLLetterView::visibleSpan() const
{
    // The part of the page on screen: in the pane's viewport, or the top-level window without one.
    QWidget* frame = viewport_ ? viewport_.data() : this->window();
    const QPoint origin = mapTo(this->window(), QPoint(0, sheetMargin()));
    const int frameTop = viewport_ ? viewport_->mapTo(this->window(), QPoint(0, 0)).y() : 0;
    const int top = frameTop - origin.y();
    return {top, top + frame->height()};
}

void HTMLLetterView::movePane(int by)
{
    if (by != 0 && area_)
        area_->verticalScrollBar()->setValue(area_->verticalScrollBar()->value() + by);
}

void HTMLLetterView::pageScrolled(int top)
{
    const auto asked = std::find(pendingTops_.begin(), pendingTops_.end(), top);
    if (asked != pendingTops_.end()) {
        pendingTops_.erase(pendingTops_.begin(), asked + 1);
    } else if (top != shownTop_ && height_ && webWidget_) {
        // The page scrolled by itself: it stays there, but never beyond the letter.
        const int page = static_cast<int>(std::ceil(*height_));
        const int within = std::clamp(top, 0, std::max(0, page - windowHeight()));
        if (within != top)
            askPageTo(within);
        else
            requestedTop_ = top;
    }
    if (top == shownTop_)
        return;
    shownTop_ = top;
    layoutChildren();
    keepVisiblePartCovered();
}

void HTMLLetterView::keepVisiblePartCovered()
{
    if (!height_ || !webWidget_ || !area_)
        return;
    // The pane moves as little as it must for the part of the letter it shows to lie within the
    // part of the page the view holds (where the page is going, when it is on its way back).
    const int page = static_cast<int>(std::ceil(*height_));
    const int window = windowHeight();
    const int held = std::clamp(requestedTop_, 0, std::max(0, page - window));
    const auto [visibleTop, visibleBottom] = visibleSpan();
    const int top = std::max(visibleTop, 0);
    const int bottom = std::min(visibleBottom, page);
    if (top >= bottom)
        return;
    if (top < held)
        movePane(held - visibleTop);
    else if (bottom > held + window)
        movePane(held + window - visibleBottom);
}

void HTMLLetterView::reveal(double top, double bottom)
{
    // The focus went to a part of the letter (a link reached with Tab): the pane shows it.
    if (!height_ || !area_)
        return;
    const int page = static_cast<int>(std::ceil(*height_));
    constexpr int margin = 8;
    const int from = std::clamp(static_cast<int>(std::floor(top)) - margin, 0, page);
    const int to = std::clamp(static_cast<int>(std::ceil(bottom)) + margin, 0, page);
    const auto [visibleTop, visibleBottom] = visibleSpan();
    if (from < visibleTop || to - from > visibleBottom - visibleTop)
        movePane(from - visibleTop);
    else if (to > visibleBottom)
        movePane(to - visibleBottom);
}

void HTMLLetterView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    schedulePresence();
}

void HTMLLetterView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
    schedulePresence();
}

void HTMLLetterView::paintEvent(QPaintEvent*)
{
    if (!height_ || sheetMargin() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    sheet.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(sheet, Qt::white);
}

bool HTMLLetterView::eventFilter(QObject* watched, QEvent* event)
{
    if (viewport_ && watched == viewport_.data() && event->type() == QEvent::Resize) {
        if (!height_)
            setFixedHeight(placeholderHeight());
        layoutChildren();
        schedulePresence();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace veltrona
