#include "app/console.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QMetaObject>
#include <QPalette>
#include <QTextCursor>
#include <QThread>

#include <mutex>

namespace {

constexpr char kMsgOpening[] = "<span style=\"color:#ffffff;\">";
constexpr char kOkOpening[] = "<span style=\"color:#00ff00;\">";
constexpr char kErrOpening[] = "<span style=\"color:#ff0000;\">";
constexpr char kClosing[] = "</span></p>";

// Guards the sink pointer: a worker posting a line and the GUI thread
// destroying the console must not overlap, or the post would reach a
// dangling object. Events already posted to a destroyed console are
// discarded by the toolkit.
std::mutex sink_mutex;
Console* sink = nullptr;

void deliver(void (Console::*append)(const QString&), QString text) {
    std::lock_guard<std::mutex> lock(sink_mutex);
    if (sink == nullptr) return;
    if (QThread::currentThread() == sink->thread()) {
        (sink->*append)(text);
        return;
    }
    Console* target = sink;
    QMetaObject::invokeMethod(
        target, [target, append, text]() { (target->*append)(text); }, Qt::QueuedConnection);
}

}  // namespace

Console::Console(QWidget* parent) : QTextEdit(parent) {
    setMinimumWidth(400);
    setReadOnly(true);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Base, QBrush(QColor(0, 0, 0, 255)));
    setPalette(pal);
    QFont font;
    font.setFamily(QStringLiteral("Courier"));
    font.setPointSize(9);
    setFont(font);
}

Console::~Console() {
    std::lock_guard<std::mutex> lock(sink_mutex);
    if (sink == this) sink = nullptr;
}

QString Console::format_line(const char* opening, const QString& text) {
    return QLatin1String(opening) + text + QLatin1String(kClosing);
}

void Console::append_line(const char* opening, const QString& text) {
    // The new paragraph takes the block format at the cursor; a click in the
    // pane may have left it on the separator's rule, which the line would
    // then draw too.
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    setTextCursor(cursor);
    append(format_line(opening, text));
    cursor = textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    setTextCursor(cursor);
}

void Console::append_msg(const QString& text) { append_line(kMsgOpening, text); }
void Console::append_ok(const QString& text) { append_line(kOkOpening, text); }
void Console::append_err(const QString& text) { append_line(kErrOpening, text); }

void set_log_console(Console* console) {
    std::lock_guard<std::mutex> lock(sink_mutex);
    sink = console;
}

Console* log_console() {
    std::lock_guard<std::mutex> lock(sink_mutex);
    return sink;
}

void log_message(QString text) { deliver(&Console::append_msg, std::move(text)); }
void log_ok(QString text) { deliver(&Console::append_ok, std::move(text)); }
void log_error(QString text) { deliver(&Console::append_err, std::move(text)); }

QString outside_text(const QString& text) { return text.toHtmlEscaped(); }
