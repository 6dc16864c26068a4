#pragma once

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace veltrona {

// One drawn object of the welcome illustration: keyframed poses and the shapes it is made of.
struct LetterTrack {
    struct Pose {
        double frame = 0;  // in 1/60 s from the start of the flight
        double x = 0;
        double y = 0;
        double angle = 0;  // degrees, clockwise on screen
        double sx = 1;
        double sy = 1;
        double opacity = 1;
        QString ease;      // "in", "out", "smooth"; anything else is linear
    };

    struct Fold {
        QPainterPath path;
        std::optional<QColor> fill;  // gradient start; no fill when absent
        std::optional<QColor> end;   // gradient end
        double radius = 0;
        std::optional<QColor> stroke;  // absent: the appearance's primary text colour
        double width = 0;
    };

    QString id;
    QList<Pose> keys;
    QList<Fold> shapes;

    // The pose at `frame` between the surrounding keys (first pose before the first key, last pose
    // after the last one). No value without keys.
    std::optional<Pose> poseAt(double frame) const;
    // How far a track named "front" is lifted towards the top of the screen at the pose's y, as a
    // share of the headroom.
    double liftAt(const Pose& pose) const;
    // Draws the track at `frame`; `headroom` is in stage units.
    void draw(QPainter& painter, double frame, double headroom, const QColor& primary) const;
};

// The motion file: a JSON array of tracks. Any fault rejects the whole file (no value).
std::optional<QList<LetterTrack>> decodeLetterTracks(const QByteArray& json);
// A colour string: the first character skipped, the rest a hexadecimal number of at most 32 bits.
std::optional<QColor> motionColour(const QString& text);
// The path notation of the motion file: operands then an operator, as in PDF path construction
// ("x y m", "x y l", "cx cy x y q", "c1x c1y c2x c2y x y c", "x y w h re", "h"). No value when the
// text does not parse.
std::optional<QPainterPath> parseMotionPath(const QString& text);

// The flight timing of a list of tracks.
struct LetterFlight {
    double flightDuration = 0;  // seconds: the largest last-key frame / 60
    double fadeStart = 1;       // flightDuration + 1

    static LetterFlight of(const QList<LetterTrack>& tracks);
    // The frame to draw and the picture's opacity `elapsed` seconds after the flight started
    // (no value: not flying).
    struct Frame {
        double frame = 0;
        double opacity = 1;
    };
    Frame frameAt(std::optional<double> elapsed) const;
};

// The animated illustration of the welcome screen: letters fly into an envelope each time the
// window becomes active, then the picture settles on its opening pose. Without motion data it is
// the envelope icon in the accent colour. It only ticks while a flight runs and it is visible.
class WelcomeLetters : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::nanoseconds()>;

    explicit WelcomeLetters(QWidget* parent = nullptr);

    void setAccent(const QColor& accent);
    QColor accent() const { return accent_; }

    // The tracks to draw (by default the packaged motion file, decoded once per process).
    void setTracks(QList<LetterTrack> tracks);
    const QList<LetterTrack>& tracks() const { return tracks_; }
    bool showsFallback() const { return tracks_.isEmpty(); }
    // A monotonic clock; tests inject their own.
    void setClock(Clock clock);
    // The distance from the top of this widget's screen (the welcome screen) down to its top, in
    // pixels: the front track may climb into it. The host sets it; 0 by default.
    void setHeadroom(double pixels);

    // Whether a flight is running (started and not yet ended).
    bool flying() const { return start_.has_value(); }
    // The current frame and opacity as drawn now.
    LetterFlight::Frame currentFrame() const;
    // Called by the timer: ends the flight once its time has passed.
    void tick();
    bool timerActive() const;

    QSize sizeHint() const override;

    // The packaged motion data, decoded on first use.
    static const QList<LetterTrack>& packagedTracks();

Q_SIGNALS:
    void flightStarted();
    void flightEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateRunning();
    void startFlight();
    void stopFlight();
    std::optional<double> elapsedSeconds() const;
    std::chrono::nanoseconds now() const;

    QColor accent_;
    QList<LetterTrack> tracks_;
    LetterFlight flight_;
    Clock clock_;
    double headroom_ = 0;
    std::optional<std::chrono::nanoseconds> start_;
    bool active_ = false;  // the last (window active and motion allowed) seen
    QTimer* timer_ = nullptr;
};

}  // namespace veltrona
