// The base library registered in the root table of every VM.
#include "script/sq_native.h"
#include "script/sqstdlib.h"

namespace sqi {

namespace {

// Converts the argument with to_string and hands it to the host's print callback as the single
// argument of a fixed "%s" format; with no callback set, the call prints nothing and still returns
// no value.
SQInteger base_print(HSQUIRRELVM v) {
    Value s = to_string(*v, arg(v, 1));
    if (v->printfn) v->printfn(v, u"%s", str_of(s)->s.c_str());
    return 0;
}

SQInteger base_error(HSQUIRRELVM v) {
    // Same path as print, but through the host's error callback.
    Value s = to_string(*v, arg(v, 1));
    if (v->errorfn) v->errorfn(v, u"%s", str_of(s)->s.c_str());
    return 0;
}

SQInteger base_assert(HSQUIRRELVM v) {
    if (!truthy(arg(v, 1))) raise_msg(*v, "assertion failed");
    return 0;
}

SQInteger base_array(HSQUIRRELVM v) {
    // The negative check must come before the cast below: a negative count converted to size_t
    // would become a huge size.
    SQInteger n = arg(v, 1).as_int();
    if (n < 0) raise_msg(*v, "negative size");
    // Memory is checked before allocating: n elements of sizeof(Value) each, so array(3) asks for
    // room for three Values.
    need_memory(*v, static_cast<size_t>(n) * sizeof(Value));
    Value a = new_array(*v, static_cast<size_t>(n));
    // nargs counts `this`, so more than two means a fill value was passed; without one, the
    // elements stay as new_array created them.
    if (nargs(v) > 2) {
        Value fill = arg(v, 2);
        for (auto& x : array_of(a)->items) x = fill;
    }
    return ret(v, a);
}

SQInteger base_type(HSQUIRRELVM v) { return ret(v, name(*v, type_name(arg(v, 1).type))); }

SQInteger base_getroottable(HSQUIRRELVM v) { return ret(v, v->root); }
SQInteger base_setroottable(HSQUIRRELVM v) {
    Value t = arg(v, 1);
    // The root table may be replaced by null, while the const table below must stay a table; both
    // setters return the previous table.
    if (t.type != OT_TABLE && !t.is_null()) raise_msg(*v, "ivalid type");
    Value old = v->root;
    v->root = t;
    return ret(v, old);
}
SQInteger base_getconsttable(HSQUIRRELVM v) { return ret(v, v->consts); }
SQInteger base_setconsttable(HSQUIRRELVM v) {
    Value t = arg(v, 1);
    if (t.type != OT_TABLE) raise_msg(*v, "ivalid type, expected table");
    Value old = v->consts;
    v->consts = t;
    return ret(v, old);
}

SQInteger base_compilestring(HSQUIRRELVM v) {
    Value src = arg(v, 1);
    // nargs > 2 means a buffer name was given; otherwise the compiled code is named
    // "unnamedbuffer".
    String16 nm = nargs(v) > 2 ? str_of(arg(v, 2))->s : String16(u"unnamedbuffer");
    // On success compile_push leaves the compiled function on the stack, and returning 1 makes it
    // the result.
    if (!compile_push(*v, str_of(src)->s, nm, false)) return SQ_ERROR;
    return 1;
}

SQInteger base_collectgarbage(HSQUIRRELVM v) {
    // The result is the count reported by collect_cycles, as an integer.
    return ret(v, Value::integer(static_cast<SQInteger>(v->heap.collect_cycles())));
}
SQInteger base_resurrectunreachable(HSQUIRRELVM v) {
    (void)v;
    return 0;
}

SQInteger base_seterrorhandler(HSQUIRRELVM v) {
    Value f = arg(v, 1);
    // Only script closures, native closures and null are stored; any other argument is ignored
    // without an error, and null clears the handler.
    if (f.type == OT_CLOSURE || f.type == OT_NATIVECLOSURE || f.is_null()) v->errorhandler = f;
    return 0;
}
SQInteger base_setdebughook(HSQUIRRELVM v) { raise_msg(*v, "the debug hook is not supported"); }
SQInteger base_enabledebuginfo(HSQUIRRELVM v) {
    v->debuginfo = truthy(arg(v, 1));
    return 0;
}

SQInteger base_getstackinfos(HSQUIRRELVM v) {
    SQInteger level = arg(v, 1).as_int();
    SQStackInfos si;
    // For a level with no frame, nothing is returned, so the script receives null.
    if (SQ_FAILED(sq_stackinfos(v, level, &si))) return 0;
    Value t = new_table(*v);
    TableObj* tt = table_of(t);
    tt->set(name(*v, "func"), new_string(*v, si.funcname ? String16(si.funcname) : String16(u"unknown")));
    tt->set(name(*v, "src"), new_string(*v, si.source ? String16(si.source) : String16(u"unknown")));
    tt->set(name(*v, "line"), Value::integer(si.line));
    Value locals = new_table(*v);
    // seq walks the frame's locals in order until sq_getlocal returns no name.
    for (SQUnsignedInteger seq = 0;; ++seq) {
        const SQChar* n = sq_getlocal(v, static_cast<SQUnsignedInteger>(level), seq);
        if (!n) break;
        // Each successful sq_getlocal pushes the local's value, which is popped right away so the
        // stack stays balanced.
        Value val = v->stack.back();
        v->stack.pop_back();
        table_of(locals)->set(new_string(*v, String16(n)), val);
    }
    tt->set(name(*v, "locals"), locals);
    return ret(v, t);
}

SQInteger base_newthread(HSQUIRRELVM v) { raise_msg(*v, "threads are not supported"); }
SQInteger base_suspend(HSQUIRRELVM v) { raise_msg(*v, "threads are not supported"); }

// The function of the frame below this one, a native as well as a script
// function (`f.call`, `map`, a host's native calling it); only a first call
// from the host has none.
SQInteger base_callee(HSQUIRRELVM v) {
    // The top frame is this native call itself, so fewer than two frames means there is no caller.
    if (v->calls.size() < 2) raise_msg(*v, "no closure in the calls stack");
    Value fn = v->calls[v->calls.size() - 2].fn;
    return ret(v, fn);
}

SQInteger base_dummy(HSQUIRRELVM v) {
    (void)v;
    return 0;
}

}  // namespace

void register_native(SQVM& vm, const Value& table, const char* nm, SQFUNCTION f, SQInteger nparams,
                     const char* typemask) {
    // sq_newclosure pushes the closure, and sq_setparamscheck applies to the closure on top of the
    // stack, so the check is set before the pop below.
    sq_newclosure(&vm, f, 0);
    if (nparams || typemask) {
        // mask is declared in this scope so that the converted 16-bit mask is still alive when
        // sq_setparamscheck receives its pointer.
        String16 mask = typemask ? to16(typemask) : String16();
        sq_setparamscheck(&vm, nparams, typemask ? mask.c_str() : nullptr);
    }
    Value fn = vm.stack.back();
    vm.stack.pop_back();
    native_of(fn)->name = new_string(vm, nm);
    table_of(table)->set(new_string(vm, nm), fn);
}

void register_baselib(SQVM& vm, const Value& t) {
    struct Reg {
        const char* n;
        SQFUNCTION f;
        SQInteger np;
        const char* mask;
    };
    // np counts `this`, and a negative count is a minimum: {"array", -2, ".n"} takes at least
    // `this` and a number.
    static const Reg regs[] = {
        {"seterrorhandler", base_seterrorhandler, 2, nullptr},
        {"setdebughook", base_setdebughook, 2, nullptr},
        {"enabledebuginfo", base_enabledebuginfo, 2, nullptr},
        {"getstackinfos", base_getstackinfos, 2, ".n"},
        {"getroottable", base_getroottable, 1, nullptr},
        {"setroottable", base_setroottable, 2, nullptr},
        {"getconsttable", base_getconsttable, 1, nullptr},
        {"setconsttable", base_setconsttable, 2, nullptr},
        {"assert", base_assert, 2, nullptr},
        {"print", base_print, 2, nullptr},
        {"error", base_error, 2, nullptr},
        {"compilestring", base_compilestring, -2, ".ss"},
        {"newthread", base_newthread, 2, ".c"},
        {"suspend", base_suspend, -1, nullptr},
        {"array", base_array, -2, ".n"},
        {"type", base_type, 2, nullptr},
        {"callee", base_callee, 0, nullptr},
        {"dummy", base_dummy, 0, nullptr},
        {"collectgarbage", base_collectgarbage, 0, nullptr},
        {"resurrectunreachable", base_resurrectunreachable, 0, nullptr},
    };
    for (const auto& r : regs) register_native(vm, t, r.n, r.f, r.np, r.mask);
    TableObj* tt = table_of(t);
    // Size and version constants are stored as plain values next to the functions.
    tt->set(new_string(vm, "_versionnumber_"), Value::integer(SQUIRREL_VERSION_NUMBER));
    tt->set(new_string(vm, "_version_"), new_string(vm, String16(SQUIRREL_VERSION)));
    tt->set(new_string(vm, "_charsize_"), Value::integer(static_cast<SQInteger>(sizeof(SQChar))));
    tt->set(new_string(vm, "_intsize_"), Value::integer(static_cast<SQInteger>(sizeof(SQInteger))));
    tt->set(new_string(vm, "_floatsize_"), Value::integer(static_cast<SQInteger>(sizeof(SQFloat))));
}

}  // namespace sqi

SQRESULT sqstd_register_baselib(HSQUIRRELVM v) {
    // The table to fill must be on top of the stack; if it is not, nothing is registered and an
    // error code is returned.
    sqi::Value t = sqi::stack_at(*v, -1);
    if (t.type != OT_TABLE) return SQ_ERROR;
    sqi::register_baselib(*v, t);
    return SQ_OK;
}
