/*
 * Turns a JSON motion file into keyframed vector tracks and plays them in a widget against a
 * clock. The packaged file is decoded once and gives either complete tracks or an empty list, for
 * which an icon is painted instead. Show, hide, activation and reduced-motion changes all meet in
 * updateRunning, which starts or stops a flight; the timer then requests repaints and notices the
 * end. Painting works out its frame afresh from start_ and the clock, so no frame counter has to
 * be kept in step.
 */
#include "welcome/WelcomeLetters.h"

#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaIcon.h"
#include "look/VeltronaResources.h"

#include <QEvent>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace veltrona {

namespace {

constexpr double framesPerSecond = 60.0;
// Track coordinates live on a stage of this size with its origin in the middle; paintEvent scales
// it to fit the widget.
constexpr double stageWidth = 960.0;
constexpr double stageHeight = 540.0;
// This only sets how often the picture is refreshed. The frame comes from elapsed time, so a late
// tick skips frames and does not slow the flight.
constexpr int tickMilliseconds = 16;
constexpr int fallbackIconSize = 84;

std::chrono::nanoseconds steadyNow()
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

// A missing key and a value of another type both return false and leave `out` as it was; a number
// written as a string is not converted.
bool number(const QJsonObject& object, const char* key, double& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

bool text(const QJsonObject& object, const char* key, QString& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// All eight keys are required, so the defaults in Pose never stand in for a missing one.
std::optional<LetterTrack::Pose> decodePose(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    LetterTrack::Pose pose;
    if (!number(object, "frame", pose.frame) || !number(object, "x", pose.x) || !number(object, "y", pose.y)
        || !number(object, "angle", pose.angle) || !number(object, "sx", pose.sx)
        || !number(object, "sy", pose.sy) || !number(object, "opacity", pose.opacity)
        || !text(object, "ease", pose.ease))
        return std::nullopt;
    return pose;
}

// Keys are read in the file's order; the gradient's later keys are only needed when the earlier
// ones give colours.
std::optional<LetterTrack::Fold> decodeFold(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    LetterTrack::Fold fold;
    QString pathText;
    if (!text(object, "path", pathText))
        return std::nullopt;
    const auto path = parseMotionPath(pathText);
    if (!path)
        return std::nullopt;
    fold.path = *path;
    QString fillText;
    if (!text(object, "fill", fillText))
        return std::nullopt;
    // A string that is no colour means "no gradient" and is accepted, while a missing or
    // non-string value rejects the shape.
    if (const auto fill = motionColour(fillText)) {
        QString endText;
        if (!text(object, "end", endText))
            return std::nullopt;
        if (const auto end = motionColour(endText)) {
            if (!number(object, "radius", fold.radius))
                return std::nullopt;
            // Set as a pair, and only once the radius is known, so drawShapes finds either a whole
            // gradient or none.
            fold.fill = fill;
            fold.end = end;
        }
    }
    QString strokeText;
    if (!text(object, "stroke", strokeText) || !number(object, "width", fold.width))
        return std::nullopt;
    // Text that is no colour leaves this empty, which makes drawShapes use the primary colour.
    fold.stroke = motionColour(strokeText);
    return fold;
}

// Each curve maps 0 to 0 and 1 to 1, so keys are met exactly. At t = 0.5, "in" gives 0.25, "out"
// 0.75 and "smooth" 0.5.
double ease(const QString& kind, double t)
{
    if (kind == QLatin1String("in"))
        return t * t;
    if (kind == QLatin1String("out"))
        return t * (2 - t);
    if (kind == QLatin1String("smooth"))
        return t * t * (3 - 2 * t);
    return t;
}

double mix(double a, double b, double t)
{
    return a + (b - a) * t;
}

void drawShapes(QPainter& painter, const QList<LetterTrack::Fold>& shapes, const QColor& primary)
{
    for (const LetterTrack::Fold& fold : shapes) {
        if (fold.fill && fold.end) {
            // The gradient runs through the shape's own origin, so it turns and scales with the
            // track. A radius of 100 takes it from (-100, -55) to (100, 55).
            QLinearGradient gradient(-fold.radius, -0.55 * fold.radius, fold.radius, 0.55 * fold.radius);
            gradient.setColorAt(0, *fold.fill);
            gradient.setColorAt(1, *fold.end);
            QPainterPath path = fold.path;
            // With the winding rule, overlapping subpaths of the same direction stay filled; the
            // default odd-even rule would leave holes there.
            path.setFillRule(Qt::WindingFill);
            painter.fillPath(path, gradient);
        }
        // The test is needed because Qt draws a pen of width 0 as a one-pixel line, not as
        // nothing.
        if (fold.width > 0) {
            QPen pen(fold.stroke.value_or(primary), fold.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            pen.setMiterLimit(10);
            painter.strokePath(fold.path, pen);
        }
    }
}

}  // namespace

// The value is read as plain hexadecimal with the lowest three bytes as red, green and blue.
// "#80ff4000" gives 255, 64, 0 at full opacity, the top byte being ignored; "#fff" is not expanded
// and gives 0, 15, 255.
std::optional<QColor> motionColour(const QString& text)
{
    if (text.size() < 2)
        return std::nullopt;
    const QStringView rest = QStringView(text).mid(1);
    for (QChar c : rest) {
        // toULongLong alone would also take spaces, a sign or a "0x" prefix. Characters outside
        // ASCII are replaced by 'x', which is no hexadecimal digit, so they fail here too.
        if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 'x'))
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong v = rest.toULongLong(&ok, 16);
    if (!ok || v > 0xffffffffULL)
        return std::nullopt;
    return QColor::fromRgbF(float(((v >> 16) & 0xff) / 255.0), float(((v >> 8) & 0xff) / 255.0),
                            float((v & 0xff) / 255.0), 1.0f);
}

// Numbers collect in `operands` until an operator uses them up. In "0 0 m 10 0 l h", "m" takes
// two, "l" takes two and "h" finds none left. Empty text gives an empty path, not a failure.
std::optional<QPainterPath> parseMotionPath(const QString& text)
{
    QPainterPath path;
    QList<double> operands;
    bool open = false;
    const QStringList tokens = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& token : tokens) {
        bool isNumber = false;
        const double value = token.toDouble(&isNumber);
        if (isNumber) {
            if (!std::isfinite(value))
                return std::nullopt;
            operands.append(value);
            continue;
        }
        // The count must match exactly: a surplus operand fails just as a missing one does.
        auto take = [&](qsizetype count) { return operands.size() == count; };
        if (token == QLatin1String("m") && take(2)) {
            path.moveTo(operands[0], operands[1]);
            open = true;
        } else if (token == QLatin1String("l") && take(2) && open) {
            path.lineTo(operands[0], operands[1]);
        } else if (token == QLatin1String("q") && take(4) && open) {
            path.quadTo(operands[0], operands[1], operands[2], operands[3]);
        } else if (token == QLatin1String("c") && take(6) && open) {
            path.cubicTo(operands[0], operands[1], operands[2], operands[3], operands[4], operands[5]);
        } else if (token == QLatin1String("re") && take(4)) {
            path.addRect(operands[0], operands[1], operands[2], operands[3]);
            // A rectangle is complete in itself, so a line or curve after it needs a new "m".
            // Without this flag QPainterPath would start one from a point the text never named.
            open = false;
        } else if (token == QLatin1String("h") && take(0)) {
            path.closeSubpath();
        } else {
            return std::nullopt;
        }
        operands.clear();
    }
    // Operands with no operator after them mean the text was cut short.
    if (!operands.isEmpty())
        return std::nullopt;
    return path;
}

// An empty array is valid and gives an empty list, as distinct from no value. A track may also
// have no keys; it then draws nothing and does not count towards the flight's length.
std::optional<QList<LetterTrack>> decodeLetterTracks(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<LetterTrack> tracks;
    for (const QJsonValue& trackValue : document.array()) {
        if (!trackValue.isObject())
            return std::nullopt;
        const QJsonObject object = trackValue.toObject();
        LetterTrack track;
        if (!text(object, "id", track.id))
            return std::nullopt;
        const QJsonValue keys = object.value(QLatin1String("keys"));
        const QJsonValue shapes = object.value(QLatin1String("shapes"));
        if (!keys.isArray() || !shapes.isArray())
            return std::nullopt;
        for (const QJsonValue& keyValue : keys.toArray()) {
            const auto pose = decodePose(keyValue);
            if (!pose)
                return std::nullopt;
            track.keys.append(*pose);
        }
        for (const QJsonValue& foldValue : shapes.toArray()) {
            const auto fold = decodeFold(foldValue);
            if (!fold)
                return std::nullopt;
            track.shapes.append(*fold);
        }
        tracks.append(std::move(track));
    }
    return tracks;
}

// Relies on the keys being in ascending frame order, which is not checked here or when decoding.
// With x = 0 at frame 0, x = 100 at frame 30 and "in" on the second key, frame 15 gives t = 0.5,
// eased to 0.25, so x = 25.
std::optional<LetterTrack::Pose> LetterTrack::poseAt(double frame) const
{
    if (keys.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    while (i < keys.size() && !(keys[i].frame >= frame))
        ++i;
    // Past the last key the final pair is used, and the clamp of t below holds its end pose.
    if (i == keys.size())
        i = keys.size() - 1;
    const Pose& a = keys[i == 0 ? 0 : i - 1];
    const Pose& b = keys[i];
    // Before the first key `a` and `b` are the same key; the equality test then avoids dividing by
    // zero.
    double t = a.frame == b.frame ? 0.0 : (frame - a.frame) / (b.frame - a.frame);
    t = std::min(t, 1.0);
    // The easing belongs to the key being approached, not to the one being left.
    const double e = ease(b.ease, t);
    Pose pose;
    pose.frame = frame;
    pose.x = mix(a.x, b.x, e);
    pose.y = mix(a.y, b.y, e);
    pose.angle = mix(a.angle, b.angle, e);
    pose.sx = mix(a.sx, b.sx, e);
    pose.sy = mix(a.sy, b.sy, e);
    pose.opacity = mix(a.opacity, b.opacity, e);
    pose.ease = b.ease;
    return pose;
}

double LetterTrack::liftAt(const Pose& pose) const
{
    if (id != QLatin1String("front"))
        return 0;
    // Negative y is above the stage's centre. y = -200 lifts by half the headroom and y = -400 by
    // all of it; at or below the centre there is no lift.
    return std::max(0.0, -pose.y / 400.0);
}

void LetterTrack::draw(QPainter& painter, double frame, double headroom, const QColor& primary) const
{
    const auto pose = poseAt(frame);
    if (!pose || !(pose->opacity > 0))
        return;
    painter.save();
    // Qt applies these in reverse to the shapes: they are scaled, then turned about their own
    // origin, then moved into place.
    painter.translate(pose->x, pose->y - headroom * liftAt(*pose));
    painter.rotate(pose->angle);
    painter.scale(pose->sx, pose->sy);
    const double opacity = std::min(pose->opacity, 1.0) * painter.opacity();
    if (opacity >= 1.0) {
        drawShapes(painter, shapes, primary);
        painter.restore();
        return;
    }
    // The opacity applies to the track as a whole: draw it into a layer first, so that its
    // overlapping shapes do not show through each other.
    QRectF bounds;
    qreal widest = 0;
    for (const Fold& fold : shapes) {
        bounds |= fold.path.controlPointRect();
        widest = std::max(widest, qreal(fold.width));
    }
    // Strokes reach outside the path's bounds, so the widest one is added, plus 2 units for
    // antialiased edges. A widest stroke of 6 gives a margin of 8.
    const qreal margin = 2 + widest;
    const QTransform transform = painter.combinedTransform();
    QPaintDevice* target = painter.device();
    // Clipping to the target keeps the layer small when a track is partly outside, and an empty
    // result means there is nothing to draw.
    const QRect device = transform.mapRect(bounds.adjusted(-margin, -margin, margin, margin)).toAlignedRect()
                         & QRect(0, 0, target->width(), target->height());
    if (device.isEmpty()) {
        painter.restore();
        return;
    }
    const qreal dpr = target->devicePixelRatioF();
    QImage layer((QSizeF(device.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHints(painter.renderHints());
        // The shift comes after the track's transform, so the top left of `device` lands on the
        // layer's origin.
        layerPainter.setTransform(transform * QTransform::fromTranslate(-device.x(), -device.y()));
        drawShapes(layerPainter, shapes, primary);
    }
    // The layer already contains the transform, so drawing it under the same one would apply it
    // twice.
    painter.resetTransform();
    painter.setOpacity(opacity);
    painter.drawImage(device.topLeft(), layer);
    painter.restore();
}

// Last keys at frames 90 and 180 give a duration of 3 seconds and a fade that starts at 4.
LetterFlight LetterFlight::of(const QList<LetterTrack>& tracks)
{
    LetterFlight flight;
    bool any = false;
    double longest = 0;
    for (const LetterTrack& track : tracks) {
        if (track.keys.isEmpty())
            continue;
        const double last = track.keys.constLast().frame / framesPerSecond;
        longest = any ? std::max(longest, last) : last;
        any = true;
    }
    flight.flightDuration = any ? longest : 0;
    flight.fadeStart = flight.flightDuration + 1;
    return flight;
}

// For a flight of 3 seconds, 2 s gives frame 120 at full opacity. From 3 s to 4 s the opacity is
// 0, and from 4 s to 5 s frame 0 fades in, being half visible at 4.5 s.
LetterFlight::Frame LetterFlight::frameAt(std::optional<double> elapsed) const
{
    double seconds = elapsed.value_or(0);
    // Written as a negation so that NaN becomes 0 along with negative times.
    if (!(seconds > 0))
        seconds = 0;
    Frame result;
    double e = 1;
    if (seconds < flightDuration) {
        result.frame = seconds * framesPerSecond;
    } else {
        result.frame = 0;
        e = std::clamp(seconds - fadeStart, 0.0, 1.0);
    }
    result.opacity = (3 - 2 * e) * e * e;
    return result;
}

WelcomeLetters::WelcomeLetters(QWidget* parent)
    : QWidget(parent), accent_(VeltronaColors::accentTeal()), tracks_(packagedTracks()), clock_(steadyNow)
{
    flight_ = LetterFlight::of(tracks_);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    VeltronaAccessibility::markDecorative(this);
    timer_ = new QTimer(this);
    timer_->setInterval(tickMilliseconds);
    connect(timer_, &QTimer::timeout, this, &WelcomeLetters::tick);
    connect(&AppearanceState::instance(), &AppearanceState::reduceMotionChanged, this,
            &WelcomeLetters::updateRunning);
}

// A file that cannot be opened or decoded gives an empty list, which is kept for the rest of the
// process; there is no second attempt.
const QList<LetterTrack>& WelcomeLetters::packagedTracks()
{
    static const QList<LetterTrack> tracks = [] {
        QFile file(VeltronaResources::welcomeMotionPath());
        if (!file.open(QIODevice::ReadOnly))
            return QList<LetterTrack>();
        return decodeLetterTracks(file.readAll()).value_or(QList<LetterTrack>());
    }();
    return tracks;
}

void WelcomeLetters::setAccent(const QColor& accent)
{
    accent_ = accent;
    update();
}

void WelcomeLetters::setTracks(QList<LetterTrack> tracks)
{
    tracks_ = std::move(tracks);
    flight_ = LetterFlight::of(tracks_);
    stopFlight();
    // Forgetting the last seen state lets updateRunning start a flight for the new tracks even if
    // the window was active all along.
    active_ = false;
    updateRunning();
    update();
}

// The clock must be callable. Set it before a flight starts, because start_ is a reading of the
// clock in use at that moment.
void WelcomeLetters::setClock(Clock clock)
{
    clock_ = std::move(clock);
}

void WelcomeLetters::setHeadroom(double pixels)
{
    // NaN, infinite and negative values all become 0, so the layout in paintEvent can rely on a
    // finite headroom.
    headroom_ = std::max(0.0, std::isfinite(pixels) ? pixels : 0.0);
    update();
}

std::chrono::nanoseconds WelcomeLetters::now() const
{
    return clock_();
}

std::optional<double> WelcomeLetters::elapsedSeconds() const
{
    // Reduced motion is checked here as well, so a repaint that comes before updateRunning has
    // reacted already shows the resting picture.
    if (!start_ || reduceMotion())
        return std::nullopt;
    return std::chrono::duration<double>(now() - *start_).count();
}

LetterFlight::Frame WelcomeLetters::currentFrame() const
{
    return flight_.frameAt(elapsedSeconds());
}

bool WelcomeLetters::timerActive() const
{
    return timer_->isActive();
}

void WelcomeLetters::tick()
{
    // The extra second is the fade-in: a 3-second flight ends at 5 s, when the opacity has reached
    // 1.
    if (start_ && std::chrono::duration<double>(now() - *start_).count() >= flight_.fadeStart + 1) {
        // Stopping first means flying() is already false for listeners of flightEnded. active_
        // stays true, so the flight does not repeat until one of its conditions is lost and
        // regained.
        stopFlight();
        Q_EMIT flightEnded();
    }
    update();
}

void WelcomeLetters::startFlight()
{
    start_ = now();
    timer_->start();
    Q_EMIT flightStarted();
    update();
}

// Does not emit flightEnded, so a flight that is interrupted ends without that signal.
void WelcomeLetters::stopFlight()
{
    start_.reset();
    timer_->stop();
    update();
}

// A flight plays each time the window becomes active while this is shown and motion is allowed;
// losing any of the three ends it on the opening pose.
void WelcomeLetters::updateRunning()
{
    const bool active = !tracks_.isEmpty() && isVisible() && window()->isActiveWindow() && !reduceMotion();
    // Several events can report the same change; acting only on a difference keeps a second one
    // from restarting the flight.
    if (active == active_)
        return;
    active_ = active;
    if (active)
        startFlight();
    else
        stopFlight();
}

void WelcomeLetters::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateRunning();
}

void WelcomeLetters::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateRunning();
}

void WelcomeLetters::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        updateRunning();
    else if (event->type() == QEvent::PaletteChange)
        update();
}

bool WelcomeLetters::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        const bool handled = QWidget::event(event);
        updateRunning();
        return handled;
    }
    return QWidget::event(event);
}

QSize WelcomeLetters::sizeHint() const
{
    // At 256 by 120 the height is the limit: 120 / 540 is about 0.222, against 256 / 960, about
    // 0.267.
    return {256, 120 + int(headroom_)};
}

void WelcomeLetters::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double width = this->width();
    // The headroom is a strip at the top of this widget. The stage is fitted below it, and only
    // the lift of the front track is meant to use it.
    const double height = this->height() - headroom_;
    if (tracks_.isEmpty()) {
        const QRectF frame(0, headroom_, width, height);
        const QSize iconSize(fallbackIconSize, fallbackIconSize);
        const QPixmap icon = templateImage(VeltronaIcon::envelope, iconSize, accent_, devicePixelRatioF());
        const QRectF target(frame.center().x() - fallbackIconSize / 2.0,
                            frame.center().y() - fallbackIconSize / 2.0, fallbackIconSize, fallbackIconSize);
        // The whole pixmap is drawn into the target, so its size in device pixels does not matter.
        painter.drawPixmap(target, icon, QRectF(icon.rect()));
        return;
    }
    const double scale = std::min(width / stageWidth, height / stageHeight);
    // A widget no taller than its headroom leaves no stage, and returning here also keeps the
    // division by scale below from meeting zero.
    if (!(scale > 0))
        return;
    const LetterFlight::Frame frame = currentFrame();
    if (!(frame.opacity > 0))
        return;
    const QColor primary = VeltronaColors::primaryLabel();
    auto drawStage = [&](QPainter& stage) {
        stage.translate(width * 0.5, height * 0.5 + headroom_);
        stage.scale(scale, scale);
        // The headroom is converted from pixels to stage units because the painter is already
        // scaled: 40 pixels at a scale of 2/9 are 180 units. Later tracks cover earlier ones.
        for (const LetterTrack& track : tracks_)
            track.draw(stage, frame.frame, headroom_ / scale, primary);
    };
    if (frame.opacity >= 1) {
        drawStage(painter);
        return;
    }
    // While fading in, the picture fades as a whole: tracks must not show through each other.
    const qreal dpr = devicePixelRatioF();
    QImage canvas((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::transparent);
    {
        QPainter stage(&canvas);
        stage.setRenderHints(painter.renderHints());
        drawStage(stage);
    }
    // The tracks' own opacities are already in the canvas; this one applies to the finished
    // picture.
    painter.setOpacity(frame.opacity);
    painter.drawImage(QPointF(0, 0), canvas);
}

}  // namespace veltrona
