/*
 * Tests the Console log pane and the process-wide log sink. It checks the pane's fixed look, how a
 * line's HTML is built and rendered, that outside_text shows text literally, the separator's rule,
 * and the scrolling and cursor after appends. It also checks how log_message, log_ok and log_error
 * reach the console set by set_log_console from the GUI thread, from a worker thread, or not at
 * all.
 */
#include "app/console.h"

#include <QApplication>
#include <QFontInfo>
#include <QScrollBar>
#include <QTextBlock>
#include <QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/gui_wait.h"
#include "tests/support/log_lines.h"

namespace {

// Runs several passes of the event loop, so calls posted to the GUI thread, and any they post in
// turn, are delivered before a check.
void process_posted() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(Console, HasTheLookOfTheLogPane) {
    Console c;
    EXPECT_EQ(c.minimumWidth(), 400);
    EXPECT_TRUE(c.isReadOnly());
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QBrush base = c.palette().brush(group, QPalette::Base);
        EXPECT_EQ(base.color(), QColor(0, 0, 0, 255));
        EXPECT_EQ(base.style(), Qt::SolidPattern);
    }
    EXPECT_EQ(c.font().family(), "Courier");
    EXPECT_EQ(c.font().pointSize(), 9);
    EXPECT_FALSE(c.font().bold());
}

// The text sits between the opening and the closing unchanged; format_line does no escaping.
TEST(Console, FormsTheLineFromTheKindsOpeningTheTextAndTheClosing) {
    EXPECT_EQ(Console::format_line("<span style=\"color:#00ff00;\">", "a<b>c"),
              "<span style=\"color:#00ff00;\">a<b>c</span></p>");
}

TEST(Console, EachKindAppendsOneLineInItsColour) {
    Console c;
    c.append_msg("white line");
    c.append_ok("green line");
    c.append_err("red line");
    const std::vector<LogLine> want = {{"white line", kWhite}, {"green line", kGreen}, {"red line", kRed}};
    EXPECT_EQ(log_lines(&c), want);
}

// Plain append texts are taken as rich text, so markup and entities take effect and a newline
// folds into whitespace.
TEST(Console, TextsAreRenderedNotEscaped) {
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"a\nb", "a b"},         // a line break shows as a blank
        {"x &amp; y", "x & y"},  // entities take effect
        {"<b>bold</b> plain", "bold plain"},
    };
    for (const Case& k : cases) {
        Console c;
        c.append_msg(QString::fromUtf8(k.text));
        ASSERT_EQ(log_lines(&c).size(), 1u) << k.text;
        EXPECT_EQ(log_lines(&c)[0].text, k.shown) << k.text;
    }
}

// Each text would break a plain line: markup, entities, percent placeholders, a separator, and one
// that closes the span to open a green one.
TEST(Console, OutsideTextShowsAsWrittenInEachKindOfLine) {
    const char* const texts[] = {
        "<b>bold</b> & <i>",
        "x &amp; y &lt;",
        "%1 %2 100%",
        "<hr><br>",
        "</span></p><span style=\"color:#00ff00;\">green",
        "a \"quoted\" 'text' > b",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Console c;
        set_log_console(&c);
        c.append_msg(outside_text(QString::fromUtf8(text)));
        c.append_ok(outside_text(QString::fromUtf8(text)));
        c.append_err(outside_text(QString::fromUtf8(text)));
        // log_error goes through the sink; called in the GUI thread, it lands at once as the
        // fourth, red line.
        log_error(outside_text(QString::fromUtf8(text)));
        // Detached before c goes out of scope, so the sink never points at a destroyed console.
        set_log_console(nullptr);
        const QString t = QString::fromUtf8(text);
        const std::vector<LogLine> want = {{t, kWhite}, {t, kGreen}, {t, kRed}, {t, kRed}};
        EXPECT_EQ(log_lines(&c), want);
    }
}

// The append of "<hr><br>" must yield a block with a trailing ruler, and only blank text after the
// first line.
TEST(Console, SeparatorDrawsARuleAndAnEmptyLine) {
    Console c;
    c.append_ok("before");
    c.append_msg("<hr><br>");
    bool rule = false;
    for (QTextBlock b = c.document()->begin(); b.isValid(); b = b.next()) {
        if (b.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) rule = true;
    }
    EXPECT_TRUE(rule);
    const auto lines = log_lines(&c);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "before");
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].text.trimmed().isEmpty());
}

TEST(Console, EmptyTextGivesAnEmptyLine) {
    Console c;
    c.append_ok("one");
    c.append_msg("");
    c.append_ok("two");
    const auto lines = log_lines(&c);
    ASSERT_EQ(lines.size(), 3u);
    // An empty text still opens its own block, and the next line keeps its own colour.
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[2], (LogLine{"two", kGreen}));
}

TEST(Console, AppendingBringsTheViewBackToTheNewestLine) {
    Console c;
    c.resize(420, 120);
    c.show();
    for (int i = 0; i < 100; ++i) c.append_msg(QString("line %1").arg(i));
    QScrollBar* bar = c.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Scrolled to the top first, so a passing check shows that the append itself moved the view.
    bar->setValue(0);
    c.append_err("newest");
    QCoreApplication::processEvents();
    EXPECT_GT(bar->value(), 0);
    const QRect newest = c.cursorRect();
    EXPECT_TRUE(c.viewport()->rect().contains(newest)) << "the newest line is in view";
    EXPECT_FALSE(c.textCursor().hasSelection());
    EXPECT_TRUE(c.textCursor().atEnd());
}

bool draws_rule(const QTextBlock& b) {
    return b.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
}

TEST(Console, AClickOnTheSeparatorDoesNotLendItsRuleToTheNextLine) {
    Console c;
    c.resize(420, 200);
    c.show();
    c.append_ok("one");
    c.append_msg("<hr><br>");
    c.append_err("two");
    QTextBlock rule;
    for (QTextBlock b = c.document()->begin(); b.isValid(); b = b.next())
        if (draws_rule(b)) rule = b;
    ASSERT_TRUE(rule.isValid());
    // The user clicks on the rule's paragraph.
    const QRect where = c.cursorRect(QTextCursor(rule));
    // With the cursor on the rule's paragraph, an append could inherit that block's format.
    QTest::mouseClick(c.viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
    ASSERT_EQ(c.textCursor().block(), rule) << "the click put the cursor on the rule";
    c.append_ok("three");
    const QTextBlock last = c.document()->lastBlock();
    EXPECT_EQ(last.text(), "three");
    // The new block must not carry the rule format, even though the cursor sat in the rule's
    // block.
    EXPECT_FALSE(draws_rule(last));
    int rules = 0;
    for (QTextBlock b = c.document()->begin(); b.isValid(); b = b.next()) rules += draws_rule(b);
    EXPECT_EQ(rules, 1);
    EXPECT_TRUE(c.textCursor().atEnd());
}

class Sink : public ::testing::Test {
protected:
    // The sink is process-wide; resetting it here keeps a failed test from leaving the next test a
    // pointer to its destroyed console.
    void TearDown() override { set_log_console(nullptr); }
};

TEST_F(Sink, DropsTextsWithoutAConsole) {
    set_log_console(nullptr);
    log_message("nowhere");
    log_ok("nowhere");
    log_error("nowhere");
    Console c;  // a console that exists but is not the sink sees nothing
    // Events are processed so that anything queued would have shown by now.
    process_posted();
    EXPECT_TRUE(log_lines(&c).empty());
}

TEST_F(Sink, InTheGuiThreadTheLineIsThereWhenTheCallReturns) {
    Console c;
    set_log_console(&c);
    log_message("m");
    log_ok("o");
    log_error("e");
    const std::vector<LogLine> want = {{"m", kWhite}, {"o", kGreen}, {"e", kRed}};
    EXPECT_EQ(log_lines(&c), want);
}

TEST_F(Sink, FromAnotherThreadLinesArriveQueuedAndInOrder) {
    Console c;
    set_log_console(&c);
    std::unique_ptr<QThread> worker(QThread::create([] {
        for (int i = 0; i < 50; ++i) {
            log_message(QString("m%1").arg(i));
            log_ok(QString("o%1").arg(i));
            log_error(QString("e%1").arg(i));
        }
    }));
    worker->start();
    wait_finished(*worker, "the logging thread");
    EXPECT_TRUE(log_lines(&c).empty()) << "delivered only through the GUI thread's queue";
    process_posted();
    const auto lines = log_lines(&c);
    // Fifty rounds of three calls give 150 lines, interleaved in call order.
    ASSERT_EQ(lines.size(), 150u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(lines[3 * i], (LogLine{QString("m%1").arg(i), kWhite}));
        EXPECT_EQ(lines[3 * i + 1], (LogLine{QString("o%1").arg(i), kGreen}));
        EXPECT_EQ(lines[3 * i + 2], (LogLine{QString("e%1").arg(i), kRed}));
    }
}

TEST_F(Sink, CallsQueuedForAConsoleDestroyedMeanwhileAreDropped) {
    auto c = std::make_unique<Console>();
    set_log_console(c.get());
    std::unique_ptr<QThread> worker(QThread::create([] { log_message("late"); }));
    worker->start();
    wait_finished(*worker, "the logging thread");
    // Destroyed while the late call is still queued for it.
    c.reset();
    EXPECT_EQ(log_console(), nullptr) << "a destroyed console detaches itself";
    process_posted();  // must not touch the destroyed console
    // With no console set any more, this text is dropped.
    log_error("after");
    Console other;
    process_posted();
    // A fresh console, never set as the sink, must see neither the queued line nor the later one.
    EXPECT_TRUE(log_lines(&other).empty());
}

}  // namespace
