#include "systems/common/log_sink.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <mutex>

namespace {

// Guards the sink pointer: a worker posting a line and the GUI thread
// destroying the console must not overlap, or the post would reach a
// dangling object. Events already posted to a destroyed console are
// discarded by the toolkit. The sink is set and cleared in the GUI thread
// and read by deliver in any thread.
std::mutex sink_mutex;
LogConsole* sink = nullptr;

void deliver(void (LogConsole::*append)(const QString&), QString text) {
    std::lock_guard<std::mutex> lock(sink_mutex);
    if (sink == nullptr) return;
    QObject* object = sink->console_object();
    if (QThread::currentThread() == object->thread()) {
        (sink->*append)(text);
        return;
    }
    LogConsole* target = sink;
    QMetaObject::invokeMethod(
        object, [target, append, text]() { (target->*append)(text); }, Qt::QueuedConnection);
}

}  // namespace

void set_log_console(LogConsole* console) {
    std::lock_guard<std::mutex> lock(sink_mutex);
    sink = console;
}

LogConsole* log_console() {
    std::lock_guard<std::mutex> lock(sink_mutex);
    return sink;
}

void detach_log_console(LogConsole* console) {
    std::lock_guard<std::mutex> lock(sink_mutex);
    if (sink == console) sink = nullptr;
}

void log_message(QString text) { deliver(&LogConsole::append_msg, std::move(text)); }
void log_ok(QString text) { deliver(&LogConsole::append_ok, std::move(text)); }
void log_error(QString text) { deliver(&LogConsole::append_err, std::move(text)); }

QString outside_text(const QString& text) { return text.toHtmlEscaped(); }
