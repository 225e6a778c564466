// The embedding API: stack indexing as in Squirrel (1 = frame base, negative
// from the top), results SQ_OK / SQ_ERROR with the error in lasterror.
#include <algorithm>
#include <cstring>

#include "script/sq_lexer.h"
#include "script/sq_vm.h"
#include "script/squirrel.h"

using namespace sqi;

namespace sqi {
// Returns a reference into vm.stack, or into vm.invalid reset to null when idx is 0, below the
// current frame's base or past the top. The reference dies on the next push that grows the stack,
// and the next bad index resets vm.invalid, so callers that push copy the Value first.
Value& stack_at(SQVM& vm, SQInteger idx) {
    int i = stack_index(vm, idx);
    int base = vm.calls.empty() ? 0 : vm.calls.back().base;
    if (idx == 0 || i < base || i >= static_cast<int>(vm.stack.size())) {
        vm.invalid = Value();
        return vm.invalid;
    }
    return vm.stack[static_cast<size_t>(i)];
}

// Leaves a new closure on top only on success; on failure nothing is pushed and lasterror holds
// the message. A compile error also calls the compiler_error hook with its line and column, but
// only when raiseerror is set and a hook is installed. Running out of memory sets lasterror alone.
bool compile_push(SQVM& vm, const String16& src, const String16& sourcename, bool raiseerror) {
    StackAnchor anchor(vm);
    Value sname = new_string(vm, sourcename);
    try {
        auto proto = compile(vm, src, sname);
        generate(vm, *proto);
        // The closure is made with vm.root as it is now, so a root table set later through
        // sq_setroottable is not what is handed here.
        vm.stack.push_back(make_closure(vm, proto, vm.root));
        return true;
    } catch (CompileError& e) {
        String16 msg = to16(e.msg.c_str());
        vm.lasterror = new_string(vm, msg);
        if (raiseerror && vm.compiler_error) vm.compiler_error(&vm, msg.c_str(), sourcename.c_str(), e.line, e.column);
    } catch (std::bad_alloc&) {
        vm.lasterror = new_string(vm, "not enough memory");
    }
    return false;
}
}  // namespace sqi

namespace {
// The base of the innermost call, or 0 outside any call; no API function reads, pops or resizes
// below it.
int frame_base(SQVM* v) { return v->calls.empty() ? 0 : v->calls.back().base; }
// A negative n pops nothing, and an n larger than the frame holds stops at the base: with 10
// values, base 6 and n = 7, the target 3 is raised to 6.
void pop_n(SQVM* v, SQInteger n) {
    int floor = frame_base(v);
    int size = static_cast<int>(v->stack.size());
    int target = size - (n < 0 ? 0 : n);
    if (target < floor) target = floor;
    v->stack.resize(static_cast<size_t>(target));
}
// Sets lasterror and returns SQ_ERROR, so a caller can fail with one `return fail(...)`.
SQRESULT fail(SQVM* v, const char* msg) {
    v->lasterror = new_string(*v, msg);
    return SQ_ERROR;
}
// True when the current frame holds at least n values above its base.
bool has(SQVM* v, int n) { return static_cast<int>(v->stack.size()) - frame_base(v) >= n; }
// The key below the value on top of the stack, both popped.
void pop_key_value(SQVM* v, Value& key, Value& val) {
    // Needs two values above the base; every caller checks has(v, 3), counting the target as well.
    // Both are copied before pop_n shrinks the stack.
    key = v->stack[v->stack.size() - 2];
    val = v->stack.back();
    pop_n(v, 2);
}
}  // namespace

// ---------------------------------------------------------------- VM

HSQUIRRELVM sq_open(SQInteger initialstacksize) {
    // A size of zero or less reserves 1024 slots. The root, constant and registry tables exist
    // before register_baselib, which is given the root table.
    SQVM* v = new SQVM();
    v->stack.reserve(static_cast<size_t>(initialstacksize > 0 ? initialstacksize : 1024));
    v->root = new_table(*v);
    v->consts = new_table(*v);
    v->registry = new_table(*v);
    init_delegates(*v);
    register_baselib(*v, v->root);
    return v;
}

void sq_close(HSQUIRRELVM v) {
    // A null handle is ignored.
    if (!v) return;
    // Break every reference first so that cycles cannot keep anything alive,
    // then drop the VM's own references and free all objects in one sweep.
    v->heap.closing = true;
    // Every object's references are cleared while the heap list is still whole, so free_all can
    // then release objects that point at each other.
    for (Obj* o = v->heap.head; o; o = o->next) o->clear_refs();
    v->stack.clear();
    v->calls.clear();
    v->root = v->consts = v->registry = v->errorhandler = v->lasterror = v->invalid = Value();
    for (auto& d : v->ddel) d = Value();
    v->names.clear();
    v->literals.clear();
    v->heap.free_all();
    delete v;
}

void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p) { v->foreign = p; }
SQUserPointer sq_getforeignptr(HSQUIRRELVM v) { return v->foreign; }
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc, SQPRINTFUNCTION errfunc) {
    v->printfn = printfunc;
    v->errorfn = errfunc;
}
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v) { return v->printfn; }
SQPRINTFUNCTION sq_geterrorfunc(HSQUIRRELVM v) { return v->errorfn; }
// Pops the top whenever there is one. Only a closure, a native closure or null becomes the
// handler; any other value is popped and the old handler stays.
void sq_seterrorhandler(HSQUIRRELVM v) {
    if (!has(v, 1)) return;
    Value h = v->stack.back();
    if (h.type == OT_CLOSURE || h.type == OT_NATIVECLOSURE || h.is_null()) v->errorhandler = h;
    v->stack.pop_back();
}
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f) { v->compiler_error = f; }
// 0 when no call is running, 1 while one is.
SQInteger sq_getvmstate(HSQUIRRELVM v) { return v->calls.empty() ? 0 : 1; }
void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable) { v->debuginfo = enable != 0; }
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable) { v->notifyall = enable != 0; }
void sq_setmemorylimit(HSQUIRRELVM v, size_t bytes) { v->memlimit = bytes; }
void sq_setoperationlimit(HSQUIRRELVM v, uint64_t operations) {
    v->oplimit = operations;
    // The count restarts, so the new limit is measured from this call.
    v->ops = 0;
}
void sq_setinterruptflag(HSQUIRRELVM v, const std::atomic<bool>* flag) { v->interrupt = flag; }
SQInteger sq_collectgarbage(HSQUIRRELVM v) { return static_cast<SQInteger>(v->heap.collect_cycles()); }

// ---------------------------------------------------------------- compiler

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename, SQBool raiseerror) {
    String16 src;
    // Characters are read until read returns 0 and each is cut to char16_t, so the source cannot
    // hold a NUL character.
    for (SQInteger c; (c = read(p)) != 0;) src.push_back(static_cast<char16_t>(c));
    return compile_push(*v, src, sourcename ? sourcename : u"unnamedbuffer", raiseerror != 0) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename, SQBool raiseerror) {
    // A negative size gives an empty source; s needs no terminator because exactly size characters
    // are copied.
    String16 src(s, static_cast<size_t>(size < 0 ? 0 : size));
    return compile_push(*v, src, sourcename ? sourcename : u"unnamedbuffer", raiseerror != 0) ? SQ_OK : SQ_ERROR;
}

// ---------------------------------------------------------------- stack

void sq_push(HSQUIRRELVM v, SQInteger idx) {
    // Copied first because push_back may reallocate and leave the reference from stack_at
    // dangling. A bad index pushes null.
    Value x = stack_at(*v, idx);
    v->stack.push_back(std::move(x));
}
void sq_pop(HSQUIRRELVM v, SQInteger n) { pop_n(v, n); }
void sq_poptop(HSQUIRRELVM v) { pop_n(v, 1); }
// A bad index, including 0, is ignored without an error.
void sq_remove(HSQUIRRELVM v, SQInteger idx) {
    int i = stack_index(*v, idx);
    if (idx == 0 || i < frame_base(v) || i >= static_cast<int>(v->stack.size())) return;
    v->stack.erase(v->stack.begin() + i);
}
// The number of values in the current frame.
SQInteger sq_gettop(HSQUIRRELVM v) { return static_cast<SQInteger>(v->stack.size()) - frame_base(v); }
void sq_settop(HSQUIRRELVM v, SQInteger newtop) {
    if (newtop < 0) newtop = 0;
    // Growing fills the new slots with null values; a negative top empties the frame.
    v->stack.resize(static_cast<size_t>(frame_base(v) + newtop));
}
SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize) {
    if (nsize > 0) v->stack.reserve(v->stack.size() + static_cast<size_t>(nsize));
    return SQ_OK;
}
// Compares the two top values and leaves them on the stack. If compare raises, the error is not
// returned and r stays 0.
SQInteger sq_cmp(HSQUIRRELVM v) {
    SQInteger r = 0;
    Value a = stack_at(*v, -2), b = stack_at(*v, -1);
    protect(*v, false, [&] { r = compare(*v, a, b); });
    return r;
}

// ---------------------------------------------------------------- creation

void sq_newtable(HSQUIRRELVM v) { v->stack.push_back(new_table(*v)); }
void sq_newarray(HSQUIRRELVM v, SQInteger size) {
    // A negative size makes an empty array.
    v->stack.push_back(new_array(*v, static_cast<size_t>(size < 0 ? 0 : size)));
}

// The top nfreevars values become the free variables in stack order and are popped, with the count
// cut to what the frame holds: a frame of 2 values and nfreevars = 3 takes 2. The object is held
// by nv from the moment it is made.
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars) {
    NativeObj* n = v->heap.make<NativeObj>();
    Value nv(n);
    n->fn = func;
    size_t avail = v->stack.size() - static_cast<size_t>(frame_base(v));
    size_t nf = nfreevars < avail ? nfreevars : avail;
    n->freevars.assign(v->stack.end() - static_cast<ptrdiff_t>(nf), v->stack.end());
    v->stack.resize(v->stack.size() - nf);
    v->stack.push_back(nv);
}

// Checks only the native closure on top of the stack. The typemask is parsed into one mask per
// parameter, and each new letter starts a new parameter unless it follows '|' directly.
SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask) {
    Value& top = stack_at(*v, -1);
    if (top.type != OT_NATIVECLOSURE) return fail(v, "native closure expected");
    NativeObj* n = native_of(top);
    n->nparamscheck = nparamscheck;
    n->typecheck.clear();
    n->typemask.clear();
    if (!typemask) return SQ_OK;
    n->typemask = typemask;
    // mask gathers the types of the parameter being parsed; pending says it has at least one
    // letter.
    uint32_t mask = 0;
    bool pending = false;
    for (const SQChar* p = typemask;; ++p) {
        SQChar c = *p;
        if (c == u' ') continue;
        if (c == u'|') continue;
        uint32_t m = 0;
        switch (c) {
            // Only the low 24 bits of each type value go into a mask.
            case u'o': m = OT_NULL & 0xFFFFFF; break;
            case u'i': m = OT_INTEGER & 0xFFFFFF; break;
            case u'f': m = OT_FLOAT & 0xFFFFFF; break;
            case u'n': m = (OT_INTEGER | OT_FLOAT) & 0xFFFFFF; break;
            case u's': m = OT_STRING & 0xFFFFFF; break;
            case u't': m = OT_TABLE & 0xFFFFFF; break;
            case u'a': m = OT_ARRAY & 0xFFFFFF; break;
            case u'u': m = OT_USERDATA & 0xFFFFFF; break;
            case u'c': m = (OT_CLOSURE | OT_NATIVECLOSURE) & 0xFFFFFF; break;
            case u'g': m = OT_GENERATOR & 0xFFFFFF; break;
            case u'p': m = OT_USERPOINTER & 0xFFFFFF; break;
            case u'v': m = OT_THREAD & 0xFFFFFF; break;
            case u'x': m = OT_INSTANCE & 0xFFFFFF; break;
            case u'y': m = OT_CLASS & 0xFFFFFF; break;
            case u'b': m = OT_BOOL & 0xFFFFFF; break;
            // '.' accepts any type.
            case u'.': m = 0xFFFFFFFFu; break;
            case 0: break;
            default: return fail(v, "invalid type mask");
        }
        // The terminator stores the last parameter. With SQ_MATCHTYPEMASKSTRING the parameter
        // count becomes the number of masks.
        if (c == 0) {
            if (pending) n->typecheck.push_back(mask);
            if (nparamscheck == SQ_MATCHTYPEMASKSTRING) n->nparamscheck = static_cast<SQInteger>(n->typecheck.size());
            break;
        }
        // An alternative continues the current parameter's mask.
        bool alt = p != typemask && p[-1] == u'|';
        if (pending && !alt) {
            n->typecheck.push_back(mask);
            mask = 0;
        }
        // Once a mask is '.', later alternatives leave it so. "tn|s" gives two masks: the table
        // type, then integer, float and string together.
        mask = m == 0xFFFFFFFFu ? m : (mask == 0xFFFFFFFFu ? mask : mask | m);
        pending = true;
    }
    return SQ_OK;
}

// A null name stores an empty string.
SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* nm) {
    Value& c = stack_at(*v, idx);
    if (c.type != OT_NATIVECLOSURE) return fail(v, "the object is not a nativeclosure");
    native_of(c)->name = new_string(*v, nm ? String16(nm) : String16());
    return SQ_OK;
}

void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len) {
    // A null string pushes null.
    if (!s) {
        v->stack.emplace_back();
        return;
    }
    // A negative len measures up to the terminator.
    size_t n = len < 0 ? std::char_traits<char16_t>::length(s) : static_cast<size_t>(len);
    v->stack.push_back(new_string(*v, String16(s, n)));
}
void sq_pushfloat(HSQUIRRELVM v, SQFloat f) { v->stack.push_back(Value::flt(f)); }
void sq_pushinteger(HSQUIRRELVM v, SQInteger n) { v->stack.push_back(Value::integer(n)); }
void sq_pushbool(HSQUIRRELVM v, SQBool b) { v->stack.push_back(Value::boolean(b != 0)); }
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p) { v->stack.push_back(Value::userpointer(p)); }
void sq_pushnull(HSQUIRRELVM v) { v->stack.emplace_back(); }

// A bad index reports the null type, since stack_at yields null.
SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx) { return stack_at(*v, idx).type; }

SQRESULT sq_typeof(HSQUIRRELVM v, SQInteger idx) {
    Value x = stack_at(*v, idx);
    return protect(*v, false, [&] { v->stack.push_back(type_of(*v, x)); });
}

SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx) {
    const Value& x = stack_at(*v, idx);
    switch (x.type) {
        case OT_STRING: return static_cast<SQInteger>(str_of(x)->s.size());
        case OT_TABLE: return static_cast<SQInteger>(table_of(x)->size());
        case OT_ARRAY: return static_cast<SQInteger>(array_of(x)->items.size());
        case OT_CLASS: return static_cast<SQInteger>(class_of(x)->members.size());
        // An unsupported type returns SQ_ERROR as the size, with lasterror set.
        default: return fail(v, "type not supported");
    }
}

SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx) {
    Value x = stack_at(*v, idx);
    return protect(*v, false, [&] { v->stack.push_back(to_string(*v, x)); });
}

// Any type is accepted; truthiness decides the result.
void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b) { *b = truthy(stack_at(*v, idx)) ? SQTrue : SQFalse; }

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c) {
    const Value& x = stack_at(*v, idx);
    if (x.type != OT_STRING) {
        std::string m = std::string("wrong argument type, expected 'string' got '") + type_name(x.type) + "'";
        v->lasterror = new_string(*v, m.c_str());
        return SQ_ERROR;
    }
    *c = str_of(x)->s.c_str();
    return SQ_OK;
}
// Accepts floats as well as integers, converted by as_int. A wrong type fails without setting
// lasterror.
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i) {
    const Value& x = stack_at(*v, idx);
    if (!x.is_number()) return SQ_ERROR;
    *i = x.as_int();
    return SQ_OK;
}
SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f) {
    const Value& x = stack_at(*v, idx);
    if (!x.is_number()) return SQ_ERROR;
    *f = x.as_float();
    return SQ_OK;
}
// Only a bool is accepted; numbers are not converted, and lasterror is left unset.
SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b) {
    const Value& x = stack_at(*v, idx);
    if (x.type != OT_BOOL) return SQ_ERROR;
    *b = x.u.b ? SQTrue : SQFalse;
    return SQ_OK;
}
SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p) {
    const Value& x = stack_at(*v, idx);
    if (x.type != OT_USERPOINTER) return fail(v, "wrong argument type, expected 'userpointer'");
    *p = x.u.p;
    return SQ_OK;
}
SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger* nparams, SQUnsignedInteger* nfreevars) {
    const Value& x = stack_at(*v, idx);
    if (x.type == OT_CLOSURE) {
        const FuncProto& p = *closure_of(x)->proto;
        if (nparams) *nparams = static_cast<SQUnsignedInteger>(p.params.size());
        if (nfreevars) *nfreevars = static_cast<SQUnsignedInteger>(p.outers.size());
        return SQ_OK;
    }
    if (x.type == OT_NATIVECLOSURE) {
        // A native closure reports its nparamscheck, cast to unsigned, as the parameter count.
        if (nparams) *nparams = static_cast<SQUnsignedInteger>(native_of(x)->nparamscheck);
        if (nfreevars) *nfreevars = static_cast<SQUnsignedInteger>(native_of(x)->freevars.size());
        return SQ_OK;
    }
    return fail(v, "the object is not a closure");
}

// Pops the new delegate only on success; on any failure it stays on the stack. Null removes the
// delegate.
SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx) {
    Value self = stack_at(*v, idx);
    if (!has(v, 1)) return fail(v, "not enough params in the stack");
    Value d = v->stack.back();
    if (self.type != OT_TABLE || (d.type != OT_TABLE && !d.is_null())) return fail(v, "invalid type");
    // Walks the chain starting at the new delegate and refuses it if self appears. If A's delegate
    // is B, setting B's delegate to A reaches B and fails.
    for (Value x = d; x.type == OT_TABLE; x = table_of(x)->delegate)
        if (x.u.o == self.u.o) return fail(v, "delagate cycle");
    table_of(self)->delegate = d;
    v->stack.pop_back();
    return SQ_OK;
}
SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx) {
    const Value& self = stack_at(*v, idx);
    if (self.type != OT_TABLE) return fail(v, "wrong type");
    Value d = table_of(self)->delegate;
    // Pushes null when the table has no delegate.
    v->stack.push_back(d);
    return SQ_OK;
}

// ---------------------------------------------------------------- slots

void sq_pushroottable(HSQUIRRELVM v) { v->stack.push_back(v->root); }
void sq_pushregistrytable(HSQUIRRELVM v) { v->stack.push_back(v->registry); }
void sq_pushconsttable(HSQUIRRELVM v) { v->stack.push_back(v->consts); }
// The root may be set to null. The value is popped only on success.
SQRESULT sq_setroottable(HSQUIRRELVM v) {
    if (!has(v, 1)) return fail(v, "not enough params in the stack");
    Value t = v->stack.back();
    if (t.type != OT_TABLE && !t.is_null()) return fail(v, "ivalid type");
    v->root = t;
    v->stack.pop_back();
    return SQ_OK;
}
SQRESULT sq_setconsttable(HSQUIRRELVM v) {
    if (!has(v, 1)) return fail(v, "not enough params in the stack");
    Value t = v->stack.back();
    // Unlike the root, the constant table may not be null.
    if (t.type != OT_TABLE) return fail(v, "ivalid type, expected table");
    v->consts = t;
    v->stack.pop_back();
    return SQ_OK;
}

// Expects the key and then the value on top. A target that is neither a table nor a class returns
// SQ_OK and leaves both on the stack.
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) {
    if (!has(v, 3)) return fail(v, "not enough params in the stack");
    Value self = stack_at(*v, idx);
    if (self.type != OT_TABLE && self.type != OT_CLASS) return SQ_OK;
    Value key, val;
    // Key and value are popped before the slot is made, so they are gone even when newslot raises.
    pop_key_value(v, key, val);
    return protect(*v, false, [&] { newslot(*v, self, key, val, bstatic != 0); });
}

// The key is popped before deleting, so it is gone on failure too. The old value is pushed only on
// success and only when pushval is set.
SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    if (!has(v, 2)) return fail(v, "not enough params in the stack");
    Value self = stack_at(*v, idx);
    Value key = v->stack.back();
    pop_n(v, 1);
    Value old;
    SQRESULT r = protect(*v, false, [&] { old = delete_slot(*v, self, key); });
    if (SQ_SUCCEEDED(r) && pushval) v->stack.push_back(old);
    return r;
}

SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx) {
    if (!has(v, 3)) return fail(v, "not enough params in the stack");
    Value self = stack_at(*v, idx);
    Value key, val;
    pop_key_value(v, key, val);
    bool ok = false;
    // An error raised inside set is returned as is; a set that simply reports false becomes "the
    // index doesn't exist".
    SQRESULT r = protect(*v, false, [&] { ok = set(*v, self, key, val); });
    if (SQ_FAILED(r)) return r;
    return ok ? SQ_OK : fail(v, "the index doesn't exist");
}

// Pops the key on every path after the lookup, and pushes the value only when it was found. The
// target stays where it is.
SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx) {
    if (!has(v, 2)) return fail(v, "not enough params in the stack");
    Value self = stack_at(*v, idx);
    Value key = v->stack.back();
    bool ok = false;
    Value out;
    SQRESULT r = protect(*v, false, [&] { ok = get(*v, self, key, out); });
    pop_n(v, 1);
    if (SQ_FAILED(r)) return r;
    if (!ok) return fail(v, "the index doesn't exist");
    v->stack.push_back(out);
    return SQ_OK;
}

SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx) {
    if (!has(v, 2)) return fail(v, "not enough params in the stack");
    Value self = stack_at(*v, idx);
    Value key = v->stack.back();
    pop_n(v, 1);
    Value out;
    // Uses raw_get in place of get; the key is already popped when this fails.
    if (!raw_get(*v, self, key, out)) return fail(v, "the index doesn't exist");
    v->stack.push_back(out);
    return SQ_OK;
}

// A null key is refused before any type is looked at. Tables are set directly, classes go through
// class_rawset, and instances and arrays use the ordinary set, which raises when the index does
// not exist.
SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx) {
    if (!has(v, 3)) return fail(v, "not enough params in the stack");
    Value self = stack_at(*v, idx);
    Value key, val;
    pop_key_value(v, key, val);
    if (key.is_null()) return fail(v, "null key");
    switch (self.type) {
        case OT_TABLE: table_of(self)->set(key, val); return SQ_OK;
        case OT_CLASS: return protect(*v, false, [&] { class_rawset(*v, class_of(self), key, val); });
        case OT_INSTANCE:
        case OT_ARRAY:
            return protect(*v, false, [&] {
                if (!set(*v, self, key, val)) raise_msg(*v, "the index doesn't exist");
            });
        default: return fail(v, "rawset works only on array/table/class and instance");
    }
}

SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    if (!has(v, 2)) return fail(v, "not enough params in the stack");
    Value self = stack_at(*v, idx);
    Value key = v->stack.back();
    pop_n(v, 1);
    // Only tables are accepted; the key is already popped when another type fails.
    if (self.type != OT_TABLE) return fail(v, "invalid type");
    Value old;
    table_of(self)->remove(key, &old);
    // With pushval, old is pushed even when remove did not fill it.
    if (pushval) v->stack.push_back(old);
    return SQ_OK;
}

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx) {
    Value self = stack_at(*v, idx);
    // The array type is checked before the stack depth, and both failures give the same message.
    if (self.type != OT_ARRAY || !has(v, 2)) return fail(v, "wrong type");
    Value val = v->stack.back();
    pop_n(v, 1);
    array_of(self)->items.push_back(val);
    // recharge follows each change to items, here and in sq_clear.
    array_of(self)->recharge();
    return SQ_OK;
}

SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx) {
    Value self = stack_at(*v, idx);
    if (self.type == OT_TABLE)
        table_of(self)->clear_all();
    else if (self.type == OT_ARRAY) {
        array_of(self)->items.clear();
        array_of(self)->recharge();
    } else {
        return fail(v, "clear only works on table and array");
    }
    return SQ_OK;
}

// ---------------------------------------------------------------- calls

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror) {
    int top = static_cast<int>(v->stack.size());
    // params counts the environment, so fewer than 1 is refused.
    if (params < 1 || top - params - 1 < frame_base(v)) return fail(v, "not enough params in the stack");
    Value fn = v->stack[static_cast<size_t>(top - params - 1)];
    std::vector<Value> args(v->stack.begin() + (top - params), v->stack.end());
    v->stack.resize(static_cast<size_t>(top - params));
    // Calling what is not a function fails with no error of its own.
    if (!callable(*v, fn)) return SQ_ERROR;
    // A script function given the wrong number of arguments never starts:
    // the failure is the caller's, reported only when there is no caller.
    if (!arity_ok(fn, static_cast<int>(params))) {
        v->lasterror = new_string(*v, "wrong number of parameters");
        // A wrong argument count is passed to report_error only at the outermost level, when no
        // call is running.
        if (raiseerror && v->calls.empty()) {
            StackAnchor anchor(*v);
            report_error(*v, v->lasterror);
        }
        return SQ_ERROR;
    }
    // Whatever the call leaves above the function is cut back. The result is pushed only on
    // success and only when retval is set.
    size_t keep = v->stack.size();
    Value result;
    SQRESULT r = protect(*v, raiseerror != 0, [&] { result = call(*v, fn, args.data(), params); });
    if (v->stack.size() > keep) v->stack.resize(keep);
    if (SQ_SUCCEEDED(r) && retval) v->stack.push_back(result);
    return r;
}

SQRESULT sq_getlasterror(HSQUIRRELVM v) {
    // Pushes null when no error is recorded.
    v->stack.push_back(v->lasterror);
    return SQ_OK;
}
void sq_reseterror(HSQUIRRELVM v) { v->lasterror = Value(); }
SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err) {
    // A null message records an empty string.
    v->lasterror = new_string(*v, err ? String16(err) : String16());
    return SQ_ERROR;
}
// Pops the top into lasterror; it returns SQ_ERROR on every path.
SQRESULT sq_throwobject(HSQUIRRELVM v) {
    if (!has(v, 1)) return SQ_ERROR;
    v->lasterror = v->stack.back();
    v->stack.pop_back();
    return SQ_ERROR;
}

// Level 0 is the innermost call. A native frame reports "NATIVE" as its source and -1 as its line.
// A frame with neither a closure nor a native gives null names and the line from frame_line.
SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si) {
    if (level < 0 || static_cast<size_t>(level) >= v->calls.size()) return SQ_ERROR;
    const CallInfo& ci = v->calls[v->calls.size() - 1 - static_cast<size_t>(level)];
    si->funcname = nullptr;
    si->source = nullptr;
    si->line = frame_line(ci);
    if (ci.closure) {
        const FuncProto& p = *ci.closure->proto;
        if (p.name.type == OT_STRING) si->funcname = str_of(p.name)->s.c_str();
        if (p.source.type == OT_STRING) si->source = str_of(p.source)->s.c_str();
    } else if (ci.native) {
        if (ci.native->name.type == OT_STRING) si->funcname = str_of(ci.native->name)->s.c_str();
        si->source = u"NATIVE";
        si->line = -1;
    }
    return SQ_OK;
}

// Indexes run over the closure's outer variables first, then over the locals live at the frame's
// current instruction. The value is pushed and its name returned; nullptr means nothing was
// pushed. With 2 outers, idx 3 is the second live local.
const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx) {
    if (level >= v->calls.size()) return nullptr;
    const CallInfo& ci = v->calls[v->calls.size() - 1 - level];
    if (!ci.closure) return nullptr;
    ClosureObj* cl = ci.closure;
    const FuncProto& p = *cl->proto;
    if (idx < p.outers.size()) {
        Value x = cell_of(cl->outers[idx])->v;
        v->stack.push_back(x);
        return str_of(p.outers[idx].name)->s.c_str();
    }
    idx -= static_cast<SQUnsignedInteger>(p.outers.size());
    // The locals whose live range holds the instruction the frame is at.
    ptrdiff_t at = std::max<ptrdiff_t>(ci.pc - p.bc.code.data() - 1, 0);
    for (const LocalRange& r : p.bc.locals) {
        if (r.start > at || at >= r.end) continue;
        if (idx-- != 0) continue;
        const LocalInfo* li = r.info;
        Value x = v->stack[static_cast<size_t>(ci.base + li->slot)];
        // A captured local holds its cell in the slot, so the value inside the cell is pushed
        // instead.
        if (li->captured && x.type == OT_OUTER) x = Value(cell_of(x)->v);
        v->stack.push_back(x);
        return str_of(li->name)->s.c_str();
    }
    return nullptr;
}
