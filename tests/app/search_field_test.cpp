// The search field's keys and its trailing element.
#include "sidebar/SearchField.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// The window comes first because both child widgets are built with its address; being its
// children, they are deleted with it. The second line edit gives the focus somewhere to go when it
// leaves the search field.
struct FieldFixture {
    QWidget window;
    QLineEdit* other = new QLineEdit(&window);
    SearchField* field = new SearchField(&window);
    QStringList texts;

    FieldFixture()
    {
        window.resize(300, 100);
        field->setGeometry(0, 40, 212, 36);
        QObject::connect(field, &SearchField::textChanged, [this](const QString& t) { texts << t; });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Other test programs share the display: make this window Qt's active one directly.
        QApplication::setActiveWindow(&window);
        // Starts with the focus outside the search field, the state in which an empty field shows
        // its keycap.
        other->setFocus();
    }
    // "keycap", "clear" or "nothing".
    QString trailing() const
    {
        // Checked apart from the result: the line below looks at the keycap first, so two visible
        // elements would pass for "keycap" alone.
        EXPECT_FALSE(field->keycap()->isVisible() && field->clearButton()->isVisible());
        return field->keycap()->isVisible() ? "keycap" : field->clearButton()->isVisible() ? "clear" : "nothing";
    }
};

}  // namespace

TEST(SearchField, TrailingElementFollowsTextAndFocus)
{
    FieldFixture f;
    EXPECT_EQ(f.trailing(), "keycap");
    f.field->focusField();
    EXPECT_TRUE(f.field->hasFieldFocus());
    EXPECT_EQ(f.trailing(), "nothing");
    QTest::keyClicks(f.field->lineEdit(), "Bon");
    EXPECT_EQ(f.trailing(), "clear");
    // Text outweighs focus: "Bon" keeps the clear button after the focus has left. Only once the
    // text is empty too does the keycap return.
    f.other->setFocus();
    EXPECT_EQ(f.trailing(), "clear");
    f.field->setText("");
    EXPECT_EQ(f.trailing(), "keycap");
}

TEST(SearchField, ReturnDropsTheFocusAndKeepsTheText)
{
    FieldFixture f;
    f.field->focusField();
    QTest::keyClicks(f.field->lineEdit(), "facture");
    QTest::keyClick(f.field->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(f.field->hasFieldFocus());
    EXPECT_EQ(f.field->text(), "facture");
    // The last text told is still the whole word, so Return sent no emptied or altered text to
    // listeners.
    EXPECT_EQ(f.texts.last(), "facture");
}

TEST(SearchField, EscapeEmptiesThenDropsTheFocus)
{
    FieldFixture f;
    f.field->focusField();
    QTest::keyClicks(f.field->lineEdit(), "ab");
    // Escape works in two stages. With "ab" in the field it empties the text and keeps the focus;
    // with nothing left to empty, the next press gives the focus up.
    QTest::keyClick(f.field->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(f.field->text(), "");
    EXPECT_TRUE(f.field->hasFieldFocus());
    EXPECT_EQ(f.texts.last(), "");
    QTest::keyClick(f.field->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(f.field->hasFieldFocus());
    EXPECT_EQ(f.trailing(), "keycap");
}

TEST(SearchField, ClearButtonEmptiesAndLeavesTheCaretInTheField)
{
    FieldFixture f;
    f.field->setText("rapport");
    EXPECT_FALSE(f.field->hasFieldFocus());
    QTest::mouseClick(f.field->clearButton(), Qt::LeftButton);
    EXPECT_EQ(f.field->text(), "");
    EXPECT_TRUE(f.field->hasFieldFocus());
    // The whole list is compared, so a change told twice fails as well as one not told: one entry
    // for setText, one for the button.
    EXPECT_EQ(f.texts, (QStringList{"rapport", ""}));
    EXPECT_EQ(f.trailing(), "nothing");
}

TEST(SearchField, DisabledFieldTakesNoText)
{
    FieldFixture f;
    f.field->setEnabled(false);
    // Click and key go straight to the inner line edit, which shows that disabling the outer field
    // reaches it.
    QTest::mouseClick(f.field->lineEdit(), Qt::LeftButton);
    QTest::keyClicks(f.field->lineEdit(), "x");
    EXPECT_EQ(f.field->text(), "");
    EXPECT_FALSE(f.field->hasFieldFocus());
}
