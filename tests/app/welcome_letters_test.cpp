/*
 * Checks a letter animation from its JSON text to its pixels. The helpers build valid JSON and let
 * a case alter one part, so a rejected file points at that one change. Decoded tracks are then
 * sampled by frame for pose and lift, and a flight turns elapsed seconds into a frame and an
 * opacity at 60 frames a second. The widget tests join these in a real window: activation starts a
 * flight, and time passes only when a test moves its manual clock, so expected frames are exact.
 */
#include "look/VeltronaAppearance.h"
#include "welcome/WelcomeLetters.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace veltrona;
using namespace std::chrono_literals;

namespace {

// The ease belongs to the key that a movement arrives at, so on a track's first key it has no
// segment to shape.
QJsonObject pose(double frame, double x, double y, const char* ease = "linear")
{
    return QJsonObject{{"frame", frame}, {"x", x},     {"y", y},           {"angle", 0},
                       {"sx", 1},        {"sy", 1},    {"opacity", 1},     {"ease", QString::fromLatin1(ease)}};
}

// Fill and end are both colours here, which is the case that also needs a radius. Every field is
// therefore required in this baseline, and a case can remove one to see its rule.
QJsonObject fold()
{
    return QJsonObject{{"path", "0 0 m 10 0 l 10 10 l h"}, {"fill", "#ff0000"}, {"end", "#0000ff"},
                       {"radius", 5},                     {"stroke", "#00ff00"}, {"width", 2}};
}

QJsonObject track(const char* id = "letter")
{
    return QJsonObject{{"id", QString::fromLatin1(id)},
                       {"keys", QJsonArray{pose(0, 0, 0), pose(60, 100, 0)}},
                       {"shapes", QJsonArray{fold()}}};
}

QByteArray file(const QJsonArray& tracks)
{
    return QJsonDocument(tracks).toJson(QJsonDocument::Compact);
}

// The changed fold goes into the second track, behind a valid one. A decoder that kept the good
// track and dropped the bad one would return a value and fail the rejection cases.
QByteArray withFold(const std::function<void(QJsonObject&)>& change)
{
    QJsonObject shape = fold();
    change(shape);
    QJsonObject t = track();
    t["shapes"] = QJsonArray{shape};
    return file(QJsonArray{track("first"), t});
}

// The altered key comes second, after a valid one at frame 0, so the decoder has to check keys
// beyond the first.
QByteArray withPose(const std::function<void(QJsonObject&)>& change)
{
    QJsonObject key = pose(10, 0, 0);
    change(key);
    QJsonObject t = track();
    t["keys"] = QJsonArray{pose(0, 0, 0), key};
    return file(QJsonArray{t});
}

QByteArray withTrack(const std::function<void(QJsonObject&)>& change)
{
    QJsonObject t = track();
    change(t);
    return file(QJsonArray{track("first"), t});
}

// A clock the test moves by hand.
struct ManualClock {
    std::chrono::nanoseconds now{1s};
    WelcomeLetters::Clock function()
    {
        // The function keeps a pointer to this clock and reads it at each call. The clock must
        // therefore stay in place and outlive whatever holds the function.
        return [this] { return now; };
    }
};

// The last key sets the flight's length: 180 gives 180 / 60 = 3 seconds. The track moves x from 0
// to 50 on the way.
QList<LetterTrack> tracksEndingAt(double lastFrame)
{
    LetterTrack t;
    t.id = QStringLiteral("letter");
    // Pose values are listed in the order frame, x, y, angle, sx, sy, opacity, ease. An empty ease
    // moves linearly.
    t.keys = {LetterTrack::Pose{0, 0, 0, 0, 1, 1, 1, {}}, LetterTrack::Pose{lastFrame, 50, 0, 0, 1, 1, 1, {}}};
    // The parsed path is dereferenced unchecked, so the literal must stay valid notation; a text
    // the parser refuses yields no value to dereference.
    t.shapes = {LetterTrack::Fold{*parseMotionPath(QStringLiteral("-50 -50 100 100 re")), QColor(Qt::red),
                                  QColor(Qt::red), 50, QColor(Qt::black), 0}};
    return {t};
}

// Holds the override for one scope. The destructor also runs when a failed ASSERT returns early,
// so the setting does not leak into the next test.
class ReduceMotion {
public:
    explicit ReduceMotion(bool on) { setReduceMotionOverride(on); }
    ~ReduceMotion() { setReduceMotionOverride(std::nullopt); }
};

}  // namespace

// One bad field rejects everything, while an empty list is a valid file with no tracks. A fold
// needs an end only if its fill is a colour, and a radius only if both are colours. Stroke and
// ease must be present, but their text may be unknown; numbers given as text are refused.
TEST(WelcomeMotionFile, DecodesOrRejectsTheWholeFile)
{
    struct Case {
        const char* name;
        QByteArray json;
        bool accepted;
    } cases[] = {
        {"valid file", file(QJsonArray{track("first"), track("front")}), true},
        {"empty list", "[]", true},
        {"not JSON", "[{", false},
        {"top level object", "{}", false},
        {"bad path text", withFold([](QJsonObject& f) { f["path"] = "0 0 m 10 zz"; }), false},
        {"path with missing operand", withFold([](QJsonObject& f) { f["path"] = "0 m"; }), false},
        {"path with left-over numbers", withFold([](QJsonObject& f) { f["path"] = "0 0 m 5"; }), false},
        {"empty path", withFold([](QJsonObject& f) { f["path"] = ""; }), true},
        {"fill that is no colour needs no end", withFold([](QJsonObject& f) {
             f["fill"] = "none";
             f.remove("end");
             f.remove("radius");
         }), true},
        {"colour fill without end", withFold([](QJsonObject& f) { f.remove("end"); }), false},
        {"colour fill, end no colour, no radius", withFold([](QJsonObject& f) {
             f["end"] = "none";
             f.remove("radius");
         }), true},
        {"both colours without radius", withFold([](QJsonObject& f) { f.remove("radius"); }), false},
        {"missing stroke", withFold([](QJsonObject& f) { f.remove("stroke"); }), false},
        {"stroke no colour", withFold([](QJsonObject& f) { f["stroke"] = "primary"; }), true},
        {"width as text", withFold([](QJsonObject& f) { f["width"] = "2"; }), false},
        {"missing width", withFold([](QJsonObject& f) { f.remove("width"); }), false},
        {"fill as number", withFold([](QJsonObject& f) { f["fill"] = 3; }), false},
        {"missing ease", withPose([](QJsonObject& k) { k.remove("ease"); }), false},
        {"frame as text", withPose([](QJsonObject& k) { k["frame"] = "10"; }), false},
        {"missing opacity", withPose([](QJsonObject& k) { k.remove("opacity"); }), false},
        {"unknown ease is fine", withPose([](QJsonObject& k) { k["ease"] = "bounce"; }), true},
        {"unknown keys ignored", withPose([](QJsonObject& k) { k["z"] = 4; }), true},
        {"missing id", withTrack([](QJsonObject& t) { t.remove("id"); }), false},
        {"missing keys", withTrack([](QJsonObject& t) { t.remove("keys"); }), false},
        {"shapes not a list", withTrack([](QJsonObject& t) { t["shapes"] = QJsonObject(); }), false},
        {"no keys is fine", withTrack([](QJsonObject& t) { t["keys"] = QJsonArray(); }), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeLetterTracks(c.json).has_value(), c.accepted) << c.name;
    }
}

TEST(WelcomeMotionFile, ReadsFoldsAsWritten)
{
    // After its first character "x" has no hex digits left, so it is a stroke without a colour
    // rather than an error.
    const auto tracks = decodeLetterTracks(withFold([](QJsonObject& f) { f["stroke"] = "x"; }));
    ASSERT_TRUE(tracks.has_value());
    ASSERT_EQ(tracks->size(), 2);
    // Index 1 is the track that withFold changed; index 0 is the untouched one in front of it.
    const LetterTrack::Fold& shape = tracks->at(1).shapes.at(0);
    EXPECT_EQ(shape.fill, QColor(255, 0, 0));
    EXPECT_EQ(shape.end, QColor(0, 0, 255));
    EXPECT_EQ(shape.radius, 5);
    EXPECT_FALSE(shape.stroke.has_value());  // drawn in the primary text colour
    EXPECT_EQ(shape.width, 2);
    EXPECT_EQ(shape.path.boundingRect(), QRectF(0, 0, 10, 10));
}

// The digits are read as one hexadecimal number and split into bytes: "#fff" is 0x000fff, hence
// red 0x00, green 0x0f, blue 0xff. Text with no digits, a sign or a non-hex character gives no
// colour.
TEST(WelcomeMotionFile, ColoursSkipTheFirstCharacterAndNeedHexUpTo32Bits)
{
    struct Case {
        const char* text;
        std::optional<QColor> colour;
    } cases[] = {
        {"#1f6959", QColor(0x1f, 0x69, 0x59)},
        {"x1F6959", QColor(0x1f, 0x69, 0x59)},   // any first character is skipped
        {"#fff", QColor(0x00, 0x0f, 0xff)},      // a number, not CSS shorthand
        {"#ff00ff00", QColor(0x00, 0xff, 0x00)}, // 32 bits: the top byte is ignored
        {"#1ff00ff00", std::nullopt},            // more than 32 bits
        {"#", std::nullopt},
        {"", std::nullopt},
        {"#12345g", std::nullopt},
        {"none", std::nullopt},
        {"#-12", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto colour = motionColour(QString::fromLatin1(c.text));
        EXPECT_EQ(colour.has_value(), c.colour.has_value()) << c.text;
        if (colour && c.colour) {
            // The comparison includes alpha, so the decoded colour must be opaque even where the
            // text carried a zero or other top byte.
            EXPECT_EQ(colour->rgba(), c.colour->rgba()) << c.text;
        }
    }
}

// Operands come before their operator, and operators are lower case. The bounds are those of the
// curve, not of its control points: the cubic with controls at y = 10 peaks at 3/4 of 10 = 7.5,
// the quadratic at half of 10 = 5. Numbers left after the last operator reject the text.
TEST(WelcomeMotionFile, PathNotationBuildsTheOutline)
{
    struct Case {
        const char* text;
        std::optional<QRectF> bounds;
    } cases[] = {
        {"0 0 m 10 0 l 10 20 l h", QRectF(0, 0, 10, 20)},
        {"1 2 3 4 re", QRectF(1, 2, 3, 4)},
        {"0 0 m 0 10 10 10 10 0 c", QRectF(0, 0, 10, 7.5)},
        {"0 0 m 5 10 10 0 q", QRectF(0, 0, 10, 5)},
        {"  0   0 m\n 4 4 l ", QRectF(0, 0, 4, 4)},
        {"10 0 l", std::nullopt},   // a line needs a current point
        {"0 0 M 1 1 L", std::nullopt},
        {"0 0 m h 1", std::nullopt},
        {"nan 0 m", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto path = parseMotionPath(QString::fromLatin1(c.text));
        EXPECT_EQ(path.has_value(), c.bounds.has_value()) << c.text;
        if (path && c.bounds) {
            EXPECT_EQ(path->boundingRect(), *c.bounds) << c.text;
        }
    }
}

// The limits of 2 and 5 seconds put the latest closing key between frames 120 and 300. The "front"
// id must be there because the lift into the headroom depends on that exact name.
TEST(WelcomeMotionFile, ThePackagedFileDecodesAndFlies)
{
    const QList<LetterTrack>& tracks = WelcomeLetters::packagedTracks();
    ASSERT_FALSE(tracks.isEmpty());
    const LetterFlight flight = LetterFlight::of(tracks);
    EXPECT_GE(flight.flightDuration, 2.0);
    EXPECT_LE(flight.flightDuration, 5.0);
    bool front = false;
    for (const LetterTrack& t : tracks)
        front = front || t.id == QLatin1String("front");
    EXPECT_TRUE(front);
}

// Halfway between the keys, "in" has covered 0.5 squared = 0.25 of the way and "out" 1 - 0.25 =
// 0.75. An unknown name such as "bounce" falls back to linear: frame 15 of 60 gives x = 25. Frames
// before the first key or after the last hold that key's pose.
TEST(LetterTrack, EasesBetweenKeys)
{
    struct Case {
        const char* ease;
        double frame;
        double x;
    } cases[] = {
        {"smooth", 30, 50}, {"in", 30, 25},  {"out", 30, 75},     {"linear", 30, 50}, {"bounce", 15, 25},
        {"smooth", 0, 0},   {"smooth", 60, 100}, {"in", -10, 0},  {"out", 90, 100},
    };
    for (const auto& c : cases) {
        LetterTrack t;
        // The tested ease sits on the second key, since the arriving key governs the segment.
        t.keys = {LetterTrack::Pose{0, 0, 0, 0, 1, 1, 1, {}},
                  LetterTrack::Pose{60, 100, 0, 0, 1, 1, 1, QString::fromLatin1(c.ease)}};
        const auto pose = t.poseAt(c.frame);
        ASSERT_TRUE(pose.has_value());
        EXPECT_DOUBLE_EQ(pose->x, c.x) << c.ease << " at " << c.frame;
    }
}

TEST(LetterTrack, HoldsTheLastPoseAndSkipsTracksWithoutKeys)
{
    LetterTrack t;
    t.keys = {LetterTrack::Pose{0, 0, 0, 0, 1, 1, 1, {}}, LetterTrack::Pose{30, 10, 20, 45, 2, 3, 0.5, {}},
              LetterTrack::Pose{60, 40, 20, 90, 1, 1, 1, QStringLiteral("in")}};
    const auto held = t.poseAt(500);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->x, 40);
    EXPECT_EQ(held->angle, 90);
    // Frame 15 is halfway from key 0 to key 30, so sx goes from 1 to 1.5 and opacity from 1 to
    // 0.75.
    const auto middle = t.poseAt(15);
    ASSERT_TRUE(middle);
    EXPECT_DOUBLE_EQ(middle->sx, 1.5);
    EXPECT_DOUBLE_EQ(middle->opacity, 0.75);
    EXPECT_FALSE(LetterTrack{}.poseAt(0).has_value());
}

// The lift is a share of the headroom, -y / 400 for a pose above zero: y = -200 gives 0.5, or 30
// of 60 units. It is not capped at 1, as y = -800 gives 2. At or below the zero line it is 0, and
// the id match is case-sensitive.
TEST(LetterTrack, OnlyTheFrontTrackRisesIntoTheHeadroom)
{
    struct Case {
        const char* id;
        double y;
        double liftUnits;  // with 60 units of headroom
    } cases[] = {
        {"front", -200, 30}, {"front", -400, 60}, {"front", -800, 120}, {"front", 0, 0}, {"front", 50, 0},
        {"back", -200, 0},   {"Front", -200, 0},
    };
    for (const auto& c : cases) {
        LetterTrack t;
        t.id = QString::fromLatin1(c.id);
        LetterTrack::Pose pose;
        pose.y = c.y;
        EXPECT_DOUBLE_EQ(60 * t.liftAt(pose), c.liftUnits) << c.id << " at " << c.y;
    }
}

TEST(LetterTrack, DrawsTheFrontTrackHigherByItsLift)
{
    // A 10-unit square at y = -200 with a headroom of 60: drawn 30 units higher than its y.
    LetterTrack t;
    t.id = QStringLiteral("front");
    t.keys = {LetterTrack::Pose{0, 50, -200, 0, 1, 1, 1, {}}};
    t.shapes = {LetterTrack::Fold{*parseMotionPath(QStringLiteral("-5 -5 10 10 re")), QColor(Qt::black),
                                  QColor(Qt::black), 5, std::nullopt, 0}};
    QImage image(100, 300, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so without this the empty-pixel check below could read
    // leftovers.
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter painter(&image);
        // The track's y is negative, so the origin moves down to row 280 to bring the square
        // inside the image.
        painter.translate(0, 280);
        t.draw(painter, 0, 60, Qt::black);
    }
    // y = -200 - 30 = -230, so the square spans 45..55 and 45..55 in image rows 280-235 .. 280-225.
    EXPECT_GT(qAlpha(image.pixel(50, 50)), 200);
    // Row 80 is 280 - 200, where the square would be centred without its lift.
    EXPECT_EQ(qAlpha(image.pixel(50, 80)), 0);
}

// With a 3-second flight, frames advance until 3, nothing shows until 4, then the opening pose
// fades in until 5: 4.5 gives opacity 0.5. A missing, negative or NaN time shows the opening pose
// in full.
TEST(LetterFlight, TimesTheFlightTheGapAndTheFade)
{
    const LetterFlight flight = LetterFlight::of(tracksEndingAt(180));
    EXPECT_DOUBLE_EQ(flight.flightDuration, 3);
    EXPECT_DOUBLE_EQ(flight.fadeStart, 4);
    struct Case {
        std::optional<double> elapsed;
        double frame;
        double opacity;
    } cases[] = {
        {std::nullopt, 0, 1}, {0, 0, 1},     {-2, 0, 1},  {1.5, 90, 1}, {2.999, 179.94, 1},
        {3, 0, 0},            {3.9, 0, 0},   {4, 0, 0},   {4.5, 0, 0.5}, {5, 0, 1},  {9, 0, 1},
        {std::nan(""), 0, 1},
    };
    for (const auto& c : cases) {
        const LetterFlight::Frame frame = flight.frameAt(c.elapsed);
        const std::string name = c.elapsed ? std::to_string(*c.elapsed) : "none";
        EXPECT_NEAR(frame.frame, c.frame, 1e-9) << name;
        EXPECT_NEAR(frame.opacity, c.opacity, 1e-9) << name;
    }
}

TEST(LetterFlight, UsesEachTracksLastKeyAndIgnoresTracksWithoutKeys)
{
    QList<LetterTrack> tracks = tracksEndingAt(120);
    LetterTrack unordered;
    // The last key in list order counts, not the highest frame. This track contributes 90 rather
    // than 300, so the other track's 120 decides and the flight lasts 2 seconds.
    unordered.keys = {LetterTrack::Pose{300, 0, 0, 0, 1, 1, 1, {}}, LetterTrack::Pose{90, 0, 0, 0, 1, 1, 1, {}}};
    tracks.append(unordered);
    tracks.append(LetterTrack{});
    EXPECT_DOUBLE_EQ(LetterFlight::of(tracks).flightDuration, 2);
    EXPECT_DOUBLE_EQ(LetterFlight::of({}).flightDuration, 0);
    // With no keys the flight lasts 0 seconds, and the one-second gap alone puts the fade at 1.
    EXPECT_DOUBLE_EQ(LetterFlight::of({LetterTrack{}}).fadeStart, 1);
}

class WelcomeLettersWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.resize(300, 200);
        // The window is the parent and deletes this widget, so the fixture keeps only a plain
        // pointer.
        letters_ = new WelcomeLetters(&window_);
        letters_->setGeometry(20, 20, 256, 120);
        letters_->setClock(clock_.function());
    }

    // Test programs share one X display and may take the focus from each other at any time, so
    // the window is made Qt's active window directly, and the checks that follow run without
    // handing control back to the event loop.
    bool activate()
    {
        window_.show();
        // The wait runs the event loop, so a flight may already start here. The manual clock
        // stands still meanwhile, so that flight is still at frame 0 afterwards.
        if (!QTest::qWaitForWindowExposed(&window_, 5000))
            return false;
        QApplication::setActiveWindow(&window_);
        return window_.isActiveWindow();
    }

    // Declared before the window so that it is destroyed after it: the widget's clock function
    // points into this member.
    ManualClock clock_;
    QWidget window_;
    WelcomeLetters* letters_ = nullptr;
};

TEST_F(WelcomeLettersWidget, FliesOnceWhenTheWindowBecomesActiveThenRests)
{
    letters_->setTracks(tracksEndingAt(180));
    QSignalSpy ended(letters_, &WelcomeLetters::flightEnded);
    ASSERT_TRUE(activate());
    ASSERT_TRUE(letters_->flying());
    EXPECT_TRUE(letters_->timerActive());

    clock_.now += 1500ms;
    // The frame follows the clock without a tick: 1.5 s x 60 = 90. The ticks below are what let
    // the widget notice that the flight is over.
    EXPECT_DOUBLE_EQ(letters_->currentFrame().frame, 90);
    clock_.now += 3000ms;  // 4.5 s: fading back in
    letters_->tick();
    EXPECT_TRUE(letters_->flying());
    EXPECT_NEAR(letters_->currentFrame().opacity, 0.5, 1e-9);
    clock_.now += 500ms;  // 5 s = flight + 2: the flight ends on the opening pose
    letters_->tick();
    EXPECT_FALSE(letters_->flying());
    EXPECT_FALSE(letters_->timerActive());
    EXPECT_EQ(ended.count(), 1);
    EXPECT_DOUBLE_EQ(letters_->currentFrame().frame, 0);
    EXPECT_DOUBLE_EQ(letters_->currentFrame().opacity, 1);
}

TEST_F(WelcomeLettersWidget, AnInactiveWindowShowsTheOpeningPoseUntilActivated)
{
    letters_->setTracks(tracksEndingAt(180));
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_, 5000));
    // The window manager may have activated the window on show, so the inactive state is forced
    // rather than assumed.
    QApplication::setActiveWindow(nullptr);
    ASSERT_FALSE(window_.isActiveWindow());
    EXPECT_FALSE(letters_->flying());
    EXPECT_FALSE(letters_->timerActive());
    clock_.now += 1s;
    EXPECT_DOUBLE_EQ(letters_->currentFrame().frame, 0);
    EXPECT_DOUBLE_EQ(letters_->currentFrame().opacity, 1);
    // The spy is created only now, so a start during the wait for exposure is not counted.
    QSignalSpy started(letters_, &WelcomeLetters::flightStarted);
    QApplication::setActiveWindow(&window_);
    EXPECT_TRUE(letters_->flying());
    EXPECT_EQ(started.count(), 1);
}

TEST_F(WelcomeLettersWidget, HidingStopsTheFlightAndTheTimer)
{
    letters_->setTracks(tracksEndingAt(180));
    ASSERT_TRUE(activate());
    ASSERT_TRUE(letters_->flying());
    // One second in, the flight is at frame 60, so the frame 0 expected after hiding shows a real
    // reset.
    clock_.now += 1s;
    letters_->hide();
    EXPECT_FALSE(letters_->flying());
    EXPECT_FALSE(letters_->timerActive());
    EXPECT_DOUBLE_EQ(letters_->currentFrame().frame, 0);
    letters_->show();
    EXPECT_TRUE(letters_->flying());  // shown again in an active window: a new flight
}

TEST_F(WelcomeLettersWidget, ReduceMotionHoldsTheOpeningPose)
{
    letters_->setTracks(tracksEndingAt(180));
    // Set before activation, because becoming active is what would start the flight.
    ReduceMotion reduce(true);
    ASSERT_TRUE(activate());
    EXPECT_FALSE(letters_->flying());
    EXPECT_FALSE(letters_->timerActive());
    clock_.now += 1500ms;
    EXPECT_DOUBLE_EQ(letters_->currentFrame().frame, 0);
    EXPECT_DOUBLE_EQ(letters_->currentFrame().opacity, 1);
}

TEST_F(WelcomeLettersWidget, ReduceMotionSwitchedOnMidFlightJumpsToTheOpeningPose)
{
    letters_->setTracks(tracksEndingAt(180));
    ASSERT_TRUE(activate());
    clock_.now += 1500ms;
    ASSERT_DOUBLE_EQ(letters_->currentFrame().frame, 90);
    // No events are processed before the next check, so the widget must stop within this call and
    // not at its next timer tick.
    setReduceMotionOverride(true);
    EXPECT_FALSE(letters_->flying());
    EXPECT_DOUBLE_EQ(letters_->currentFrame().frame, 0);
    EXPECT_DOUBLE_EQ(letters_->currentFrame().opacity, 1);
    // The checks since the switch are EXPECTs, which carry on after a failure. An ASSERT among
    // them could return early and leave the override set for later tests.
    setReduceMotionOverride(std::nullopt);
}

TEST_F(WelcomeLettersWidget, WithoutTracksShowsTheEnvelopeInTheAccent)
{
    letters_->setTracks({});
    letters_->setAccent(QColor(200, 30, 40));
    ASSERT_TRUE(activate());
    EXPECT_TRUE(letters_->showsFallback());
    EXPECT_FALSE(letters_->flying());
    EXPECT_FALSE(letters_->timerActive());
    const QImage image = letters_->grab().toImage();
    int accentPixels = 0;
    QRect inked;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The bounds leave room around the accent (200, 30, 40) but shut out half-transparent
            // edge pixels and other colours.
            if (c.alpha() > 250 && c.red() > 150 && c.green() < 80 && c.blue() < 80) {
                ++accentPixels;
                inked |= QRect(x, y, 1, 1);
            }
        }
    }
    EXPECT_GT(accentPixels, 100);
    // The 84-point icon, centred: its ink stays inside the 84 x 84 square around the centre.
    const qreal dpr = image.devicePixelRatio();
    // The widget is 256 x 120, so its centre is (128, 60) and the square runs from (86, 18) to
    // (170, 102). The grabbed image is in device pixels, hence the scaling by its ratio.
    const QRectF square(QPointF((128 - 42) * dpr, (60 - 42) * dpr), QSizeF(84 * dpr, 84 * dpr));
    EXPECT_TRUE(square.contains(QRectF(inked))) << inked.x() << "," << inked.y() << " " << inked.width() << "x"
                                                << inked.height();
    // Staying inside the square would also hold for an icon drawn far too small, so the ink must
    // be wide as well.
    EXPECT_GT(inked.width(), 60 * dpr);
}
