/*
 * Lets the user pick files, reads them into the host's attachment list and shows that list. A
 * click opens a file panel; the chosen files go to a coroutine that loads them and appends them
 * through the binding. The host's importing flag is raised before the panel opens and lowered on
 * rejection, cancellation, failure or success, as long as the button still exists. The list widget
 * keeps only the ids it last showed: a remove click reports an id to the host, and the rows change
 * when setAttachments() is called again.
 */
#include "compose/ComposeAttachments.h"

#include "look/OutsideText.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaIcon.h"
#include "look/VeltronaSettings.h"
#include "look/WindowActivation.h"
#include "model/TextDirection.h"
#include "platform/Errors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <numeric>

namespace veltrona {

// ---------------------------------------------------------------------------------------------
// SmallProgress

SmallProgress::SmallProgress(QWidget* parent) : QWidget(parent)
{
    setFixedSize(16, 16);
    setAccessibleName(QStringLiteral("En cours"));
}

void SmallProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(VeltronaColors::secondaryLabel(), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise, so the negative start turns
    // the ring clockwise. At step 3 it starts at -1440, which is -90 degrees; the 270-degree span
    // leaves a quarter open.
    painter.drawArc(ring, -step_ * 30 * 16, 270 * 16);
}

void SmallProgress::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A second timer would overwrite the first one's id, and hideEvent() could then no longer stop
    // the first.
    if (!timer_)
        timer_ = startTimer(80);
}

void SmallProgress::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (timer_)
        killTimer(timer_);
    // Zero means no timer is running, which lets the next showEvent() start one.
    timer_ = 0;
}

void SmallProgress::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_)
        return;
    // Twelve steps of 30 degrees make a full circle, so the wrap from 11 to 0 shows no jump; at 80
    // ms a step, a turn takes about 960 ms.
    step_ = (step_ + 1) % 12;
    update();
}

// ---------------------------------------------------------------------------------------------
// ComposeAttachmentButton

ComposeAttachmentButton::ComposeAttachmentButton(Binding binding, QWidget* parent)
    : RowActionButton(parent), binding_(std::move(binding))
{
    const QString title = QStringLiteral("Joindre des fichiers");
    setText(title);
    setToolTip(title);
    setAccessibleName(title);
    followAppearance(this, [this] { setIcon(veltronaQIcon(VeltronaIcon::paperclip, VeltronaColors::primaryLabel())); });
    setIconSize(QSize(16, 16));
    progress_ = new SmallProgress(this);
    progress_->move((width() - progress_->width()) / 2, (height() - progress_->height()) / 2);
    progress_->hide();
    connect(this, &QAbstractButton::clicked, this, &ComposeAttachmentButton::choose);
    refresh();
}

void ComposeAttachmentButton::refresh()
{
    // A binding without an importing callback counts as not importing.
    const bool importing = binding_.importing && binding_.importing();
    progress_->setVisible(importing);
    // The host may disable the button further; while importing it is always off.
    setAttribute(Qt::WA_TransparentForMouseEvents, importing);
    update();
}

void ComposeAttachmentButton::paintEvent(QPaintEvent* event)
{
    // The ring is a child widget and paints itself; skipping the button's own painting keeps the
    // paperclip from showing underneath.
    if (progress_->isVisible())
        return;
    RowActionButton::paintEvent(event);
}

void ComposeAttachmentButton::choose()
{
    // Besides a running import, a panel that still exists blocks a second one.
    if (!binding_.importing || binding_.importing() || panel_)
        return;
    // Raised before anything is chosen, so the busy state covers the picking as well as the
    // reading.
    binding_.setImporting(true);
    // Qt's own panel: the same on every desktop, and one the tests can drive.
    auto* panel = new QFileDialog(window());
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The panel leaves its state (the folder last seen) in Qt's settings as it goes.
    connect(panel, &QObject::destroyed, [] { VeltronaSettings::keepQtSettings(); });
    // The panel deletes itself on close; the QPointer then turns null, so filePanel() never
    // returns a dead panel.
    panel_ = panel;
    WindowActivation::returnFocusAfter(panel, this);
    // Qt's own panel tells the chosen paths (it sends urls only when it stands for a native one).
    connect(panel, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        QList<QUrl> urls;
        for (const QString& file : files)
            urls.push_back(QUrl::fromLocalFile(file));
        importFiles(urls);
    });
    // No import follows a dismissed panel, so the flag has to be lowered here. After a selection
    // it stays up until runImport() ends.
    connect(panel, &QFileDialog::rejected, this, [this] {
        binding_.setImporting(false);
    });
    panel->open();
}

void ComposeAttachmentButton::importFiles(QList<QUrl> urls)
{
    const QList<OutgoingAttachment> current = binding_.attachments();
    // The sum starts as qint64 so that it is not added up in an int. Attached files of 2,000,000
    // and 3,000,000 bytes give 5,000,000, which is handed on with the new files.
    const qint64 existing = std::accumulate(current.begin(), current.end(), qint64{0},
                                            [](qint64 sum, const OutgoingAttachment& a) { return sum + a.data.size(); });
    // The returned task is dropped on purpose: a QCoro task starts at once and carries on without
    // its handle.
    runImport(QPointer<ComposeAttachmentButton>(this), std::move(urls), existing);
}

// Static, with its parameters by value, because the coroutine can outlive both the button and the
// caller. The QPointer tells after the wait whether the button is still there.
QCoro::Task<void> ComposeAttachmentButton::runImport(QPointer<ComposeAttachmentButton> button, QList<QUrl> urls,
                                                     qint64 existing)
{
    std::optional<QString> failure;
    QList<OutgoingAttachment> loaded;
    try {
        loaded = co_await OutgoingAttachment::load(std::move(urls), existing);
    } catch (const CancellationError&) {
        // Cancelling is not a failure: the flag is lowered and no alert appears.
        if (button)
            button->binding_.setImporting(false);
        co_return;
    } catch (const Error& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The composer went meanwhile: its draft is no longer there to take the files.
    if (!button)
        co_return;
    // After an error nothing has been appended, so a failed import leaves the host's list as it
    // was.
    if (failure) {
        button->fail(*failure);
        co_return;
    }
    // Read again: a row removed while the files were read stays removed.
    QList<OutgoingAttachment> list = button->binding_.attachments();
    list.append(loaded);
    button->binding_.setAttachments(list);
    // Lowered after the list is set, so the host sees the new files before the import reads as
    // finished.
    button->binding_.setImporting(false);
}

void ComposeAttachmentButton::fail(const QString& text)
{
    binding_.setImporting(false);
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Impossible d’ajouter les pièces jointes"), text,
                                  QMessageBox::NoButton, window());
    // Replaces the text given to the constructor: the headline stands here, and the error's own
    // words move to the informative text below it.
    alert->setText(QStringLiteral("Impossible d’ajouter les pièces jointes"));
    alert->setInformativeText(text);
    alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert_ = alert;
    WindowActivation::returnFocusAfter(alert, this);
    // open() returns at once, so the alert lives on the heap and deletes itself when closed.
    alert->open();
}

// ---------------------------------------------------------------------------------------------
// ComposeAttachmentList

namespace {

// A file name on one line, shortened in the middle.
class MiddleElidedLabel final : public QLabel {
public:
    // A file name shows the extension it really has (its direction overrides dropped), set apart
    // from what stands beside it; a name is never read as markup.
    MiddleElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(direction::withoutOverrides(text))
    {
        setTextFormat(Qt::PlainText);
        // The tooltip keeps the whole name while the visible text is shortened; fileNames() reads
        // it from here.
        setToolTip(full_);
        setMinimumWidth(20);
        // With the horizontal policy Ignored, the text's length does not drive the layout. A long
        // name cannot widen the row, and the setText() in resizeEvent() does not ask for a new
        // width in turn.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(direction::isolated(full_));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Shortened from the full name each time, not from the text on show, so letters come back
        // when the row grows wider.
        setText(OutsideText::elided(full_, QFontMetricsF(font()), Qt::ElideMiddle, width()));
    }

private:
    QString full_;
};

}  // namespace

ComposeAttachmentList::ComposeAttachmentList(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    rows_ = new QWidget(scroll_);
    rows_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(4);
    scroll_->setWidget(rows_);
    layout->addWidget(scroll_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hide();
}

void ComposeAttachmentList::setAttachments(const QList<OutgoingAttachment>& attachments)
{
    QList<QUuid> ids;
    for (const OutgoingAttachment& attachment : attachments)
        ids.push_back(attachment.id);
    // Ids are compared in order. The same ids in the same order keep the existing rows, while an
    // added, removed or moved one rebuilds them all: going from a, b to b, a is a rebuild.
    if (ids == ids_)
        return;
    ids_ = ids;
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        // A layout item does not own its widget, so both have to be deleted.
        delete item->widget();
        delete item;
    }
    const QFont nameFont = VeltronaFont::face("SFProText-Regular", 12, TextStyle::callout);
    for (const OutgoingAttachment& attachment : attachments) {
        auto* row = new QWidget(rows_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* clip = new QLabel(row);
        followAppearance(clip, [clip] {
            clip->setPixmap(templateImage(VeltronaIcon::paperclip, QSize(12, 12), VeltronaColors::secondaryLabel(),
                                          clip->devicePixelRatioF()));
        });
        clip->setFixedSize(12, 12);
        line->addWidget(clip);
        auto* name = new MiddleElidedLabel(attachment.filename, row);
        name->setFont(nameFont);
        name->setObjectName(QStringLiteral("fileName"));
        line->addWidget(name, 1);
        auto* remove = new RowActionButton(row);
        // The name is isolated so that a right-to-left file name cannot reorder the words around
        // it.
        const QString title = QStringLiteral("Retirer ") + direction::isolated(direction::withoutOverrides(attachment.filename));
        remove->setText(title);
        remove->setToolTip(title);
        remove->setAccessibleName(title);
        followAppearance(remove, [remove] {
            remove->setIcon(veltronaQIcon(VeltronaIcon::close, VeltronaColors::secondaryLabel()));
        });
        remove->setIconSize(QSize(10, 10));
        // Copied for the click handler, since the attachment is only a reference into the caller's
        // list.
        const QUuid id = attachment.id;
        connect(remove, &QAbstractButton::clicked, this, [this, id] {
            // The local button has the same name as the callback, hence this->. Calling an empty
            // std::function would throw, so an unset callback makes the click do nothing.
            if (this->remove)
                this->remove(id);
        });
        line->addWidget(remove);
        rowsLayout_->addWidget(row);
        // A new child stays hidden until shown, and a layout gives hidden widgets no room;
        // fitHeight() would measure too little without this.
        row->show();
    }
    setVisible(!attachments.isEmpty());
    fitHeight();
}

void ComposeAttachmentList::fitHeight()
{
    rows_->adjustSize();
    // Four rows of 20 with gaps of 4 need 92 and fit without a scroll bar. Five need 116, so the
    // height stops at 112 and the bar appears.
    const int natural = rowsLayout_->sizeHint().height();
    const int height = std::min(natural, maximumHeight);
    scroll_->setVerticalScrollBarPolicy(natural > maximumHeight ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setFixedHeight(height);
}

QList<QAbstractButton*> ComposeAttachmentList::removeButtons() const
{
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        if (QWidget* row = rowsLayout_->itemAt(i)->widget())
            buttons.push_back(row->findChild<RowActionButton*>());
    }
    return buttons;
}

QStringList ComposeAttachmentList::fileNames() const
{
    QStringList names;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        // Gives the name with its direction overrides removed, which can differ from the
        // attachment's own filename.
        if (QWidget* row = rowsLayout_->itemAt(i)->widget())
            names.push_back(row->findChild<QLabel*>(QStringLiteral("fileName"))->toolTip());
    }
    return names;
}

}  // namespace veltrona
