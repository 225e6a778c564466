// The meta-objects of the window's classes: the slots and signals in their
// index order, with the parameter names the declarations carry.
#include <QDialog>
#include <QGroupBox>
#include <QMetaMethod>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "app/console.h"
#include "app/main_tab.h"
#include "app/settings.h"
#include "app/tab_about.h"
#include "app/threads.h"
#include "systems/unlisted/nes/nes_thread.h"

namespace {

// One meta-method as the tests compare it: its kind, its normalized signature and the parameter
// names from its declaration. operator== below compares all three, so a renamed parameter fails a
// match just as a changed type does.
struct Method {
    QMetaMethod::MethodType type;
    std::string signature;
    std::vector<std::string> parameter_names;
};

bool operator==(const Method& a, const Method& b) {
    return a.type == b.type && a.signature == b.signature && a.parameter_names == b.parameter_names;
}

// Lets gtest print a mismatch readably, for example "signal set_progress(int,int) (ile max )",
// with the kind first and the names inside the parentheses.
std::ostream& operator<<(std::ostream& os, const Method& m) {
    os << (m.type == QMetaMethod::Signal ? "signal "
           : m.type == QMetaMethod::Slot ? "slot "
                                         : "method ")
       << m.signature << " (";
    for (const auto& n : m.parameter_names) os << n << ' ';
    return os << ')';
}

// The class's own methods, in index order.
std::vector<Method> own_methods(const QMetaObject& meta) {
    std::vector<Method> out;
    // Starting at methodOffset skips every method inherited from base classes. Only the methods
    // the class declares itself are read, from the offset up to methodCount, so a class that
    // declares none yields an empty vector.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        Method entry{m.methodType(), m.methodSignature().toStdString(), {}};
        // parameterNames gives one entry per parameter. A parameter declared without a name gives
        // an empty entry, which the expectations write as "".
        for (const QByteArray& name : m.parameterNames()) entry.parameter_names.push_back(name.toStdString());
        out.push_back(entry);
    }
    return out;
}

constexpr auto kSlot = QMetaMethod::Slot;
constexpr auto kSignal = QMetaMethod::Signal;

// Compares index by index, so the declaration order of the slots is checked along with their
// names. Each entry must also be a slot, so any signal the class declared would fail the type
// check.
TEST(Declarations, MainTabHasItsFourteenSlotsInOrderAndNoSignals) {
    const char* const want[] = {
        "set_new_dumper(int)",
        "push_info()",
        "push_read_rom()",
        "push_flash_rom()",
        "push_read_sram()",
        "push_write_sram()",
        "push_update()",
        "push_about()",
        "msg(QString)",
        "ok(QString)",
        "err(QString)",
        "setProgress(int,int)",
        "setEnabledButtons(bool)",
        "print_error(int)",
    };
    const QMetaObject& meta = MainTab::staticMetaObject;
    EXPECT_STREQ(meta.className(), "MainTab");
    EXPECT_EQ(meta.superClass(), &QWidget::staticMetaObject);
    const std::vector<Method> methods = own_methods(meta);
    // Stops the test before the loop indexes want out of range when the counts differ.
    ASSERT_EQ(methods.size(), std::size(want));
    for (std::size_t i = 0; i < methods.size(); ++i) {
        EXPECT_EQ(methods[i].signature, want[i]) << i;
        EXPECT_EQ(methods[i].type, kSlot) << want[i];
    }
    // propertyCount equals propertyOffset only when the class adds no properties of its own.
    EXPECT_EQ(meta.propertyCount(), meta.propertyOffset());
}

TEST(Declarations, EveryWorkerThreadHasTheProtocolsSignalsAndSlotInOrder) {
    // The protocol all six workers share, in index order: three text signals with unnamed
    // parameters, set_progress with parameters named ile and max, error with err, and then the
    // canceled slot.
    const std::vector<Method> want = {
        {kSignal, "msg(QString)", {""}},  {kSignal, "ok(QString)", {""}},
        {kSignal, "err(QString)", {""}},  {kSignal, "set_progress(int,int)", {"ile", "max"}},
        {kSignal, "error(int)", {"err"}}, {kSlot, "canceled()", {}},
    };
    const struct {
        const QMetaObject* meta;
        const char* name;
    } classes[] = {
        {&DumpThread::staticMetaObject, "DumpThread"},     {&ReadThread::staticMetaObject, "ReadThread"},
        {&FlashThread::staticMetaObject, "FlashThread"},   {&SRAMThread::staticMetaObject, "SRAMThread"},
        {&UpdateThread::staticMetaObject, "UpdateThread"}, {&ThreadNES::staticMetaObject, "ThreadNES"},
    };
    for (const auto& c : classes) {
        // A class without its own Q_OBJECT would report its base's class name here, so this
        // catches a missing macro.
        EXPECT_STREQ(c.meta->className(), c.name);
        EXPECT_EQ(c.meta->superClass(), &QThread::staticMetaObject) << c.name;
        EXPECT_EQ(own_methods(*c.meta), want) << c.name;
    }
}

// Detection idiom: the specialization is chosen only when T::file_name names a member. Otherwise
// void_t fails to substitute and the primary template, false_type, applies.
template <class T, class = void>
struct has_file_name : std::false_type {};
template <class T>
struct has_file_name<T, std::void_t<decltype(T::file_name)>> : std::true_type {};

// decltype on a member gives its declared type, so these checks demand exactly std::atomic<bool>
// and exactly QString. The window sets cancel_flag from the GUI thread while a worker may read it.
template <class T>
constexpr bool cancel_flag_is_atomic = std::is_same_v<decltype(T::cancel_flag), std::atomic<bool>>;
template <class T>
constexpr bool file_name_is_text = std::is_same_v<decltype(T::file_name), QString>;

// Checked at compile time, so a wrong member type breaks the build instead of failing a test.
static_assert(cancel_flag_is_atomic<DumpThread> && cancel_flag_is_atomic<ReadThread> &&
              cancel_flag_is_atomic<FlashThread> && cancel_flag_is_atomic<SRAMThread> &&
              cancel_flag_is_atomic<UpdateThread> && cancel_flag_is_atomic<ThreadNES>);
static_assert(file_name_is_text<DumpThread> && file_name_is_text<ReadThread> && file_name_is_text<FlashThread> &&
              file_name_is_text<SRAMThread> && file_name_is_text<ThreadNES>);
// UpdateThread must have no member named file_name at all, not merely an empty one.
static_assert(!has_file_name<UpdateThread>::value, "the update job reads no file");

// Settings derives from QGroupBox and declares a single slot whose parameter is named index.
TEST(Declarations, SettingsHasOneSlotAndNoSignals) {
    const std::vector<Method> want = {{kSlot, "set_cb3(int)", {"index"}}};
    EXPECT_STREQ(Settings::staticMetaObject.className(), "Settings");
    EXPECT_EQ(Settings::staticMetaObject.superClass(), &QGroupBox::staticMetaObject);
    EXPECT_EQ(own_methods(Settings::staticMetaObject), want);
}

// TabAbout has a meta-object of its own, since className is its own name, yet declares no slots or
// signals. qt_metacast resolves both its own name and its QDialog base to the matching pointer.
TEST(Declarations, AboutBoxHasAMetaObjectWithoutMethods) {
    EXPECT_STREQ(TabAbout::staticMetaObject.className(), "TabAbout");
    EXPECT_EQ(TabAbout::staticMetaObject.superClass(), &QDialog::staticMetaObject);
    EXPECT_TRUE(own_methods(TabAbout::staticMetaObject).empty());
    TabAbout about;
    EXPECT_EQ(about.qt_metacast("TabAbout"), &about);
    EXPECT_EQ(about.qt_metacast("QDialog"), static_cast<QDialog*>(&about));
}

// Console declares no Q_OBJECT, so its metaObject is the one of its base, QTextEdit.
TEST(Declarations, ConsoleHasNoMetaObjectOfItsOwn) {
    Console c;
    EXPECT_STREQ(c.metaObject()->className(), "QTextEdit");
}

}  // namespace
