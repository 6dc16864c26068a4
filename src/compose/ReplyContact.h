#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace veltrona {

// The card of a reply's recipients under the chip: one row per address; a click copies it.
class ReplyContactCard final : public QFrame {
    Q_OBJECT

public:
    explicit ReplyContactCard(QWidget* parent);
    QList<QAbstractButton*> rows() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The read-only To chip of a reply: the logo of the first recipient's domain and the display
// text. Resting the pointer on it opens the card of every address after a short delay; leaving
// both closes it. The card is a child overlay of the window and never takes the focus.
class ReplyContact final : public QWidget {
    Q_OBJECT

public:
    static constexpr int openDelayMs = 180;
    static constexpr int closeDelayMs = 140;

    ReplyContact(QString name, QStringList addresses, std::optional<QUrl> logoURL, QWidget* parent = nullptr);
    ~ReplyContact() override;

    const QString& name() const { return name_; }
    const QStringList& addresses() const { return addresses_; }
    bool showingCard() const { return showingCard_; }
    const std::optional<QString>& copied() const { return copied_; }
    ReplyContactCard* card() const { return card_; }

    // Puts one address on the clipboard; marks it only when the clipboard took it.
    void copy(const QString& address);
    // The pointer over the chip or the card (the card's own hover comes through its events).
    void setHoveringName(bool hovering);
    void setHoveringCard(bool hovering);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void showingCardChanged(bool showing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateCardVisibility();
    void setShowingCard(bool showing);
    void buildCard();
    void placeCard();
    void loadLogo();

    QString name_;
    QStringList addresses_;
    std::optional<QUrl> logoURL_;
    bool hoveringName_ = false;
    bool hoveringCard_ = false;
    bool showingCard_ = false;
    std::optional<QString> copied_;
    QTimer delay_;
    QPointer<ReplyContactCard> card_;
};

}  // namespace veltrona
