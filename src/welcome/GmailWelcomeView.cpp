/*
 * Draws the sign-in screen: animated letters, title, subtitle, then either a connect button or a
 * spinner with a cancel button, and below them an optional notice. The view keeps no sign-in
 * logic; it turns clicks and keys into `connectRequested` and `cancelRequested`, and its setters
 * store the new state and call `refresh`, which shows the right block and measures the wrapped
 * texts again. Colours are applied apart from that, in `applyColours`. The connect button paints
 * itself, with an animated look and a cached blurred shadow, and the spinner turns only while it
 * is shown.
 */
#include "welcome/GmailWelcomeView.h"

#include "look/ClickAnimation.h"
#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaIcon.h"
#include "look/VeltronaMotion.h"
#include "welcome/WelcomeLetters.h"

#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <vector>

namespace veltrona {

namespace {

constexpr int screenPadding = 32;
constexpr int lettersWidth = 256;
constexpr int lettersHeight = 120;
constexpr int buttonHeight = 48;
constexpr int buttonLeading = 14;
constexpr int buttonTrailing = 22;
constexpr double buttonRadius = 12;
// The shadow image extends twice this radius, 10 points, beyond the button's shape on each side,
// which leaves the blur room to fade out.
constexpr double shadowRadius = 5;
constexpr double shadowOffset = 2;

const QString titleText = QStringLiteral("Bienvenue dans Veltrona");
const QString subtitleText =
    QStringLiteral("Une application email minimaliste, pour se concentrer sur le principal.");
const QString connectText = QStringLiteral("Connecter son compte Gmail");
const QString cancelText = QStringLiteral("Annuler l’autorisation");
const QString progressText = QStringLiteral("Connexion en cours");

// Three box passes over a one-byte coverage image approximate a Gaussian of about `radius`.
void blurCoverage(QImage& coverage, int radius)
{
    if (radius < 1)
        return;
    const int w = coverage.width();
    const int h = coverage.height();
    // Rows of a QImage are padded to four bytes, so the step from one row to the next can exceed
    // the width.
    const qsizetype stride = coverage.bytesPerLine();
    uchar* bits = coverage.bits();
    // Scratch copy of one row or column, as long as the longer side. The results overwrite the
    // image in place, while the running sum still needs the old values.
    std::vector<int> line(std::max(w, h));
    // One line of `length` values, `step` bytes apart.
    const auto boxLine = [&line, radius](uchar* first, int length, qsizetype step) {
        for (int i = 0; i < length; ++i)
            line[i] = first[i * step];
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += line[std::clamp(i, 0, length - 1)];
        for (int i = 0; i < length; ++i) {
            first[i * step] = uchar(sum / (2 * radius + 1));
            // Slides the window by one: the value entering on the right is added and the one
            // leaving on the left is taken off, so the cost per pixel does not grow with the
            // radius.
            sum += line[std::min(i + radius + 1, length - 1)] - line[std::max(i - radius, 0)];
        }
    };
    for (int pass = 0; pass < 3; ++pass) {
        // Rows first, then columns: blurring the two directions one after the other gives the same
        // box as a square window, apart from rounding, at far less cost.
        for (int y = 0; y < h; ++y)
            boxLine(bits + y * stride, w, 1);
        for (int x = 0; x < w; ++x)
            boxLine(bits + x, h, stride);
    }
}

QFont connectFont()
{
    return VeltronaFont::face("SFProText-Semibold", 15, TextStyle::body);
}

// The space above a block, in the stack of the screen.
QWidget* gap(int height, QWidget* parent)
{
    auto* spacer = new QWidget(parent);
    spacer->setFixedHeight(height);
    spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    return spacer;
}

void setForeground(QWidget* widget, const QColor& colour)
{
    // Works on a copy of the widget's palette, so the other roles keep their colours.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

}  // namespace

GmailConnectButton::GmailConnectButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setFont(connectFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(text);
    setAttribute(Qt::WA_Hover);
    accent_ = VeltronaColors::accentTeal();
    // One animation drives both parts of the look, packed in a point: x is the strength of the
    // dark overlay, y the scale. They therefore start and end together.
    animation_ = new QVariantAnimation(this);
    const VeltronaMotionCurve motion = VeltronaMotion::button();
    animation_->setDuration(motion.milliseconds);
    animation_->setEasingCurve(motion.curve);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const QPointF look = value.toPointF();
        overlay_ = look.x();
        scale_ = look.y();
        update();
    });
    // Both signals come after the button's down state has changed, so the targets computed from
    // `isDown()` are already the new ones. Dragging off the shape with the mouse held also emits
    // `released`.
    connect(this, &QAbstractButton::pressed, this, &GmailConnectButton::animateLook);
    connect(this, &QAbstractButton::released, this, &GmailConnectButton::animateLook);
}

void GmailConnectButton::setAccent(const QColor& accent)
{
    accent_ = accent;
    update();
}

double GmailConnectButton::targetOverlay() const
{
    // A press counts only with the pointer over the button, so holding the space key elsewhere
    // does not darken it.
    const bool pressed = hovered_ && isDown();
    if (pressed)
        return 0.16;
    return hovered_ ? 0.07 : 0.0;
}

double GmailConnectButton::targetScale() const
{
    const bool pressed = hovered_ && isDown();
    // With reduced motion the button keeps its size, and the overlay alone shows the press.
    return pressed && !reduceMotion() ? 0.97 : 1.0;
}

QColor GmailConnectButton::labelColour() const
{
    return AppearanceState::instance().dark() ? QColor(Qt::black) : QColor(Qt::white);
}

// The margin around the shape is part of the widget, as the shadow could not be painted outside
// it. A label 200 points wide gives a shape of 14 + 200 + 22 = 236 by 48, to which the margin is
// added on every side; `shapeRect` takes it off again.
QSize GmailConnectButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = buttonLeading + metrics.horizontalAdvance(text()) + buttonTrailing;
    return {width + 2 * shadowMargin, buttonHeight + 2 * shadowMargin};
}

QRectF GmailConnectButton::shapeRect() const
{
    return QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

bool GmailConnectButton::hitButton(const QPoint& pos) const
{
    // Only the rounded shape takes clicks: the shadow margin and the cut corners do not.
    QPainterPath shape;
    shape.addRoundedRect(shapeRect(), buttonRadius, buttonRadius);
    return shape.contains(QPointF(pos));
}

void GmailConnectButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    animateLook();
}

void GmailConnectButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    animateLook();
}

void GmailConnectButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        update();
}

void GmailConnectButton::animateLook()
{
    const QPointF target(targetOverlay(), targetScale());
    animation_->stop();
    // The animation is stopped before this point, so no later tick can overwrite the values set
    // here.
    if (reduceMotion()) {
        overlay_ = target.x();
        scale_ = target.y();
        update();
        return;
    }
    animation_->setStartValue(QPointF(overlay_, scale_));
    animation_->setEndValue(target);
    animation_->start();
}

// Returns the shadow image, rebuilt only when its pixel size or colour differs from the cached
// one. Hover and press scale the painter, not the widget, so their frames reuse it.
const QImage& GmailConnectButton::shadow()
{
    const QSizeF shape = shapeRect().size();
    QColor colour = accent_;
    colour.setAlphaF(0.16f);
    const qreal dpr = devicePixelRatioF();
    // In device pixels. A shape of 236 by 48 at a ratio of 2 gives (236 + 20) * 2 = 512 by (48 +
    // 20) * 2 = 136.
    const QSize size = (QSizeF(shape.width() + 4 * shadowRadius, shape.height() + 4 * shadowRadius) * dpr).toSize();
    if (size == shadowSize_ && colour == shadowColour_ && !shadow_.isNull())
        return shadow_;
    // The shadow is one colour: only its coverage is blurred, one byte a pixel, then coloured.
    QImage coverage(size, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(dpr, dpr);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(QPointF(2 * shadowRadius, 2 * shadowRadius), shape), buttonRadius,
                                buttonRadius);
    }
    // The pass radius is half the shadow's, in device pixels: 3 at a ratio of 1, 5 at a ratio of
    // 2. Three passes spread the edge by 9 or 15 pixels, within the 10 or 20 left around the
    // shape.
    blurCoverage(coverage, int(std::lround(shadowRadius * dpr / 2)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    {
        QPainter painter(&image);
        // Keeps the flat colour in proportion to the coverage under it, which turns the blurred
        // bytes into the image's transparency.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, coverage);
    }
    // Set only after painting, so the coverage above is copied pixel for pixel, while later
    // drawing shows the image at its size in points.
    image.setDevicePixelRatio(dpr);
    shadow_ = image;
    shadowSize_ = size;
    shadowColour_ = colour;
    return shadow_;
}

void GmailConnectButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = shapeRect();
    // Scales about the centre of the shape. It applies to everything drawn below, so shadow, fill,
    // ring and label shrink together.
    painter.translate(shape.center());
    painter.scale(scale_, scale_);
    painter.translate(-shape.center());

    // Undoes the room the image has around the shape, then lowers the shadow by its offset.
    painter.drawImage(QPointF(shape.left() - 2 * shadowRadius, shape.top() - 2 * shadowRadius + shadowOffset),
                      shadow());
    QPainterPath path;
    path.addRoundedRect(shape, buttonRadius, buttonRadius);
    painter.fillPath(path, accent_);
    if (overlay_ > 0) {
        QColor black(Qt::black);
        black.setAlphaF(float(overlay_));
        painter.fillPath(path, black);
    }
    // The ring lies inside the shape, 3 points from its edge; its radius is reduced by the same 3
    // so the corners stay concentric. It takes the label's colour to stand out against the accent.
    if (showsFocusRing(this))
        paintFocusRing(painter, shape.adjusted(3, 3, -3, -3), buttonRadius - 3, labelColour());
    painter.setPen(labelColour());
    painter.setFont(font());
    const QRectF textRect = shape.adjusted(buttonLeading, 0, -buttonTrailing, 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

WelcomeSpinner::WelcomeSpinner(QWidget* parent) : QWidget(parent)
{
    setFixedSize(16, 16);
    setAccessibleName(progressText);
    timer_ = new QTimer(this);
    // Twelve steps of 80 ms make one turn in 960 ms.
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

bool WelcomeSpinner::turning() const
{
    return timer_->isActive();
}

void WelcomeSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The timer follows visibility, so a hidden spinner causes no wake-ups or repaints. `turning`
    // therefore reports whether it is shown.
    timer_->start();
}

void WelcomeSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_->stop();
}

void WelcomeSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor base = VeltronaColors::secondaryLabel();
    for (int i = 0; i < 12; ++i) {
        QColor colour = base;
        // Steps since this spoke was the leading one; adding 12 keeps the remainder from going
        // negative. At step 2, spoke 2 has age 0 and full strength, spoke 1 has age 1, and spoke 3
        // has age 11 with 3/14 of the strength, so even the oldest stays visible.
        const int age = (step_ - i + 12) % 12;
        colour.setAlphaF(float(base.alphaF() * (1.0 - age / 14.0)));
        painter.save();
        painter.rotate(i * 30.0);
        painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
        // The round cap adds 0.8 to the outer end, which reaches 7.8 and so stays within the 8
        // points from the centre to the edge.
        painter.drawLine(QPointF(0, -3.8), QPointF(0, -7));
        painter.restore();
    }
}

GmailWelcomeView::GmailWelcomeView(QWidget* parent) : QWidget(parent)
{
    accent_ = VeltronaColors::accentTeal();
    setAutoFillBackground(false);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(screenPadding, screenPadding, screenPadding, screenPadding);
    outer->setSpacing(0);
    // Equal stretches above and below keep the stack in the middle of the screen, so it shifts
    // whenever a block or the notice appears.
    outer->addStretch(1);

    auto* stack = new QVBoxLayout();
    stack->setSpacing(0);
    stack->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(stack);
    outer->addStretch(1);

    // The letters draw beyond their slot, up to the top of the screen, so they live outside the
    // stack and follow the slot's place.
    lettersSlot_ = new QWidget(this);
    lettersSlot_->setFixedSize(lettersWidth, lettersHeight);
    lettersSlot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The layout can move the slot without the view being resized, for instance when a notice
    // appears, so resize events of the view alone would not be enough.
    lettersSlot_->installEventFilter(this);
    stack->addWidget(lettersSlot_, 0, Qt::AlignHCenter);
    stack->addSpacing(14);
    letters_ = new WelcomeLetters(this);
    // Behind its siblings, so the letters never cover the title or the buttons.
    letters_->lower();

    title_ = new QLabel(titleText, this);
    title_->setFont(VeltronaFont::face("SFProText-Semibold", 30, TextStyle::fixed));
    title_->setAlignment(Qt::AlignHCenter);
    VeltronaAccessibility::markHeading(title_);
    stack->addWidget(title_, 0, Qt::AlignHCenter);

    stack->addSpacing(10);
    subtitle_ = new QLabel(this);
    subtitle_->setFont(VeltronaFont::messageBody());
    subtitle_->setWordWrap(true);
    subtitle_->setAlignment(Qt::AlignHCenter);
    // Rich text is needed for the line height set in `applyColours`, which also supplies the text;
    // the label is empty until then.
    subtitle_->setTextFormat(Qt::RichText);
    // The text wraps within 270 points; a fixed width lets the label report the height of its
    // wrapped lines.
    subtitle_->setFixedWidth(270);
    // The plain sentence, since the label's own text is markup.
    subtitle_->setAccessibleName(subtitleText);
    stack->addWidget(subtitle_, 0, Qt::AlignHCenter);

    // This block and `idleBlock_` follow each other in the stack, and `refresh` shows exactly one
    // of them. A hidden widget takes no space in the layout, so they seem to share one place.
    connectingBlock_ = new QWidget(this);
    auto* connecting = new QVBoxLayout(connectingBlock_);
    connecting->setContentsMargins(0, 0, 0, 0);
    connecting->setSpacing(0);
    connecting->addSpacing(26);
    spinner_ = new WelcomeSpinner(connectingBlock_);
    connecting->addWidget(spinner_, 0, Qt::AlignHCenter);
    connecting->addSpacing(12);
    cancelButton_ = new QPushButton(cancelText, connectingBlock_);
    // Keeps Return from pressing the cancel button when the view sits in a dialog.
    cancelButton_->setAutoDefault(false);
    // Room around the title, as a standard push button of the design has.
    cancelButton_->setMinimumWidth(QFontMetrics(cancelButton_->font()).horizontalAdvance(cancelText) + 32);
    connecting->addWidget(cancelButton_, 0, Qt::AlignHCenter);
    stack->addWidget(connectingBlock_, 0, Qt::AlignHCenter);

    idleBlock_ = new QWidget(this);
    auto* idle = new QVBoxLayout(idleBlock_);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(0);
    // The button's own shadow margin counts towards the space above and below it.
    idle->addSpacing(28 - GmailConnectButton::shadowMargin);
    connectButton_ = new GmailConnectButton(connectText, idleBlock_);
    connectButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    idle->addWidget(connectButton_, 0, Qt::AlignHCenter);
    stack->addWidget(idleBlock_, 0, Qt::AlignHCenter);

    // Under whichever button shows: a refusal from the browser can come while the sign-in still
    // waits for a code.
    noticeSpacer_ = gap(16, this);
    stack->addWidget(noticeSpacer_);
    noticeLabel_ = new VeltronaIconLabel(VeltronaIcon::warning, QString(), 14, this);
    noticeLabel_->textLabel()->setWordWrap(true);
    noticeLabel_->textLabel()->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    noticeLabel_->textLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    noticeLabel_->textLabel()->setFont(VeltronaFont::body());
    stack->addWidget(noticeLabel_, 0, Qt::AlignHCenter);
    VeltronaAccessibility::markAlert(noticeLabel_);

    connect(connectButton_, &QAbstractButton::clicked, this, &GmailWelcomeView::connectRequested);
    connect(cancelButton_, &QAbstractButton::clicked, this, &GmailWelcomeView::cancelRequested);
    // Return connects and Escape cancels; each key lives on its button, so it only acts while that
    // button is shown.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, connectButton_);
        shortcut->setContext(Qt::WindowShortcut);
        // Goes through the button's own click, so a key takes the same path as the mouse and does
        // nothing on a disabled button.
        connect(shortcut, &QShortcut::activated, connectButton_, &QAbstractButton::click);
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), cancelButton_);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, cancelButton_, &QAbstractButton::click);

    followAppearance(this, [this] { applyColours(); });
    // Comes last, since it touches both blocks and the notice, which must all exist. It puts the
    // screen in its starting state.
    refresh();
}

void GmailWelcomeView::setAccent(QColor accent)
{
    accent_ = accent;
    connectButton_->setAccent(accent);
    letters_->setAccent(accent);
}

void GmailWelcomeView::setConnecting(bool connecting)
{
    connecting_ = connecting;
    refresh();
}

void GmailWelcomeView::setNotice(std::optional<QString> notice)
{
    notice_ = std::move(notice);
    refresh();
}

// Brings the widgets in line with `connecting_` and `notice_`. It works from the stored state
// alone, so the setters may be called in any order and repeated.
void GmailWelcomeView::refresh()
{
    connectingBlock_->setVisible(connecting_);
    idleBlock_->setVisible(!connecting_);
    const bool showNotice = notice_.has_value();
    noticeLabel_->showNotice(notice_);
    noticeSpacer_->setVisible(showNotice);
    // The connect button's own shadow margin counts towards the space below it.
    noticeSpacer_->setFixedHeight(connecting_ ? 16 : 16 - GmailConnectButton::shadowMargin);
    fitTexts();
}

// Wrapped labels get the width they are allowed and the height of their wrapped lines, so the
// centred stack never squeezes them.
void GmailWelcomeView::fitTexts()
{
    // Depends on the label's font and text as well as its width, so this must run again after
    // either changes.
    subtitle_->setFixedHeight(subtitle_->heightForWidth(subtitle_->width()));

    QLabel* text = noticeLabel_->textLabel();
    const QFontMetrics metrics(text->font());
    // What the icon and the gap beside it take from the 400 points; the text wraps in the rest.
    const int iconPart = noticeLabel_->iconSize() + noticeLabel_->layout()->spacing();
    // As wide as the wrapped lines need, within 400 points for icon and text together.
    const int wrapped = metrics.boundingRect(QRect(0, 0, 400 - iconPart, 100000), Qt::TextWordWrap, text->text()).width();
    // With an icon part of 20 and a text 100 wide, the label is 20 + 100 + 2 = 122 wide. A long
    // notice stops at 400, leaving 380 for its text.
    const int width = std::min(400, iconPart + wrapped + 2);
    // Measured at the width the text really gets, and never less than the icon, which a single
    // short line might not reach.
    const int height = std::max(noticeLabel_->iconSize(), text->heightForWidth(width - iconPart));
    noticeLabel_->setFixedSize(width, height);
}

// The colours are copied into palettes and so do not follow the appearance by themselves; this has
// to run again at each change.
void GmailWelcomeView::applyColours()
{
    setForeground(title_, VeltronaColors::primaryLabel());
    setForeground(subtitle_, VeltronaColors::secondaryLabel());
    setForeground(noticeLabel_->textLabel(), VeltronaColors::secondaryLabel());
    noticeLabel_->setTint(VeltronaColors::secondaryLabel());
    // Three extra points between the subtitle's lines.
    const int lineHeight = QFontMetrics(subtitle_->font()).lineSpacing() + 3;
    subtitle_->setText(QStringLiteral("<p style=\"line-height:%1px\">%2</p>")
                           .arg(lineHeight)
                           .arg(subtitleText.toHtmlEscaped()));
    // The new markup can change the height of the subtitle, which is fixed, so it has to be
    // measured again.
    fitTexts();
    update();
}

void GmailWelcomeView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
    else if (event->type() == QEvent::FontChange)
        fitTexts();
}

void GmailWelcomeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The view paints its whole background itself, which is why automatic filling is off.
    painter.fillRect(rect(), VeltronaColors::textBackground());
}

void GmailWelcomeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeLetters();
}

bool GmailWelcomeView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lettersSlot_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeLetters();
    // The event is only observed; passing it on lets the slot handle its move or resize as usual.
    return QWidget::eventFilter(watched, event);
}

// Stretches the letters from the top of the view down to the bottom of their slot and tells them
// how much of that lies above the slot. A slot at (100, 200) of 256 by 120 gives a headroom of 200
// and a geometry of (100, 0), 256 by 320.
void GmailWelcomeView::placeLetters()
{
    const QRect slot = lettersSlot_->geometry();
    // On a screen too short for the stack the slot may start above the view; the headroom is then
    // 0 and the letters cover just their slot.
    const int headroom = std::max(0, slot.top());
    letters_->setHeadroom(headroom);
    letters_->setGeometry(slot.left(), slot.top() - headroom, slot.width(), slot.height() + headroom);
}

}  // namespace veltrona
