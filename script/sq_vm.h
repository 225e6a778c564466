// The VM record and the engine's internal operations shared by its parts.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/sq_ast.h"
#include "script/sq_object.h"

namespace sqi {

enum : uint8_t {
    CI_ENTRY = 1,  // returns to the C++ caller that started it
    CI_CTOR = 2,   // a constructor: the caller keeps the instance, not the result
};

struct CallInfo {
    Value fn;
    ClosureObj* closure = nullptr;  // script frame
    NativeObj* native = nullptr;    // native frame
    int base = 0;                   // stack index of `this`
    const Instr* pc = nullptr;      // script frame: the next instruction
    int target = 0;                 // stack index the caller receives the result in
    uint8_t flags = 0;
};

// An open try block.
struct Trap {
    size_t call;  // frame it belongs to
    const Instr* handler;
    int reg;      // register the error goes to
    size_t exec;  // execution whose traps it counts in
};

// One entry of the engine from outside (sq_call, dofile, a metamethod...).
struct Execution {
    bool raise = false;
    int traps = 0;  // try blocks open in this execution
};

// Thrown to unwind after a script error; the error value is SQVM::lasterror.
struct ScriptError {};

enum Delegate { DD_TABLE, DD_ARRAY, DD_STRING, DD_NUMBER, DD_FUNCTION, DD_CLASS, DD_INSTANCE, DD_COUNT };

}  // namespace sqi

struct SQVM {
    sqi::Heap heap;
    std::vector<sqi::Value> stack;
    std::vector<sqi::CallInfo> calls;
    std::vector<sqi::Execution> execs;
    std::vector<sqi::Trap> traps;
    sqi::Value root, consts, registry, errorhandler, lasterror;
    sqi::Value ddel[sqi::DD_COUNT];
    std::unordered_map<std::string, sqi::Value> names;
    // String constants of compiled code, one object per text, so that
    // slot names compare by identity.
    std::unordered_map<sqi::String16, sqi::Value> literals;
    SQCOMPILERERROR compiler_error = nullptr;
    SQPRINTFUNCTION printfn = nullptr;
    SQPRINTFUNCTION errorfn = nullptr;
    SQUserPointer foreign = nullptr;
    size_t memlimit = size_t(64) << 20;
    size_t next_collect = size_t(8) << 20;
    uint64_t oplimit = 0;
    uint64_t ops = 0;
    const std::atomic<bool>* interrupt = nullptr;
    const char* stack_anchor = nullptr;
    int anchor_users = 0;
    int depth = 0;  // natives and nested runs of the interpreter in progress
    // Executions open when the pending error last had its report decided;
    // SIZE_MAX: in none yet.
    size_t raised_in = SIZE_MAX;
    bool debuginfo = false;
    bool notifyall = false;
    bool in_handler = false;
    sqi::Value invalid;  // what an out-of-range stack index reads
};

namespace sqi {

// ---- objects
Value new_string(SQVM& vm, String16 s);
Value new_string(SQVM& vm, const char* utf8);
// Sized for `request` keys; Squirrel sizes table literals by their entries.
Value new_table(SQVM& vm, size_t request = 0);
Value new_array(SQVM& vm, size_t n);
Value name(SQVM& vm, const char* ascii);  // cached string

// ---- errors
[[noreturn]] void raise(SQVM& vm, const Value& err);
[[noreturn]] void raise_msg(SQVM& vm, const std::string& utf8);
// Unwinds with lasterror as set, reporting nothing here; the next script
// level the error reaches decides about a report.
[[noreturn]] void fail_silently(SQVM& vm);
// Text of a value in error messages (strings verbatim, numbers, else type name), 50 units max.
std::string value_text(const Value& v);
// Ensures `bytes` more may be allocated, collecting cycles first if needed.
void need_memory(SQVM& vm, size_t bytes);
// Checks the C++ stack before a nested evaluation.
void check_depth(SQVM& vm);
// True when the C++ stack used since the outermost entry is over budget.
bool stack_exhausted(SQVM& vm);

// ---- operations
bool truthy(const Value& v);
bool equal(const Value& a, const Value& b);
// Three-way comparison as `<=>` and the default sort order give it.
int compare(SQVM& vm, const Value& a, const Value& b);
// `<`, `>`, TK_LE or TK_GE: compare()'s order, but IEEE for floats (NaN is unordered).
bool relational(SQVM& vm, int op, const Value& a, const Value& b);
Value arith(SQVM& vm, int op, const Value& a, const Value& b);
Value bitwise(SQVM& vm, int op, const Value& a, const Value& b);
Value negate(SQVM& vm, const Value& a);
Value to_string(SQVM& vm, const Value& v);
String16 to_string16(SQVM& vm, const Value& v);
Value type_of(SQVM& vm, const Value& v);  // honours _typeof
Value clone_value(SQVM& vm, const Value& v);
bool exists(SQVM& vm, const Value& obj, const Value& key);
bool instance_of(SQVM& vm, const Value& inst, const Value& cls);

// Lookup with delegation, _get and the default delegate; false when absent.
bool get(SQVM& vm, const Value& obj, const Value& key, Value& out, bool use_default_delegate = true);
bool raw_get(SQVM& vm, const Value& obj, const Value& key, Value& out);
// Assignment with delegation and _set; false when the key is absent.
bool set(SQVM& vm, const Value& obj, const Value& key, const Value& val);
void newslot(SQVM& vm, const Value& obj, const Value& key, const Value& val, bool bstatic);
Value delete_slot(SQVM& vm, const Value& obj, const Value& key);
// Class instance metamethod / table delegate metamethod lookup.
bool get_meta(SQVM& vm, const Value& obj, const char* mm, Value& out);
// foreach over a table or a class: the entry at node index pos or after it,
// in Squirrel's order; pos then moves past it. False when none is left.
bool table_next(TableObj* t, SQInteger& pos, Value& k, Value& v);
bool class_next(ClassObj* c, SQInteger& pos, Value& k, Value& v);
// Adds a member to a class (class bodies, newslot, newmember).
void class_newslot(SQVM& vm, ClassObj* c, const Value& key, const Value& val, bool bstatic);
// rawset on a class: a new slot, silently refused once the class is locked.
void class_rawset(SQVM& vm, ClassObj* c, const Value& key, const Value& val);
Value new_class(SQVM& vm, const Value& base, const Value& attrs);
Value new_instance(SQVM& vm, const Value& cls);
// What a call of the class runs on its new instance: the constructor slot's
// closure or native; null when the slot is missing or holds anything else,
// and the call then makes the instance alone, whatever its arguments.
Value constructor_of(SQVM& vm, const Value& cls);

// ---- calls
// args[0] is `this`; returns the result.  Raises on error.
Value call(SQVM& vm, const Value& fn, const Value* args, int nargs);
// Calls from native code: a new execution without the error handler.
Value call_protected(SQVM& vm, const Value& fn, const Value* args, int nargs);
Value call_meta(SQVM& vm, const Value& fn, const Value& self, const Value* args, int nargs);
Value make_closure(SQVM& vm, const std::shared_ptr<FuncProto>& proto, const Value& root);
// Whether a script function accepts nargs arguments (this included).
bool arity_ok(const Value& fn, int nargs);
// Whether a value can be called at all.
bool callable(SQVM& vm, const Value& fn);
// Line a frame is at: -1 for natives.
int frame_line(const CallInfo& ci);
// Runs the runtime error handler for err if one is installed.
void report_error(SQVM& vm, const Value& err);

// ---- compiler
// Throws CompileError.
std::shared_ptr<FuncProto> compile(SQVM& vm, const String16& src, const Value& sourcename);
// Compiles a parsed function and the functions inside it to instructions.
void generate(SQVM& vm, FuncProto& proto);
// Compiles and pushes a closure; on failure sets lasterror, reports through
// the compiler error handler when raiseerror, and returns false.
bool compile_push(SQVM& vm, const String16& src, const String16& sourcename, bool raiseerror);

// ---- libraries
void register_baselib(SQVM& vm, const Value& table);
void init_delegates(SQVM& vm);
void register_native(SQVM& vm, const Value& table, const char* name, SQFUNCTION f, SQInteger nparams,
                     const char* typemask);

// ---- stack helpers for the API
inline int stack_index(SQVM& vm, SQInteger idx) {
    int base = vm.calls.empty() ? 0 : vm.calls.back().base;
    if (idx > 0) return base + idx - 1;
    return static_cast<int>(vm.stack.size()) + idx;
}
Value& stack_at(SQVM& vm, SQInteger idx);

// Marks the outermost entry into the engine, for the C++ stack budget.
struct StackAnchor {
    SQVM& vm;
    explicit StackAnchor(SQVM& v) : vm(v) {
        if (vm.anchor_users++ == 0) vm.stack_anchor = static_cast<const char*>(__builtin_frame_address(0));
    }
    ~StackAnchor() {
        if (--vm.anchor_users == 0) vm.stack_anchor = nullptr;
    }
    StackAnchor(const StackAnchor&) = delete;
    StackAnchor& operator=(const StackAnchor&) = delete;
};

// Runs f (which may run script code) as an execution of its own; script
// errors become SQ_ERROR with the error in lasterror.
template <class F>
SQRESULT protect(SQVM& vm, bool raiseerror, F&& f) {
    StackAnchor anchor(vm);
    size_t execs = vm.execs.size();
    size_t calls = vm.calls.size();
    vm.execs.push_back({raiseerror, 0});
    SQRESULT r = SQ_OK;
    try {
        f();
    } catch (ScriptError&) {
        r = SQ_ERROR;
    } catch (std::bad_alloc&) {
        vm.lasterror = new_string(vm, "not enough memory");
        r = SQ_ERROR;
    } catch (std::exception& e) {
        vm.lasterror = new_string(vm, e.what());
        r = SQ_ERROR;
    }
    vm.execs.resize(execs);
    vm.calls.resize(calls);
    return r;
}

}  // namespace sqi
