#include "letters/LetterAccessibility.h"

#include "model/MailWebLink.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QChildEvent>
#include <QFocusEvent>
#include <QFutureWatcher>
#include <QSet>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <mutex>

namespace veltrona {

namespace {

// One link of the letter: named by its text, described by where it leads, focused as the page's
// focus reaches it and activated as a click would.
class LetterLinkInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    LetterLinkInterface(QWidget* view, QString text, QString destination)
        : view_(view), text_(std::move(text)), destination_(std::move(destination))
    {
    }

    bool isValid() const override { return view_; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return text_.isEmpty() ? destination_ : text_;
        case QAccessible::Description:
        case QAccessible::Value:
            return destination_;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    // The engine does not tell where a link is drawn: the letter's place stands for it.
    QRect rect() const override { return view_ ? QRect(view_->mapToGlobal(QPoint(0, 0)), view_->size()) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.linked = true;
        state.focusable = true;
        state.invisible = !view_ || !view_->isVisible();
        if (ReadableLetter* letter = ReadableLetter::of(view_.data()))
            state.focused = letter->focusedLinkID() == QAccessible::uniqueId(const_cast<LetterLinkInterface*>(this));
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name != pressAction())
            return;
        if (ReadableLetter* letter = ReadableLetter::of(view_.data()))
            letter->open(destination_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QWidget> view_;
    QString text_;
    QString destination_;
};

// The letter as a document: its readable text, its links as children.
class LetterDocumentInterface final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LetterDocumentInterface(QWidget* view) : QAccessibleWidget(view, QAccessible::Document) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.focusable = true;
        if (ReadableLetter* letter = this->letter())
            state.focused = letter->documentFocused();
        return state;
    }

    int childCount() const override { return int(links().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<unsigned> ids = links();
        return index >= 0 && index < ids.size() ? QAccessible::accessibleInterface(ids[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return int(links().indexOf(QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child))));
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    // No selection and no caret: the letter is read, not edited.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}

    QString text(int startOffset, int endOffset) const override
    {
        const QString all = readableText();
        const int end = endOffset < 0 ? int(all.size()) : std::min(endOffset, int(all.size()));
        const int start = std::clamp(startOffset, 0, end);
        return all.mid(start, end - start);
    }
    QString text(QAccessible::Text kind) const override { return QAccessibleWidget::text(kind); }
    int characterCount() const override { return int(readableText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    ReadableLetter* letter() const { return ReadableLetter::of(object()); }
    QString readableText() const
    {
        ReadableLetter* letter = this->letter();
        if (!letter)
            return {};
        const std::optional<MailReadableText>& readable = letter->readable();
        return readable ? readable->text : QString();
    }
    QList<unsigned> links() const
    {
        ReadableLetter* letter = this->letter();
        return letter ? letter->linkIDs() : QList<unsigned>();
    }
};

// The views that hold a readable letter. The factory is asked about every object that gets an
// interface, some of them half built or half destroyed, so it compares addresses and calls
// nothing on an object it does not know.
QSet<const QObject*>& letterViews()
{
    static QSet<const QObject*> views;
    return views;
}

QAccessibleInterface* letterFactory(const QString&, QObject* object)
{
    if (object && letterViews().contains(object) && ReadableLetter::of(object))
        return new LetterDocumentInterface(static_cast<QWidget*>(object));
    return nullptr;
}

// The surface the engine draws a letter's page into. It holds the keyboard focus while the page
// has it, but a reader must hear the letter or its link there, never a nameless surface: its
// node counts as gone, so the focus Qt gives it reaches no listener, and the letter says itself
// where the focus landed.
class SilentSurfaceInterface final : public QAccessibleWidget {
public:
    explicit SilentSurfaceInterface(QWidget* surface) : QAccessibleWidget(surface) {}
    bool isValid() const override { return false; }
};

QSet<const QObject*>& letterSurfaces()
{
    static QSet<const QObject*> surfaces;
    return surfaces;
}

QAccessibleInterface* surfaceFactory(const QString&, QObject* object)
{
    if (object && letterSurfaces().contains(object))
        return new SilentSurfaceInterface(static_cast<QWidget*>(object));
    return nullptr;
}

void silence(QWidget* surface)
{
    if (letterSurfaces().contains(surface))
        return;
    letterSurfaces().insert(surface);
    QObject::connect(surface, &QObject::destroyed, qApp,
                     [key = static_cast<const QObject*>(surface)] { letterSurfaces().remove(key); });
    // Asked before the engine's own factory, which its views install as they are made.
    QAccessible::removeFactory(surfaceFactory);
    QAccessible::installFactory(surfaceFactory);
    QAccessibleInterface* current = QAccessible::queryAccessibleInterface(surface);
    if (current && !dynamic_cast<SilentSurfaceInterface*>(current))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
}

}  // namespace

ReadableLetter::ReadableLetter(MailHTML mail, UrlOpener opener, QWidget* view)
    : QObject(view), mail_(std::move(mail)), opener_(std::move(opener))
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(letterFactory); });
    letterViews().insert(view);
    if (!QAccessible::isActive())
        return;
    // An interface Qt built before this object existed would not be the letter's document.
    QAccessibleInterface* current = QAccessible::queryAccessibleInterface(view);
    if (current && !dynamic_cast<LetterDocumentInterface*>(current))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
    start();
}

ReadableLetter::~ReadableLetter()
{
    letterViews().remove(parent());
    for (const unsigned id : std::as_const(linkIDs_))
        QAccessible::deleteAccessibleInterface(id);
}

ReadableLetter* ReadableLetter::of(const QObject* view)
{
    return view ? view->findChild<ReadableLetter*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void ReadableLetter::focusLink(const QString& destination, const QString& text)
{
    if (!readable_ || !QAccessible::isActive())
        return;
    // The same destination with the same text is the same link to a listener; failing the text
    // (a link of images), the first with that destination.
    const QString shown = text.simplified();
    std::optional<qsizetype> found;
    for (qsizetype i = 0; i < readable_->links.size() && i < linkIDs_.size(); ++i) {
        const MailReadableText::Link& link = readable_->links[i];
        if (link.destination != destination)
            continue;
        if (!found)
            found = i;
        if (readable_->text.mid(link.start, link.end - link.start) == shown) {
            found = i;
            break;
        }
    }
    if (!found)
        return;
    const unsigned id = linkIDs_[*found];
    focusedLink_ = id;
    const bool foretold = foretoldLink_ == id;
    foretoldLink_.reset();
    if (!foretold)
        announceFocus(id);
}

void ReadableLetter::announceFocus(unsigned id)
{
    if (QAccessibleInterface* node = QAccessible::accessibleInterface(id)) {
        QAccessibleEvent focus(node, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

std::optional<unsigned> ReadableLetter::focusedLinkID() const
{
    const QWidget* focus = QApplication::focusWidget();
    if (!focusedLink_ || !focus || !(focus == view() || view()->isAncestorOf(focus)))
        return std::nullopt;
    return focusedLink_;
}

bool ReadableLetter::documentFocused() const
{
    return focusedSurface_ && focusedSurface_->hasFocus() && !focusedLinkID();
}

void ReadableLetter::watchPage(QWidget* webWidget)
{
    // The engine makes its surface when the page first shows, and again after its renderer went.
    webWidget->installEventFilter(this);
    for (QWidget* child : webWidget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool ReadableLetter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
        break;
    }
    case QEvent::FocusIn: {
        if (!watched->isWidgetType())
            break;
        auto* surface = static_cast<QWidget*>(watched);
        // Before Qt announces the focus, which comes once this returns.
        silence(surface);
        focusedSurface_ = surface;
        QMetaObject::invokeMethod(this, [this, reason = static_cast<QFocusEvent*>(event)->reason()] {
            focusArrived(reason);
        }, Qt::QueuedConnection);
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ReadableLetter::focusArrived(Qt::FocusReason reason)
{
    foretoldLink_.reset();
    if (!QAccessible::isActive() || !focusedSurface_ || !focusedSurface_->hasFocus())
        return;
    // Where the engine puts the page's focus: Tab lands on the first link and Shift+Tab on the
    // last; the window coming back, or a menu closing, gives it back to the link that had it.
    // That link is heard at once, and the page's word that it went there is not heard again.
    std::optional<unsigned> link;
    if (!linkIDs_.isEmpty()) {
        if (reason == Qt::TabFocusReason)
            link = linkIDs_.first();
        else if (reason == Qt::BacktabFocusReason)
            link = linkIDs_.last();
        else if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            link = focusedLink_;
    }
    focusedLink_ = link;
    foretoldLink_ = link;
    if (link) {
        announceFocus(*link);
        return;
    }
    QAccessibleEvent focus(view(), QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

void ReadableLetter::open(const QString& destination) const
{
    if (!opener_)
        return;
    if (const std::optional<QUrl> url = MailWebLink::destination(destination))
        opener_(*url);
}

const std::optional<MailReadableText>& ReadableLetter::readable()
{
    start();
    return readable_;
}

QWidget* ReadableLetter::view() const
{
    return static_cast<QWidget*>(parent());
}

void ReadableLetter::start()
{
    if (started_)
        return;
    started_ = true;
    auto* watcher = new QFutureWatcher<MailReadableText>(this);
    connect(watcher, &QFutureWatcher<MailReadableText>::finished, this, [this, watcher] {
        watcher->deleteLater();
        accept(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([mail = mail_] { return MailReadableText::of(mail); }));
}

void ReadableLetter::accept(MailReadableText readable)
{
    for (const MailReadableText::Link& link : readable.links) {
        auto* node = new LetterLinkInterface(view(), readable.text.mid(link.start, link.end - link.start), link.destination);
        linkIDs_.append(QAccessible::registerAccessibleInterface(node));
    }
    const QString text = readable.text;
    readable_ = std::move(readable);
    if (QAccessible::isActive()) {
        QAccessibleTextInsertEvent inserted(view(), 0, text);
        QAccessible::updateAccessibility(&inserted);
        QAccessibleEvent reordered(view(), QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
    }
}

}  // namespace veltrona
