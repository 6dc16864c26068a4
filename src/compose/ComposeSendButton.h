#pragma once

#include <QAbstractButton>

#include <functional>

namespace veltrona {

// The "Envoyer" button of the composer, the inline reply and the feedback form.
class ComposeSendButton final : public QAbstractButton {
    Q_OBJECT

public:
    ComposeSendButton(bool canSend, std::function<void()> action, QWidget* parent = nullptr);

    void setCanSend(bool canSend);
    bool canSend() const { return canSend_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool canSend_;
    std::function<void()> action_;
};

}  // namespace veltrona
