/*
 * Offers three appearance choices as pictures and turns a click into a stored setting followed by
 * a signal. The constructor pairs the raw value of each choice with a caption and a drawing
 * function and hands them to a PreferencePreviewPicker, which knows the choices by raw value
 * alone. A clicked value is converted back to an appearance before it is stored and announced.
 */
#include "settings/VeltronaAppearancePicker.h"

#include "look/VeltronaResources.h"
#include "settings/PreferencePreviewPicker.h"

#include <QPainter>
#include <QVBoxLayout>

namespace veltrona {

namespace {

const QImage& lightPreview()
{
    // Made on first use, then shared by the single preview and the split one.
    static const QImage image = demoPreview(QStringLiteral("light"));
    return image;
}

const QImage& darkPreview()
{
    static const QImage image = demoPreview(QStringLiteral("dark"));
    return image;
}

PreferencePreviewPicker::Preview previewFor(VeltronaAppearance appearance)
{
    switch (appearance) {
    case VeltronaAppearance::light:
        return PreferencePreviewPicker::imagePreview(lightPreview());
    case VeltronaAppearance::dark:
        return PreferencePreviewPicker::imagePreview(darkPreview());
    case VeltronaAppearance::system:
        break;
    }
    // Automatic: the light picture on the leading half over the dark one.
    return [](QPainter& painter, const QRectF& area) {
        // Both pictures are drawn over the same full area, so their details line up at the seam.
        // For an area from 0 to 120, the light one shows from 0 to 60, or from 60 to 120 in a
        // right-to-left layout.
        painter.drawImage(area, darkPreview());
        painter.save();
        const bool leftToRight = painter.layoutDirection() != Qt::RightToLeft;
        const QRectF half(leftToRight ? area.left() : area.center().x(), area.top(), area.width() / 2, area.height());
        // Intersecting keeps the half inside a clip the caller may have set.
        painter.setClipRect(half, Qt::IntersectClip);
        painter.drawImage(area, lightPreview());
        painter.restore();
    };
}

}  // namespace

QString VeltronaAppearancePicker::label(VeltronaAppearance appearance)
{
    switch (appearance) {
    case VeltronaAppearance::light:
        return QStringLiteral("Clair");
    case VeltronaAppearance::dark:
        return QStringLiteral("Sombre");
    case VeltronaAppearance::system:
        break;
    }
    return QStringLiteral("Automatique");
}

VeltronaAppearancePicker::VeltronaAppearancePicker(QWidget* parent) : QWidget(parent)
{
    QList<PreferencePreviewPicker::Option> options;
    for (VeltronaAppearance appearance :
         {VeltronaAppearance::light, VeltronaAppearance::dark, VeltronaAppearance::system})
        options.append({rawValue(appearance), label(appearance), previewFor(appearance)});
    picker_ = new PreferencePreviewPicker(QStringLiteral("Thème"), options, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(picker_);
    picker_->setSelection(rawValue(storedAppearance()));
    connect(picker_, &PreferencePreviewPicker::selectionWritten, this, [this](const QVariant& value) {
        const auto appearance = veltronaAppearanceFromRaw(value.toString());
        // A value that names no appearance is neither stored nor announced.
        if (!appearance)
            return;
        storeAppearance(*appearance);
        Q_EMIT appearancePicked(*appearance);
    });
}

void VeltronaAppearancePicker::setAccent(const QColor& accent)
{
    picker_->setAccent(accent);
}

}  // namespace veltrona
