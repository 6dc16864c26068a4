/*
 * Lays a reading page or a composer in a panel at the right edge, over a dimmed backdrop, and
 * slides it in and out. Content changes, resizes and the steps of a slide in go through
 * relayout(), which derives the geometry from the widget's width, the chosen width and progress_.
 * The handle never changes its own width: it emits widthChosen, and the new value comes back
 * through setChosenWidth(), relayout() and setPanel(). For the way out, slideOut() shows a picture
 * of the panel in leaving_, whose visibility also tells the other methods that a slide out is
 * under way.
 */
#include "reading/SidePeakPanel.h"

#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QVariantAnimation>
#include <QMouseEvent>
#include <QPainter>

namespace veltrona {

SidePeakWidths SidePeakWidths::forArea(qreal width)
{
    // An area of 1000 gives 400 to 600. At 500 the maximum is 300, and the minimum drops to 300
    // with it, so the two never cross.
    const qreal maximum = qMin<qreal>(760, 0.6 * width);
    return {qMin<qreal>(400, maximum), maximum};
}

namespace {

// The handle as an adjustable element: a label, a value in points, and increase/decrease actions.
class AccessibleHandle final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleHandle(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Slider) {}

    // The cast holds because accessibleHandleFactory() checks the class name before it creates
    // this interface.
    SidePeakResizeHandle* handle() const { return static_cast<SidePeakResizeHandle*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QStringLiteral("Largeur du volet de lecture");
        if (t == QAccessible::Value)
            return handle()->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    // The value interface has to be offered here; the base class already answers for the action
    // interface.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    int childCount() const override { return 0; }

    QVariant currentValue() const override { return int(handle()->readingWidth()); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return handle()->bounds().maximum; }
    QVariant minimumValue() const override { return handle()->bounds().minimum; }
    QVariant minimumStepSize() const override { return 20; }

    QStringList actionNames() const override
    {
        return {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()};
    }
    // Both actions just emit a wish; the value moves once the panel answers with setPanel(). At
    // 590 with a maximum of 600, an increase asks for 600, not 610.
    void doAction(const QString& name) override
    {
        if (name == QAccessibleActionInterface::increaseAction())
            handle()->increment();
        else if (name == QAccessibleActionInterface::decreaseAction())
            handle()->decrement();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Qt offers objects by their meta-object class name, so the comparison needs the namespace. Null
// leaves the object to other factories.
QAccessibleInterface* accessibleHandleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("veltrona::SidePeakResizeHandle") && object && object->isWidgetType())
        return new AccessibleHandle(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

SidePeakResizeHandle::SidePeakResizeHandle(QWidget* parent) : QWidget(parent)
{
    // The static's initialiser runs once per process, with the first handle built.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleHandleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setCursor(Qt::SizeHorCursor);
    setFixedWidth(8);
}

void SidePeakResizeHandle::setPanel(qreal readingWidth, SidePeakWidths bounds)
{
    // Compared before the field is overwritten: relayout() calls this at every step of a slide in
    // with an unchanged width, which must not be announced again.
    const bool changed = readingWidth != readingWidth_;
    readingWidth_ = readingWidth;
    bounds_ = bounds;
    if (changed && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, int(readingWidth));
        QAccessible::updateAccessibility(&event);
    }
}

QString SidePeakResizeHandle::accessibleValue() const
{
    // Cuts the fraction as currentValue() does, so 512.8 is read as 512 in both.
    return QString::number(qint64(readingWidth_)) + QStringLiteral(" points");
}

void SidePeakResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The handle moves with the panel during a drag, so a position relative to the handle would
    // shift under the pointer; the scene position does not.
    dragStart_ = DragStart{event->scenePosition().x(), readingWidth_};
    event->accept();
}

// Moving left widens: a drag begun at x 700 with width 500 asks for 550 when the pointer reaches x
// 650.
void SidePeakResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragStart_)
        return;
    // Each step works from the start of the drag, so no rounding piles up.
    Q_EMIT widthChosen(bounds_.clamp(dragStart_->width + dragStart_->x - event->scenePosition().x()));
}

void SidePeakResizeHandle::mouseReleaseEvent(QMouseEvent*)
{
    dragStart_.reset();
}

SidePeakPanel::SidePeakPanel(QWidget* parent)
    : QWidget(parent), panel_(new QWidget(this)), separator_(new QWidget(this)), handle_(new SidePeakResizeHandle(this)),
      motion_(new QVariantAnimation(this)), leaving_(new QLabel(this))
{
    leaving_->hide();
    leaving_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setProgress(value.toReal()); });
    connect(motion_, &QVariantAnimation::finished, this, [this] {
        // True at the end of a slide out; a slide in hides the picture before it starts.
        if (leaving_->isVisible()) {
            leaving_->hide();
            leaving_->clear();
            // Back to 1, so that content set later without a slide stands in place. relayout()
            // then hides the overlay, or shows content that arrived during the slide.
            progress_ = 1;
            relayout();
        }
    });
    panel_->setAutoFillBackground(true);
    panel_->setBackgroundRole(QPalette::Base);
    auto* shadow = new QGraphicsDropShadowEffect(panel_);
    shadow->setColor(QColor(0, 0, 0, int(0.14 * 255)));
    shadow->setBlurRadius(32);
    shadow->setOffset(-5, 0);
    panel_->setGraphicsEffect(shadow);
    separator_->setAutoFillBackground(true);
    separator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    followAppearance(this, [this] {
        QPalette line = separator_->palette();
        line.setColor(QPalette::Window, VeltronaColors::separator());
        separator_->setPalette(line);
    });
    connect(handle_, &SidePeakResizeHandle::widthChosen, this, [this](qreal width) { setChosenWidth(width); });
    setVisible(false);
}

void SidePeakPanel::setReadingPage(QWidget* page)
{
    if (reading_ == page)
        return;
    // The replaced page is hidden but stays a child of panel_, and is deleted with it unless it is
    // reparented or deleted earlier.
    if (reading_)
        reading_->hide();
    reading_ = page;
    // setParent() hides the page; relayout() shows it again.
    if (page)
        page->setParent(panel_);
    relayout();
}

void SidePeakPanel::setComposer(QWidget* composer)
{
    if (composer_ == composer)
        return;
    if (composer_)
        composer_->hide();
    composer_ = composer;
    if (composer)
        composer->setParent(panel_);
    relayout();
}

void SidePeakPanel::setChosenWidth(std::optional<qreal> width)
{
    if (chosenWidth_ == width)
        return;
    // Stored as given and clamped on reading: 700 shows as 600 in an area of 1000 and as 700 again
    // at 1200.
    chosenWidth_ = width;
    relayout();
}

qreal SidePeakPanel::panelWidth() const
{
    // A composer always gets the whole maximum, with or without a conversation beneath it.
    return composer_ ? bounds().maximum : readingWidth();
}

// The place at rest, whatever progress_ says; relayout() adds the slide's offset.
QRect SidePeakPanel::panelGeometry() const
{
    const int w = int(panelWidth());
    return QRect(width() - w, 0, w, height());
}

void SidePeakPanel::resizeEvent(QResizeEvent*)
{
    relayout();
}

void SidePeakPanel::slideIn(const std::optional<VeltronaMotionCurve>& motion)
{
    // The picture must be hidden before setProgress(), which would otherwise move it instead of
    // the live panel.
    motion_->stop();
    leaving_->hide();
    if (!motion || !isShowingPanel()) {
        setProgress(1);
        return;
    }
    motion_->setStartValue(0.0);
    motion_->setEndValue(1.0);
    motion_->setEasingCurve(motion->curve);
    motion_->setDuration(motion->milliseconds);
    // Moves the panel out before the animation starts, so it is not seen in place first.
    setProgress(0);
    motion_->start();
}

void SidePeakPanel::slideOut(const std::optional<VeltronaMotionCurve>& motion)
{
    motion_->stop();
    if (!motion || !isVisible()) {
        leaving_->hide();
        return;
    }
    // Taken while the content is still there. Once the caller removes the content, relayout()
    // hides the live panel and the picture carries on alone.
    leaving_->setPixmap(panel_->grab());
    leaving_->setGeometry(panel_->geometry());
    leaving_->show();
    leaving_->raise();
    // Starts from the current progress, so a slide in interrupted at 0.4 turns back from there.
    motion_->setStartValue(progress_);
    motion_->setEndValue(0.0);
    motion_->setEasingCurve(motion->curve);
    motion_->setDuration(motion->milliseconds);
    motion_->start();
}

bool SidePeakPanel::sliding() const
{
    return motion_->state() == QAbstractAnimation::Running;
}

void SidePeakPanel::setProgress(qreal progress)
{
    progress_ = progress;
    if (leaving_->isVisible()) {
        const int w = leaving_->width();
        // With a picture 600 wide in an area of 1000, x is 400 at progress 1, 700 at 0.5 and 1000
        // at 0.
        leaving_->move(width() - w + qRound(w * (1 - progress)), 0);
        update();
        return;
    }
    relayout();
}

void SidePeakPanel::relayout()
{
    const bool leaving = leaving_->isVisible();
    setVisible(isShowingPanel() || leaving);
    // New content also waits, hidden, until the picture has left; the finished handler then lays
    // it out.
    if (!isShowingPanel() || leaving) {
        panel_->setVisible(isShowingPanel() && !leaving);
        separator_->setVisible(false);
        handle_->setVisible(false);
        return;
    }
    panel_->setVisible(true);
    separator_->setVisible(true);
    QRect panel = panelGeometry();
    panel.translate(qRound(panel.width() * (1 - progress_)), 0);
    panel_->setGeometry(panel);
    const int reading = int(readingWidth());
    if (reading_) {
        // Centres the page when a composer has widened the panel: 500 in 600 starts at x 50.
        // Otherwise both widths agree and x is 0.
        reading_->setGeometry((panel.width() - reading) / 2, 0, reading, panel.height());
        // Beneath a composer the page stays alive but out of sight, reach and accessibility.
        reading_->setVisible(!composer_);
    }
    if (composer_) {
        composer_->setGeometry(0, 0, panel.width(), panel.height());
        composer_->show();
        composer_->raise();
    }
    separator_->setGeometry(panel.x(), 0, 1, panel.height());
    separator_->raise();
    handle_->setPanel(readingWidth(), bounds());
    handle_->setGeometry(panel.x(), 0, handle_->width(), panel.height());
    // A composer takes the maximum width, so there is nothing to drag.
    handle_->setVisible(reading_ && !composer_);
    handle_->raise();
    update();
}

void SidePeakPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Scales the backdrop's own alpha, so it darkens and clears in step with the slide.
    painter.setOpacity(progress_);
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.1 * 255)));
}

void SidePeakPanel::mousePressEvent(QMouseEvent* event)
{
    // Clicks that the panel's children ignore arrive here too, hence the geometry test.
    if (event->button() == Qt::LeftButton && isShowingPanel() && !panelGeometry().contains(event->position().toPoint()))
        Q_EMIT backdropClicked();
}

}  // namespace veltrona
