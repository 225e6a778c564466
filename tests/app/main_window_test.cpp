/*
 * Drives the MainTab window through its public widgets and slots: the state right after start, the
 * control texts and layout, the six worker thread objects, the job-closing print_error, and the
 * about dialog with its support link. Signals from workers are emitted on separate QThreads and
 * reach the window queued. The tests rely on nothing appearing in the log until the GUI thread
 * processes its events, and then on arrival in emission order. The Window fixture builds a fresh
 * window for each test. Its helpers describe the idle state: the seven action buttons and the
 * system list enabled, Cancel disabled, and the bar at 0 of 0..1.
 */
#include "app/main_tab.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>

#include "app/app_names.h"
#include "app/console.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/tab_about.h"
#include "app/threads.h"
#include "systems/unlisted/nes/nes_thread.h"
#include "tests/app/window_owner.h"
#include "tests/support/gui_wait.h"
#include "tests/support/log_lines.h"

namespace {

class Window : public ::testing::Test {
protected:
    void SetUp() override { w = std::make_unique<MainTab>(); }
    void TearDown() override { destroy_window(w); }

    // The seven action buttons, in the order their texts are checked in TextsOfTheControls.
    std::vector<QPushButton*> seven() const {
        return {w->info_button,  w->dump_button,   w->flash_button, w->read_button,
                w->write_button, w->update_button, w->about_button};
    }
    void expect_idle() const {
        for (QPushButton* b : seven()) EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
        EXPECT_TRUE(w->system_list->isEnabled());
        EXPECT_FALSE(w->cancel_button->isEnabled());
    }
    // Checks value and range together, because setProgress sets both.
    void expect_bar(int value, int min, int max) const {
        EXPECT_EQ(w->progress->value(), value);
        EXPECT_EQ(w->progress->minimum(), min);
        EXPECT_EQ(w->progress->maximum(), max);
    }

    std::unique_ptr<MainTab> w;
};

// Icons are compared by their pixels, each rendered at 64 by 64.
QImage icon_image(const QIcon& icon) { return icon.pixmap(64, 64).toImage(); }

// The build date must be a three-letter English month, a day from 1 to 31 with no leading zero,
// and a 20xx year. The application name is a fixed prefix followed by that date.
TEST(Names, ApplicationNameCarriesTheBuildDateWithAnEnglishMonth) {
    const QRegularExpression date(
        "^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([1-9]|[12][0-9]|3[01]) 20[0-9]{2}$");
    EXPECT_TRUE(date.match(build_date_text()).hasMatch()) << build_date_text().toStdString();
    EXPECT_EQ(QCoreApplication::applicationName(), "Cartulon Ruriva Client 2021 build - " + build_date_text());
    EXPECT_EQ(QCoreApplication::organizationName(), "Quenmark development");
    EXPECT_EQ(QApplication::style()->objectName(), "fusion");
}

// The "windows" style is set first, so the later "fusion" can only come from
// configure_application.
TEST(Names, FusionWinsOverAStyleTheToolkitWasGiven) {
    // A -style option takes effect when the application object is made;
    // the configuration that follows puts "fusion" back.
    QApplication::setStyle(QStringLiteral("windows"));
    ASSERT_EQ(QApplication::style()->objectName(), "windows");
    configure_application();
    EXPECT_EQ(QApplication::style()->objectName(), "fusion");
    EXPECT_EQ(QCoreApplication::applicationName(), "Cartulon Ruriva Client 2021 build - " + build_date_text());
}

TEST_F(Window, SetsNoTitleOfItsOwnSoTheApplicationNameShows) {
    EXPECT_TRUE(w->windowTitle().isEmpty());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
}

// Right after start there is one list row, SFC, already current, with a 36-pixel icon in a list at
// most 96 wide. The settings show their defaults, and 131072 is the ROM size. The log holds one
// green line. log_console returns this window's console, so the log sink writes there.
TEST_F(Window, RightAfterStart) {
    ASSERT_EQ(w->system_list->count(), 1);
    QListWidgetItem* item = w->system_list->item(0);
    EXPECT_EQ(item->text(), "SFC");
    EXPECT_TRUE(item->toolTip().isEmpty());
    EXPECT_EQ(icon_image(item->icon()), icon_image(QIcon(":/images/sfc.png")));
    EXPECT_EQ(w->system_list->currentRow(), 0);
    EXPECT_EQ(w->system_list->maximumWidth(), 96);
    EXPECT_EQ(w->system_list->iconSize(), QSize(36, 36));

    EXPECT_EQ(w->settings->combo[0]->currentText(), "SFC/SNES");
    EXPECT_EQ(w->settings->combo[1]->count(), 7);
    EXPECT_EQ(w->settings->get_rom_size(), 131072);

    const std::vector<LogLine> want = {{"Changed to SFC", kGreen}};
    EXPECT_EQ(log_lines(w->console), want);
    expect_bar(0, 0, 1);
    expect_idle();
    EXPECT_EQ(icon_image(w->windowIcon()), icon_image(QIcon(":/images/sfc.png")));
    EXPECT_EQ(w->current_row, 0);
    EXPECT_NE(w->info, nullptr);
    EXPECT_EQ(log_console(), w->console);
}

TEST_F(Window, TextsOfTheControls) {
    const QStringList texts = {"Info", "Dump", "Flash", "Read", "Write", "Update", "About"};
    const auto buttons = seven();
    for (int i = 0; i < texts.size(); ++i) EXPECT_EQ(buttons[i]->text(), texts[i]);
    EXPECT_EQ(w->cancel_button->text(), "Cancel");
    EXPECT_EQ(w->init_box->title(), "Init");
    EXPECT_EQ(w->rom_box->title(), "ROM");
    EXPECT_EQ(w->save_box->title(), "SAVE");
    EXPECT_EQ(w->misc_box->title(), "MISC");
}

QWidget* widget_at(QLayout* layout, int i) { return layout->itemAt(i)->widget(); }
QLayout* layout_at(QLayout* layout, int i) { return layout->itemAt(i)->layout(); }

// The main layout holds, in order: a row holding only the system list, the middle column
// (settings, console, then a row with the progress bar and Cancel), and the column of four group
// boxes. Each group box holds its buttons in the order given below.
TEST_F(Window, LayoutRunsListThenMiddleColumnThenButtonGroups) {
    ASSERT_EQ(w->layout(), w->main_layout);
    ASSERT_EQ(w->main_layout->count(), 3);
    QLayout* list_row = layout_at(w->main_layout, 0);
    ASSERT_NE(list_row, nullptr);
    ASSERT_EQ(list_row->count(), 1);
    EXPECT_EQ(widget_at(list_row, 0), w->system_list);
    EXPECT_EQ(layout_at(w->main_layout, 1), w->middle_column);
    EXPECT_EQ(layout_at(w->main_layout, 2), w->box_column);

    ASSERT_EQ(w->middle_column->count(), 3);
    EXPECT_EQ(layout_at(w->middle_column, 0), w->settings_row);
    EXPECT_EQ(layout_at(w->middle_column, 1), w->console_row);
    EXPECT_EQ(layout_at(w->middle_column, 2), w->progress_row);
    EXPECT_EQ(widget_at(w->settings_row, 0), w->settings);
    EXPECT_EQ(widget_at(w->console_row, 0), w->console);
    ASSERT_EQ(w->progress_row->count(), 2);
    EXPECT_EQ(widget_at(w->progress_row, 0), w->progress);
    EXPECT_EQ(widget_at(w->progress_row, 1), w->cancel_button);

    struct Group {
        QGroupBox* box;
        QVBoxLayout* layout;
        std::vector<QPushButton*> buttons;
    } groups[] = {
        {w->init_box, w->init_layout, {w->info_button}},
        {w->rom_box, w->rom_layout, {w->dump_button, w->flash_button}},
        {w->save_box, w->save_layout, {w->read_button, w->write_button}},
        {w->misc_box, w->misc_layout, {w->update_button, w->about_button}},
    };
    ASSERT_EQ(w->box_column->count(), 4);
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(widget_at(w->box_column, g), groups[g].box);
        EXPECT_EQ(groups[g].box->layout(), groups[g].layout);
        ASSERT_EQ(groups[g].layout->count(), static_cast<int>(groups[g].buttons.size()));
        for (std::size_t b = 0; b < groups[g].buttons.size(); ++b)
            EXPECT_EQ(widget_at(groups[g].layout, static_cast<int>(b)), groups[g].buttons[b]);
    }
    EXPECT_EQ(w->settings->parentWidget(), w.get());
    EXPECT_EQ(w->console->parentWidget(), w.get());
}

// Each of the fourteen images must load, measure 256 by 256, use 8-bit indexed colour, and have
// more than four palette entries.
TEST(Resources, FourteenIndexedImagesOf256Pixels) {
    for (const char* name :
         {"dump", "fc", "gb", "gba", "gg", "md", "msx", "n64", "nes", "ngp", "pce", "sfc", "sms", "wsc"}) {
        const QString path = QString(":/images/%1.png").arg(name);
        QImage image(path);
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.size(), QSize(256, 256)) << name;
        EXPECT_EQ(image.format(), QImage::Format_Indexed8) << name;
        EXPECT_GT(image.colorCount(), 4) << name << ": a drawing, not a flat colour";
    }
}

// Cancel is enabled only while busy, so the window is made busy first. One click must set the
// cancel flag of all six thread objects.
TEST_F(Window, CancelReachesEveryThreadObject) {
    w->setEnabledButtons(false);
    QTest::mouseClick(w->cancel_button, Qt::LeftButton);
    EXPECT_TRUE(w->dump_thread->cancel_flag.load());
    EXPECT_TRUE(w->read_thread->cancel_flag.load());
    EXPECT_TRUE(w->flash_thread->cancel_flag.load());
    EXPECT_TRUE(w->sram_thread->cancel_flag.load());
    EXPECT_TRUE(w->update_thread->cancel_flag.load());
    EXPECT_TRUE(w->nes_thread->cancel_flag.load());
}

// Emits every protocol signal of one thread object from a thread of its own.
template <class Thread>
void emit_protocol_from_worker(Thread* t) {
    // QThread::create runs the lambda on a new thread, so each signal crosses threads and is
    // queued for the window. wait_finished returns only after every signal has been emitted, and
    // none has yet been handled.
    std::unique_ptr<QThread> worker(QThread::create([t] {
        emit t->msg("m");
        emit t->ok("o");
        emit t->err("e");
        emit t->set_progress(2, 4);
    }));
    worker->start();
    wait_finished(*worker, "the emitting thread");
}

template <class Thread>
void emit_end_from_worker(Thread* t) {
    // error is emitted on its own, so the test can check the busy state before the job ends.
    std::unique_ptr<QThread> worker(QThread::create([t] { emit t->error(0); }));
    worker->start();
    wait_finished(*worker, "the emitting thread");
}

// The same sequence runs for each of the six thread objects. set_new_dumper(0) resets the log, and
// setEnabledButtons(false) makes the window busy. An event queued beforehand must be handled
// before the worker's signals. After they are handled, the log reads waiting, m, o and e in their
// colours, and the bar shows 2 of 4. Cancel stays enabled until error(0) adds a red ">Operation
// failure." right after those lines, resets the bar and restores the idle state.
TEST_F(Window, EachThreadObjectsSignalsReachTheWindowQueuedAfterWhatWasWaiting) {
    const std::function<void()> emitters[][2] = {
        {[&] { emit_protocol_from_worker(w->dump_thread); }, [&] { emit_end_from_worker(w->dump_thread); }},
        {[&] { emit_protocol_from_worker(w->read_thread); }, [&] { emit_end_from_worker(w->read_thread); }},
        {[&] { emit_protocol_from_worker(w->flash_thread); }, [&] { emit_end_from_worker(w->flash_thread); }},
        {[&] { emit_protocol_from_worker(w->sram_thread); }, [&] { emit_end_from_worker(w->sram_thread); }},
        {[&] { emit_protocol_from_worker(w->update_thread); }, [&] { emit_end_from_worker(w->update_thread); }},
        {[&] { emit_protocol_from_worker(w->nes_thread); }, [&] { emit_end_from_worker(w->nes_thread); }},
    };
    for (std::size_t i = 0; i < std::size(emitters); ++i) {
        w->set_new_dumper(0);
        w->setEnabledButtons(false);
        // An event already waiting in the GUI thread is handled first.
        QMetaObject::invokeMethod(
            w.get(), [this] { w->msg("waiting"); }, Qt::QueuedConnection);
        emitters[i][0]();
        // Only the "Changed to SFC" line is present, because the queued calls have not run yet.
        EXPECT_EQ(log_lines(w->console).size(), 1u) << i << ": nothing before the GUI thread runs its queue";
        for (int n = 0; n < 5; ++n) QCoreApplication::processEvents();
        const std::vector<LogLine> want = {
            {"Changed to SFC", kGreen}, {"waiting", kWhite}, {"m", kWhite}, {"o", kGreen}, {"e", kRed}};
        EXPECT_EQ(log_lines(w->console), want) << i;
        expect_bar(2, 0, 4);
        EXPECT_TRUE(w->cancel_button->isEnabled()) << i << ": still busy before error";

        emitters[i][1]();
        for (int n = 0; n < 5; ++n) QCoreApplication::processEvents();
        const auto lines = log_lines(w->console);
        ASSERT_GT(lines.size(), want.size()) << i;
        EXPECT_EQ(lines[want.size()], (LogLine{">Operation failure.", kRed})) << i;
        expect_bar(0, 0, 1);
        expect_idle();
    }
}

// The thread objects have no parent, so destroying the window does not delete them. A QPointer
// becomes null when its object is deleted, so a non-null pointer after w.reset() shows each one is
// still alive. The test deletes them itself.
TEST_F(Window, TheThreadObjectsHaveNoParentAndOutliveTheWindow) {
    const std::vector<QPointer<QThread>> threads = {w->dump_thread, w->read_thread,   w->flash_thread,
                                                    w->sram_thread, w->update_thread, w->nes_thread};
    for (const auto& t : threads) EXPECT_EQ(t->parent(), nullptr);
    EXPECT_TRUE(w->dump_thread->file_name.isEmpty());
    EXPECT_TRUE(w->nes_thread->script_name.isEmpty());
    w.reset();
    for (const auto& t : threads) {
        EXPECT_FALSE(t.isNull()) << "destroying the window leaves its thread objects alone";
        delete t.data();
    }
}

// print_error(1) writes a green ">Success!", print_error(0) a red ">Operation failure.", and
// print_error(2) writes no text. Every case ends with a separator, resets the bar to 0 of 0..1 and
// restores the idle state.
TEST_F(Window, PrintErrorClosesTheJob) {
    struct Case {
        int err;
        std::vector<LogLine> lines;  // after the "Changed to" line, before the separator
    } cases[] = {
        {1, {{">Success!", kGreen}}},
        {0, {{">Operation failure.", kRed}}},
        {2, {}},
    };
    for (const Case& k : cases) {
        w->set_new_dumper(0);
        w->setEnabledButtons(false);
        w->setProgress(3, 10);
        w->print_error(k.err);
        auto lines = log_lines(w->console);
        // At least the "Changed to" line, the case's own lines, and one separator line.
        ASSERT_GE(lines.size(), 1 + k.lines.size() + 1) << k.err;
        EXPECT_EQ(lines[0].text, "Changed to SFC");
        for (std::size_t i = 0; i < k.lines.size(); ++i) EXPECT_EQ(lines[1 + i], k.lines[i]) << k.err;
        // The separator: a rule and an empty line, nothing readable.
        for (std::size_t i = 1 + k.lines.size(); i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].text.trimmed().isEmpty()) << k.err;
        const QString html = w->console->toHtml();
        // The separator shows in the HTML as a horizontal rule, since its blocks carry no readable
        // text.
        EXPECT_TRUE(html.contains("<hr")) << k.err;
        expect_bar(0, 0, 1);
        expect_idle();
    }
}

// setProgress(done, total) sets the range to 0..total and the value to done. Calling it with 1 and
// 1 gives a full bar.
TEST_F(Window, SetProgressShowsDoneOfTotal) {
    w->setProgress(3, 10);
    expect_bar(3, 0, 10);
    w->setProgress(11, 10);  // outside the range: the bar keeps its value
    expect_bar(3, 0, 10);
    w->setProgress(1, 1);
    expect_bar(1, 0, 1);
}

// Busy is the exact opposite of idle: the seven buttons and the list disabled, Cancel enabled.
TEST_F(Window, SetEnabledButtonsSwitchesBetweenIdleAndBusy) {
    w->setEnabledButtons(false);
    for (QPushButton* b : seven()) EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(w->system_list->isEnabled());
    EXPECT_TRUE(w->cancel_button->isEnabled());
    w->setEnabledButtons(true);
    expect_idle();
}

// Choosing row 0 again still runs every step. The old log line is gone, combo[2] is refilled with
// 14 entries and set back to index 0, and the window icon is set again.
TEST_F(Window, SelectingTheCurrentRowAgainRunsEveryStep) {
    w->msg("old");
    w->settings->combo[2]->setCurrentIndex(5);
    w->setWindowIcon(QIcon());
    w->set_new_dumper(0);
    const std::vector<LogLine> want = {{"Changed to SFC", kGreen}};
    EXPECT_EQ(log_lines(w->console), want);
    EXPECT_EQ(w->settings->combo[2]->count(), 14);
    EXPECT_EQ(w->settings->combo[2]->currentIndex(), 0);
    EXPECT_EQ(icon_image(w->windowIcon()), icon_image(QIcon(":/images/sfc.png")));
}

// With one row in the table, -1, 1 and 100 are all outside it. The log keeps its two lines and
// current_row stays 0.
TEST_F(Window, AnIndexOutsideTheTableChangesNothing) {
    w->msg("kept");
    for (int item : {-1, 1, 100}) {
        w->set_new_dumper(item);
        EXPECT_EQ(log_lines(w->console).size(), 2u) << item;
        EXPECT_EQ(w->current_row, 0);
    }
}

// msg writes white, ok green and err red.
TEST_F(Window, LogSlotsWriteInTheirColours) {
    w->msg("white");
    w->ok("green");
    w->err("red");
    const std::vector<LogLine> want = {{"Changed to SFC", kGreen}, {"white", kWhite}, {"green", kGreen}, {"red", kRed}};
    EXPECT_EQ(log_lines(w->console), want);
}

// A worker that reports through the protocol's signals and the log sink.
class Reporter : public QThread {
    Q_OBJECT
signals:
    void msg(QString);
    void ok(QString);
    void err(QString);
    void set_progress(int ile, int max);
    void error(int err);

protected:
    // Alternates protocol signals with calls to the log sink (log_message, log_error, log_ok). The
    // test expects the lines in exactly this order, so sink calls made from a worker must arrive
    // in the same sequence as its queued signals.
    void run() override {
        emit ok("start");
        log_message("sink 1");
        emit set_progress(1, 2);
        emit msg("signal 2");
        log_error("sink 3");
        emit err("signal 4");
        log_ok("sink 5");
        emit set_progress(1, 1);
        emit error(1);
    }
};

// The connections are made with the default type. Because the signals are emitted from Reporter's
// own thread, not the window's, each call is queued. Nothing is handled until processEvents runs.
TEST_F(Window, SinkLinesFromAWorkerInterleaveWithItsSignalsInOrder) {
    Reporter r;
    QObject::connect(&r, &Reporter::msg, w.get(), &MainTab::msg);
    QObject::connect(&r, &Reporter::ok, w.get(), &MainTab::ok);
    QObject::connect(&r, &Reporter::err, w.get(), &MainTab::err);
    QObject::connect(&r, &Reporter::set_progress, w.get(), &MainTab::setProgress);
    QObject::connect(&r, &Reporter::error, w.get(), &MainTab::print_error);
    w->setEnabledButtons(false);
    r.start();
    wait_finished(r, "the reporting thread");
    EXPECT_EQ(log_lines(w->console).size(), 1u) << "nothing handled before the GUI thread runs its queue";
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const auto lines = log_lines(w->console);
    const std::vector<LogLine> want = {{"Changed to SFC", kGreen}, {"start", kGreen},    {"sink 1", kWhite},
                                       {"signal 2", kWhite},       {"sink 3", kRed},     {"signal 4", kRed},
                                       {"sink 5", kGreen},         {">Success!", kGreen}};
    ASSERT_GE(lines.size(), want.size());
    // Only the first eight lines are compared, because print_error adds separator lines after
    // ">Success!".
    EXPECT_EQ(std::vector<LogLine>(lines.begin(), lines.begin() + static_cast<long>(want.size())), want);
    expect_bar(0, 0, 1);
    expect_idle();
}

// Clicking About runs the dialog modally, and mouseClick does not return until it closes. The
// zero-delay timer fires inside the dialog's event loop. It checks the dialog's type, parent and
// title, then closes it. A null QPointer afterwards shows the dialog was deleted by the time the
// click returned.
TEST_F(Window, AboutRunsModallyOverTheWindowAndIsDestroyedAfter) {
    QPointer<QWidget> seen;
    QString title;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        seen = modal;
        if (modal != nullptr) {
            title = modal->windowTitle();
            EXPECT_NE(qobject_cast<TabAbout*>(modal), nullptr);
            EXPECT_EQ(modal->parentWidget(), w.get());
            modal->close();
        }
    });
    QTest::mouseClick(w->about_button, Qt::LeftButton);
    EXPECT_EQ(title, "About");
    EXPECT_TRUE(seen.isNull()) << "destroyed when it closed";
}

// Takes the links that the about box hands to the system's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed to open, in the order received.
    QList<QUrl> opened;
public slots:
    // QDesktopServices::setUrlHandler calls this slot by its name, "open".
    void open(const QUrl& url) { opened << url; }
};

struct Anchor {
    QString href;
    QString text;  // the characters the link covers
};

// The link as the label's rich-text parser reads it.
std::vector<Anchor> anchors_of(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    std::vector<Anchor> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().isAnchor()) out.push_back({f.charFormat().anchorHref(), f.text()});
        }
    }
    return out;
}

// support_link must write the href without quotes. The addresses test a trailing slash, a port and
// a query containing &, a space, and quote and angle-bracket characters. Each must parse back as
// exactly one anchor whose href and visible text both equal the address.
TEST(About, SupportLinkCarriesAnyAddressInAnUnquotedHref) {
    for (const char* address : {
             "https://bbs.quenmark.example",
             "https://bbs.quenmark.example/",  // a closing slash must not end the tag as "/>"
             "https://bbs.quenmark.example/forum/",
             "http://bbs.quenmark.example:8080/index.php?board=5&topic=12",
             "https://bbs.quenmark.example/a b",
             "https://bbs.quenmark.example/'q'\"x\"`<>",
         }) {
        const QString html = support_link(QString::fromUtf8(address));
        EXPECT_TRUE(html.startsWith("<a href=") && !html.startsWith("<a href=\"") && !html.startsWith("<a href='"))
            << html.toStdString();
        const auto anchors = anchors_of("Support BBS : " + html);
        ASSERT_EQ(anchors.size(), 1u) << address;
        EXPECT_EQ(anchors[0].href, QString::fromUtf8(address));
        EXPECT_EQ(anchors[0].text, QString::fromUtf8(address));
    }
}

// setUrlHandler sends the address's scheme to the catcher instead of the system browser. The
// dialog is shown and exposed so that clicks land on laid-out text. Clicks move leftward from the
// right edge in 3-pixel steps until one link is caught or x reaches 0. The handler is removed
// before the assertions.
TEST(About, ClickingTheSupportLinkOpensTheAddressAndTheBoxStaysOpen) {
    const QUrl address(QString::fromUtf8(kSupportAddress));
    ASSERT_FALSE(address.scheme().isEmpty());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(address.scheme(), &catcher, "open");
    TabAbout about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    QLabel* link = about.support_label;
    // Click along the line, from the right where the link stands, as a user
    // would, until the label hands a link over.
    for (int x = link->width() - 2; x > 0 && catcher.opened.isEmpty(); x -= 3)
        QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(x, link->height() / 2));
    QDesktopServices::unsetUrlHandler(address.scheme());
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], address);
    EXPECT_TRUE(about.isVisible()) << "the dialog stays open";
}

// Escape on the modal dialog should close it. If it does not, the lambda closes the dialog itself,
// so the test fails instead of waiting forever.
TEST_F(Window, AboutClosesWithEscape) {
    bool closed_by_key = false;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        QTest::keyClick(modal, Qt::Key_Escape);
        closed_by_key = !modal->isVisible();
        if (!closed_by_key) modal->close();
    });
    QTest::mouseClick(w->about_button, Qt::LeftButton);
    EXPECT_TRUE(closed_by_key);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The dialog holds one untitled group box whose four labels, in order, are product, maker, support
// link and description. The product label shows the application name.
TEST(About, FourLabelsInOneUntitledGroupBox) {
    TabAbout about;
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.layout(), about.dialog_layout);
    ASSERT_EQ(about.dialog_layout->count(), 1);
    EXPECT_EQ(about.dialog_layout->itemAt(0)->widget(), about.box);
    EXPECT_TRUE(about.box->title().isEmpty());
    ASSERT_EQ(about.box_layout->count(), 4);
    const QLabel* order[] = {about.product_label, about.maker_label, about.support_label, about.description_label};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(about.box_layout->itemAt(i)->widget(), order[i]) << i;
        EXPECT_EQ(order[i]->parentWidget(), about.box) << i;
    }
    EXPECT_EQ(about.product_label->text(), QCoreApplication::applicationName());
    EXPECT_EQ(about.maker_label->text(), QString::fromUtf8(kMakerLine));
    const QString address = QString::fromUtf8(kSupportAddress);
    EXPECT_FALSE(address.isEmpty());
    EXPECT_EQ(about.support_label->text(), "Support BBS : " + support_link(address));
    // The label itself opens activated links through QDesktopServices. That is what lets the URL
    // handler in the link test catch them.
    EXPECT_TRUE(about.support_label->openExternalLinks());
    EXPECT_EQ(about.description_label->text(),
              "This program and device, called set, enables to:\n"
              "- make game backups from owned cartridges and play them on PC,\n"
              "- transfer game saves between cartridge and PC,\n"
              "- test written by yourself games directly on console \n"
              "  (rewritable cartridge required).\n");
}

}  // namespace

#include "main_window_test.moc"
