#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <optional>

#include <functional>

class QLabel;
class QPainter;

namespace veltrona {


// The picture button of one option: the preview in a 3:2 frame with rounded corners and a thin
// border, inside a ring drawn in the accent colour when the option is chosen.
class PreviewThumbnail : public QAbstractButton {
    Q_OBJECT

public:
    using Preview = std::function<void(QPainter&, const QRectF&)>;

    PreviewThumbnail(Preview preview, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool selected() const { return isChecked(); }
    void setAccent(const QColor& accent);
    // Where the preview is drawn (inside the ring's padding).
    QRectF pictureRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    Preview preview_;
    QColor accent_;
};

// A single choice shown as preview pictures side by side, each with its caption below; the
// chosen one wears an accent ring. Every click writes the clicked option, even the chosen one.
class PreferencePreviewPicker : public QWidget {
    Q_OBJECT

public:
    using Preview = PreviewThumbnail::Preview;

    struct Option {
        QVariant value;
        QString label;
        Preview preview;
    };

    PreferencePreviewPicker(const QString& title, QList<Option> options, QWidget* parent = nullptr);

    QString title() const { return accessibleName(); }
    void setAccent(const QColor& accent);
    // The host's accent, else the current appearance's.
    QColor accent() const;
    // Moves the ring and the caption styles; no signal.
    void setSelection(const QVariant& value);
    QVariant selection() const { return selection_; }

    int count() const { return int(options_.size()); }
    PreviewThumbnail* thumbnail(int index) const { return thumbnails_.value(index); }
    QLabel* caption(int index) const { return captions_.value(index); }

    // A preview that stretches one picture over the whole thumbnail.
    static Preview imagePreview(QImage image);

Q_SIGNALS:
    // A click on an option, after the selection was set to it.
    void selectionWritten(const QVariant& value);

private:
    void refresh();

    QList<Option> options_;
    QList<PreviewThumbnail*> thumbnails_;
    QList<QLabel*> captions_;
    QVariant selection_;
    std::optional<QColor> accent_;
};

}  // namespace veltrona
