/*
 * Offers a row of captioned preview pictures, each standing for one value. Every thumbnail frames
 * and clips what its preview function paints, while the picker holds the selection and the accent
 * and passes both down in refresh. A click updates the selection first and then emits
 * selectionWritten; setSelection called from code emits nothing.
 */
#include "settings/PreferencePreviewPicker.h"

#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaResources.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace veltrona {

namespace {

constexpr double aspect = 1.5;
constexpr int ringPadding = 3;
constexpr double pictureRadius = 6;
// The picture's radius of 6 plus the padding of 3, which gives both outlines the same corner
// centres; change the three together.
constexpr double ringRadius = 9;

}  // namespace

PreviewThumbnail::PreviewThumbnail(Preview preview, QWidget* parent)
    : QAbstractButton(parent), preview_(std::move(preview))
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth, and the height would not follow the
    // width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PreviewThumbnail::setSelected(bool selected)
{
    setChecked(selected);
    update();
}

void PreviewThumbnail::setAccent(const QColor& accent)
{
    accent_ = accent;
    update();
}

// The ring's padding comes off before the ratio is applied and goes back on afterwards: a width of
// 126 gives 120 / 1.5 = 80, plus 6, so 86.
int PreviewThumbnail::heightForWidth(int width) const
{
    return int(std::lround((width - 2 * ringPadding) / aspect)) + 2 * ringPadding;
}

QSize PreviewThumbnail::sizeHint() const
{
    return {126, heightForWidth(126)};
}

QSize PreviewThumbnail::minimumSizeHint() const
{
    return {48, heightForWidth(48)};
}

// The picture keeps its 3:2 frame inside whatever room the layout gives.
QRectF PreviewThumbnail::pictureRect() const
{
    const QRectF room = QRectF(rect()).adjusted(ringPadding, ringPadding, -ringPadding, -ringPadding);
    // Fits by width first, then by height if that is too tall. A room of 120 by 60 would need a
    // height of 80, so the picture becomes 90 by 60 with 15 free on either side.
    QSizeF size(room.width(), room.width() / aspect);
    if (size.height() > room.height())
        size = QSizeF(room.height() * aspect, room.height());
    return QRectF(room.center().x() - size.width() / 2, room.top(), size.width(), size.height());
}

void PreviewThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF picture = pictureRect();
    QPainterPath clip;
    clip.addRoundedRect(picture, pictureRadius, pictureRadius);
    // Confines the clip and whatever the preview function changes on the painter; the ring lies
    // outside the clip and would vanish without the restore.
    painter.save();
    painter.setClipPath(clip);
    if (preview_)
        preview_(painter, picture);
    painter.restore();
    // Strokes lie inside their shapes' borders.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(VeltronaColors::separator(), 1));
    painter.drawRoundedRect(picture.adjusted(0.5, 0.5, -0.5, -0.5), pictureRadius - 0.5, pictureRadius - 0.5);
    if (isChecked()) {
        // Uses the padding that pictureRect left free. The 2 px stroke fills the outer part of
        // those 3 px, so a gap of 1 px to the picture remains.
        const QRectF ring = picture.adjusted(-ringPadding, -ringPadding, ringPadding, ringPadding);
        painter.setPen(QPen(accent_, 2));
        painter.drawRoundedRect(ring.adjusted(1, 1, -1, -1), ringRadius - 1, ringRadius - 1);
    }
    if (hasFocus()) {
        QColor focus = accent_;
        focus.setAlphaF(0.5f);
        painter.setPen(QPen(focus, 1, Qt::DotLine));
        painter.drawRoundedRect(picture.adjusted(2, 2, -2, -2), pictureRadius - 2, pictureRadius - 2);
    }
}

// Thumbnails and captions are appended in the order of options_, and refresh relies on one index
// fitting all three lists.
PreferencePreviewPicker::PreferencePreviewPicker(const QString& title, QList<Option> options, QWidget* parent)
    : QWidget(parent), options_(std::move(options))
{
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    for (const Option& option : options_) {
        auto* column = new QVBoxLayout();
        column->setSpacing(5);
        column->setContentsMargins(0, 0, 0, 0);
        auto* thumbnail = new PreviewThumbnail(option.preview, this);
        thumbnail->setAccessibleName(option.label);
        thumbnail->setToolTip(QString());
        auto* caption = new QLabel(option.label, this);
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        VeltronaAccessibility::markDecorative(caption);
        column->addWidget(thumbnail);
        column->addWidget(caption);
        column->addStretch(1);
        row->addLayout(column, 1);
        const QVariant value = option.value;
        connect(thumbnail, &QAbstractButton::clicked, this, [this, value] {
            // The click has already flipped the thumbnail's own checked state, so clicking the
            // selected one unchecks it; the refresh inside setSelection checks it again.
            setSelection(value);
            Q_EMIT selectionWritten(value);
        });
        thumbnails_.append(thumbnail);
        captions_.append(caption);
    }
    followAppearance(this, [this] { refresh(); });
}

// Until an accent is set the teal is looked up at each call, so it can follow the appearance; a
// set accent stays as given.
QColor PreferencePreviewPicker::accent() const
{
    return accent_.value_or(VeltronaColors::accentTeal());
}

void PreferencePreviewPicker::setAccent(const QColor& accent)
{
    accent_ = accent;
    refresh();
}

void PreferencePreviewPicker::setSelection(const QVariant& value)
{
    selection_ = value;
    refresh();
}

void PreferencePreviewPicker::refresh()
{
    for (qsizetype i = 0; i < options_.size(); ++i) {
        // Selection goes by value: one that matches no option leaves every thumbnail unmarked, and
        // options with equal values are marked together.
        const bool selected = options_[i].value == selection_;
        thumbnails_[i]->setAccent(accent());
        thumbnails_[i]->setSelected(selected);
        QLabel* caption = captions_[i];
        caption->setFont(VeltronaFont::face(selected ? "SFProText-Semibold" : "SFProText-Regular", 12,
                                            TextStyle::callout));
        QPalette palette = caption->palette();
        palette.setColor(QPalette::WindowText,
                         selected ? VeltronaColors::primaryLabel() : VeltronaColors::secondaryLabel());
        caption->setPalette(palette);
    }
}

// The image moves into the returned function and lives as long as that does. drawImage scales it
// to the whole area, so only a 3:2 image keeps its proportions.
PreferencePreviewPicker::Preview PreferencePreviewPicker::imagePreview(QImage image)
{
    return [image = std::move(image)](QPainter& painter, const QRectF& area) {
        painter.drawImage(area, image);
    };
}

}  // namespace veltrona
