#pragma once

#include "look/RowActionButton.h"
#include "model/OutgoingAttachment.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace veltrona {

// A small spinning ring, the busy sign of the composer's controls.
class SmallProgress final : public QWidget {
    Q_OBJECT

public:
    explicit SmallProgress(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int timer_ = 0;
    int step_ = 0;
};

// The paperclip button: picks files with the file panel and reads them on the thread pool within
// the per-message budget, then appends them to the host's list. The host's list and its
// "importing" flag are reached through the bindings.
class ComposeAttachmentButton final : public RowActionButton {
    Q_OBJECT

public:
    struct Binding {
        std::function<QList<OutgoingAttachment>()> attachments;
        std::function<void(QList<OutgoingAttachment>)> setAttachments;
        std::function<bool()> importing;
        std::function<void(bool)> setImporting;
    };

    explicit ComposeAttachmentButton(Binding binding, QWidget* parent = nullptr);

    // The open file panel and the failure alert, while shown.
    QFileDialog* filePanel() const { return panel_; }
    QMessageBox* alert() const { return alert_; }
    // Follows the host's importing flag (the busy sign replaces the paperclip).
    void refresh();

    // The panel's outcome: the chosen files, or an error text.
    void importFiles(QList<QUrl> urls);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void choose();
    void fail(const QString& text);
    static QCoro::Task<void> runImport(QPointer<ComposeAttachmentButton> button, QList<QUrl> urls, qint64 existing);

    Binding binding_;
    SmallProgress* progress_ = nullptr;
    QPointer<QFileDialog> panel_;
    QPointer<QMessageBox> alert_;
};

// The attached files, one row each with its remove button; at most 112 points tall, then it
// scrolls.
class ComposeAttachmentList final : public QWidget {
    Q_OBJECT

public:
    explicit ComposeAttachmentList(QWidget* parent = nullptr);

    std::function<void(const QUuid&)> remove;
    void setAttachments(const QList<OutgoingAttachment>& attachments);
    // The rows' remove buttons, in list order.
    QList<QAbstractButton*> removeButtons() const;
    QStringList fileNames() const;

    static constexpr int maximumHeight = 112;

private:
    void fitHeight();

    QList<QUuid> ids_;
    QScrollArea* scroll_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
};

}  // namespace veltrona
