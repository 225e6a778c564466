// Interpreter: runs compiled functions over the VM's value stack.
//
// A script calling a script function pushes a frame record and goes on in
// the same loop, so script recursion uses no C++ stack and is bounded by a
// frame count.  Code that re-enters the engine from C++ (natives calling
// back, metamethods, the host) starts a loop of its own; those loops and
// the natives in progress are bounded together by a count, as in Squirrel
// 3.1, and by the thread's stack.
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "script/sq_lexer.h"
#include "script/sq_vm.h"

namespace sqi {

namespace {

// C++ stack the engine may use: half the thread's stack, at most this.
constexpr ptrdiff_t kStackBudget = ptrdiff_t(6) << 20;
// Script frames in progress.
constexpr size_t kMaxFrames = 150000;
// Value stack slots (64 MiB).
constexpr size_t kMaxStack = size_t(1) << 22;
// Natives and nested runs of the interpreter in progress, counted
// together, as Squirrel 3.1 bounds them.
constexpr int kMaxNativeCalls = 100;

// Counts a native or a nested run while it is in progress. One past the
// bound never starts: the error goes, unreported, to the level that asked
// for it, as in Squirrel 3.1.
struct NativeCallCount {
    SQVM& vm;
    explicit NativeCallCount(SQVM& v) : vm(v) {
        if (vm.depth >= kMaxNativeCalls) {
            vm.lasterror = new_string(vm, "Native stack overflow");
            fail_silently(vm);
        }
        ++vm.depth;
    }
    ~NativeCallCount() { --vm.depth; }
    NativeCallCount(const NativeCallCount&) = delete;
    NativeCallCount& operator=(const NativeCallCount&) = delete;
};

struct ExecGuard {
    SQVM& vm;
    size_t n;
    ExecGuard(SQVM& v, bool raise) : vm(v), n(v.execs.size()) { vm.execs.push_back({raise, 0}); }
    ~ExecGuard() { vm.execs.resize(n); }
};

[[noreturn]] void index_error(SQVM& vm, const Value& key) {
    raise_msg(vm, "the index '" + value_text(key) + "' does not exist");
}

inline void put_int(Value& d, SQInteger i) {
    if (d.is_ref()) d = Value();
    d.type = OT_INTEGER;
    d.u.i = i;
}
inline void put_float(Value& d, SQFloat f) {
    if (d.is_ref()) d = Value();
    d.type = OT_FLOAT;
    d.u.f = f;
}
inline void put_bool(Value& d, bool b) {
    if (d.is_ref()) d = Value();
    d.type = OT_BOOL;
    d.u.p = nullptr;
    d.u.b = b;
}

void pop_trap(SQVM& vm) {
    const Trap& t = vm.traps.back();
    if (t.exec < vm.execs.size()) --vm.execs[t.exec].traps;
    vm.traps.pop_back();
}

Value root_of(SQVM& vm, const ClosureObj* cl) { return cl->root.type == OT_TABLE ? cl->root : vm.root; }

Value get_name(SQVM& vm, const ClosureObj* cl, const Value& self, const Value& key) {
    Value out;
    if (get(vm, self, key, out)) return out;
    if (get(vm, root_of(vm, cl), key, out)) return out;
    index_error(vm, key);
}

void set_name(SQVM& vm, const ClosureObj* cl, const Value& self, const Value& key, const Value& v) {
    if (set(vm, self, key, v)) return;
    Value root = root_of(vm, cl);
    if (Value* p = table_of(root)->find(key)) {
        *p = v;
        return;
    }
    index_error(vm, key);
}

// Empties a stack slot; the old value is released after, so that whatever
// its release runs never sees it.
inline void clear_slot(Value& v) {
    if (v.is_ref()) {
        Obj* o = v.u.o;
        v.type = OT_NULL;
        v.u.p = nullptr;
        release_obj(o);
    } else {
        v.type = OT_NULL;
        v.u.p = nullptr;
    }
}

// The value stack is at least as long as the running frame's registers, and
// every slot above them is null, so a new frame need not clear what lies
// beyond the caller's registers.

// Pushes the frame of closure fnv, whose this and arguments are at
// stack[nb, nb + nargs); stack[nb + nargs, stale) may hold leftovers.
// Raises, leaving the frames as they were, when the call cannot start.
// A tail call replaces the running frame and takes over its target and
// flags; that frame goes only once the call is sure to start, so that an
// error in starting it is still its own.
void enter(SQVM& vm, const Value& fnv, int nb, int nargs, size_t stale, int target, uint8_t flags, bool tail = false) {
    ClosureObj* cl = closure_of(fnv);
    const FuncProto& p = *cl->proto;
    if (p.generator) raise_msg(vm, "generators are not supported");
    if (!arity_ok(fnv, nargs)) raise_msg(vm, "wrong number of parameters");
    int nparams = static_cast<int>(p.params.size()) - (p.varargs ? 1 : 0);
    size_t need = static_cast<size_t>(nb) + static_cast<size_t>(p.bc.frame);
    size_t frames = vm.calls.size() - (tail ? 1 : 0);
    if (frames >= kMaxFrames || need > kMaxStack) raise_msg(vm, "stack overflow");
    Value fn = fnv;  // fnv may be a stack slot
    Value varg;
    if (p.varargs) {
        varg = new_array(vm, 0);
        auto& items = array_of(varg)->items;
        for (int i = nparams; i < nargs; ++i) items.push_back(vm.stack[static_cast<size_t>(nb + i)]);
        array_of(varg)->recharge();
    }
    size_t old_size = vm.stack.size();
    if (old_size < need) vm.stack.resize(need);
    // The frame left may hold the only reference to its closure (a compiled
    // unit's), whose code the loop still points into: it is released once
    // the new frame stands.
    Value leaving;
    if (tail) {
        CallInfo& me = vm.calls.back();
        leaving = std::move(me.fn);
        target = me.target;
        flags = me.flags;
        vm.calls.pop_back();
    }
    // Registers above the arguments start empty, whatever the caller left there.
    size_t kept = static_cast<size_t>(nb + std::min(nargs, nparams));
    size_t end = std::min(old_size, std::max(stale, need));
    for (size_t i = kept; i < end; ++i) clear_slot(vm.stack[i]);
    for (int i = nargs; i < nparams; ++i)
        vm.stack[static_cast<size_t>(nb + i)] = cl->defaults[static_cast<size_t>(i - (nparams - p.ndefaults))];
    if (p.varargs) vm.stack[static_cast<size_t>(nb + nparams)] = std::move(varg);
    if (!cl->env.is_null()) vm.stack[static_cast<size_t>(nb)] = cl->env;
    vm.calls.push_back({std::move(fn), cl, nullptr, nb, p.bc.code.data(), target, flags});
}

std::string mask_text(uint32_t mask) {
    static const struct {
        uint32_t t;
        const char* n;
    } names[] = {
        {OT_NULL, "null"},           {OT_INTEGER, "integer"},
        {OT_FLOAT, "float"},         {OT_BOOL, "bool"},
        {OT_STRING, "string"},       {OT_TABLE, "table"},
        {OT_ARRAY, "array"},         {OT_USERDATA, "userdata"},
        {OT_CLOSURE, "function"},    {OT_NATIVECLOSURE, "function"},
        {OT_GENERATOR, "generator"}, {OT_USERPOINTER, "userdata"},
        {OT_THREAD, "thread"},       {OT_FUNCPROTO, "function"},
        {OT_CLASS, "class"},         {OT_INSTANCE, "instance"}};  // type names in bit order, as Squirrel lists them
    std::string out;
    for (const auto& n : names) {
        if (mask & (n.t & 0xFFFFFF)) {
            if (!out.empty()) out += "|";
            out += n.n;
        }
    }
    return out;
}

// Calls native fnv with this and the arguments at stack[nb, nb + nargs).
// False when it fails, with the error in lasterror; nothing is reported
// here, a native's failure is an error of the script that called it.
bool native_call(SQVM& vm, const Value& fnv, int nb, int nargs, Value& result) {
    Value fn = fnv;
    NativeObj* nc = native_of(fn);
    Value self = nargs > 0 ? vm.stack[static_cast<size_t>(nb)] : Value();
    bool failed = false;
    size_t calls = vm.calls.size();
    {
        ExecGuard exec(vm, false);
        try {
            NativeCallCount count(vm);
            if ((nc->nparamscheck > 0 && nargs != nc->nparamscheck) ||
                (nc->nparamscheck < 0 && nargs < -nc->nparamscheck))
                raise_msg(vm, "wrong number of parameters");
            for (size_t i = 0; i < nc->typecheck.size() && i < static_cast<size_t>(nargs); ++i) {
                uint32_t m = nc->typecheck[i];
                const Value& a = vm.stack[static_cast<size_t>(nb) + i];
                if (m != 0xFFFFFFFFu && !(a.type & 0xFFFFFF & m))
                    raise_msg(vm, "parameter " + std::to_string(i) + " has an invalid type '" + type_name(a.type) +
                                      "' ; expected: '" + mask_text(m) + "'");
            }
            size_t top = static_cast<size_t>(nb + nargs);
            if (top + nc->freevars.size() + 64 > kMaxStack) raise_msg(vm, "stack overflow");
            vm.stack.resize(top);
            for (auto& fv : nc->freevars) vm.stack.push_back(fv);
            if (!nc->env.is_null()) vm.stack[static_cast<size_t>(nb)] = nc->env;
            vm.calls.push_back({fn, nullptr, nc, nb, nullptr, 0, 0});
            SQInteger r = nc->fn(&vm);
            if (r < 0)
                failed = true;
            else if (r > 0 && vm.stack.size() > static_cast<size_t>(nb))
                result = vm.stack.back();
        } catch (ScriptError&) {
            // A library native raised, or a call it made failed.
            failed = true;
        }
        vm.calls.resize(calls);
    }
    // Natives change arrays in place; their size is re-accounted here once.
    if (self.type == OT_ARRAY) array_of(self)->recharge();
    if (!failed && result.type == OT_ARRAY) array_of(result)->recharge();
    return !failed;
}

// The frame state the loop works with, reloaded whenever the frame changes.
struct Regs {
    ClosureObj* cl;
    const Bytecode* bc;
    const Instr* code;
    const Value* K;
    int base;
};

inline void load(SQVM& vm, Regs& r, const Instr*& pc) {
    CallInfo& ci = vm.calls.back();
    r.cl = ci.closure;
    r.bc = &r.cl->proto->bc;
    r.code = r.bc->code.data();
    r.K = r.bc->consts.data();
    r.base = ci.base;
    pc = ci.pc;
}

// Statement starts: the operation limit and the host's interrupt flag.
void count_ops(SQVM& vm, int n) {
    vm.ops += static_cast<uint64_t>(n);
    if (vm.oplimit && vm.ops > vm.oplimit) raise_msg(vm, "operation limit exceeded");
    if (vm.interrupt && vm.interrupt->load(std::memory_order_relaxed)) raise_msg(vm, "interrupted");
}

// String + string and string + integer (either way round) are built here;
// other concatenations go through the general conversion.
inline bool concat_fast(const Value& x, const Value& y) {
    return (x.type == OT_STRING && (y.type == OT_STRING || y.type == OT_INTEGER)) ||
           (y.type == OT_STRING && x.type == OT_INTEGER);
}
// An integer's decimal digits, written backwards from `end`; returns the
// first unit.
inline char16_t* int_text(SQInteger i, char16_t* end) {
    uint32_t u = static_cast<uint32_t>(i);
    if (i < 0) u = 0u - u;
    do {
        *--end = static_cast<char16_t>(u'0' + u % 10);
        u /= 10;
    } while (u);
    if (i < 0) *--end = u'-';
    return end;
}
Value concat(SQVM& vm, const Value& x, const Value& y) {
    // The text of an integer operand is made first, so that the result is
    // allocated once at its exact size.
    char16_t xd[12], yd[12];
    const char16_t *xs, *ys;
    size_t xn, yn;
    if (x.type == OT_STRING) {
        xs = str_of(x)->s.data();
        xn = str_of(x)->s.size();
    } else {
        xs = int_text(x.u.i, xd + 12);
        xn = static_cast<size_t>(xd + 12 - xs);
    }
    if (y.type == OT_STRING) {
        ys = str_of(y)->s.data();
        yn = str_of(y)->s.size();
    } else {
        ys = int_text(y.u.i, yd + 12);
        yn = static_cast<size_t>(yd + 12 - ys);
    }
    need_memory(vm, (xn + yn) * sizeof(char16_t) + 64);
    String16 s(xn + yn, u'\0');
    std::char_traits<char16_t>::copy(&s[0], xs, xn);
    std::char_traits<char16_t>::copy(&s[0] + xn, ys, yn);
    return new_string(vm, std::move(s));
}

// `<`, `<=`, `>` or `>=` as OP_LT ... OP_GE.
inline bool less_etc(SQVM& vm, int op, const Value& x, const Value& y) {
    if (x.type == OT_INTEGER && y.type == OT_INTEGER) {
        switch (op) {
            case OP_LT: return x.u.i < y.u.i;
            case OP_LE: return x.u.i <= y.u.i;
            case OP_GT: return x.u.i > y.u.i;
            default: return x.u.i >= y.u.i;
        }
    }
    Value xv = x, yv = y;  // a _cmp metamethod may move the stack
    int tok = op == OP_LT ? int('<') : op == OP_LE ? int(TK_LE) : op == OP_GT ? int('>') : int(TK_GE);
    return relational(vm, tok, xv, yv);
}

int bitwise_token(int code) {
    switch (code) {
        case 'L': return TK_SHIFTL;
        case 'R': return TK_SHIFTR;
        case 'U': return TK_USHIFTR;
        default: return code;
    }
}

// Writes a foreach variable: through its cell when a closure captured it.
inline void put_var(Value* R, int reg, bool captured, Value v) {
    Value& s = R[reg];
    if (captured && s.type == OT_OUTER)
        cell_of(s)->v = std::move(v);
    else
        s = std::move(v);
}

// Runs frames from the newest until the one marked CI_ENTRY returns.
Value loop(SQVM& vm) {
    Regs f;
    const Instr* pc;
    load(vm, f, pc);
#define RK(o) ((o) >= 0 ? R[(o)] : f.K[~(o)])
#define SLOT(o) vm.stack[static_cast<size_t>(f.base + (o))]
    for (;;) {
        const Instr& I = *pc++;
        vm.calls.back().pc = pc;
        if (I.ops && (vm.oplimit || vm.interrupt)) count_ops(vm, I.ops);
        Value* R = vm.stack.data() + f.base;
        switch (I.op) {
            case OP_NOP: break;
            case OP_MOVE: R[I.a] = RK(I.b); break;
            case OP_LOADNULL: R[I.a] = Value(); break;
            case OP_LOADROOT: R[I.a] = root_of(vm, f.cl); break;
            case OP_LOADBASE: R[I.a] = f.cl->base; break;
            case OP_GETCELL: {
                const Value& s = R[I.b];
                if (s.type == OT_OUTER)
                    R[I.a] = cell_of(s)->v;
                else
                    R[I.a] = s;
                break;
            }
            case OP_SETCELL: {
                Value v = RK(I.b);
                Value& s = R[I.a];
                if (s.type == OT_OUTER)
                    cell_of(s)->v = std::move(v);
                else
                    s = std::move(v);
                break;
            }
            case OP_NEWCELL: {
                CellObj* c = vm.heap.make<CellObj>();
                Value cv(c);
                c->v = RK(I.b);
                R[I.a] = std::move(cv);
                break;
            }
            case OP_GETOUTER: R[I.a] = cell_of(f.cl->outers[static_cast<size_t>(I.b)])->v; break;
            case OP_SETOUTER: cell_of(f.cl->outers[static_cast<size_t>(I.a)])->v = RK(I.b); break;
            case OP_GETNAME: {
                const Value& key = RK(I.b);
                if (R[0].type == OT_TABLE) {
                    if (Value* p = table_of(R[0])->find(key)) {
                        R[I.a] = *p;
                        break;
                    }
                }
                Value self = R[0], k = key;
                Value out = get_name(vm, f.cl, self, k);
                SLOT(I.a) = std::move(out);
                break;
            }
            case OP_SETNAME: {
                const Value& key = RK(I.a);
                if (R[0].type == OT_TABLE) {
                    if (Value* p = table_of(R[0])->find(key)) {
                        *p = RK(I.b);
                        break;
                    }
                }
                Value self = R[0], k = key, v = RK(I.b);
                set_name(vm, f.cl, self, k, v);
                break;
            }
            case OP_NEWSLOTNAME: {
                Value self = R[0], k = RK(I.a), v = RK(I.b);
                newslot(vm, self, k, v, false);
                break;
            }
            case OP_GET: {
                const Value& o = R[I.b];
                const Value& k = RK(I.c);
                if (o.type == OT_TABLE) {
                    if (Value* p = table_of(o)->find(k)) {
                        R[I.a] = *p;
                        break;
                    }
                } else if (o.type == OT_ARRAY && k.type == OT_INTEGER) {
                    auto& items = array_of(o)->items;
                    if (k.u.i >= 0 && static_cast<size_t>(k.u.i) < items.size()) {
                        R[I.a] = items[static_cast<size_t>(k.u.i)];
                        break;
                    }
                }
                Value ov = o, kv = k, out;
                if (!get(vm, ov, kv, out)) index_error(vm, kv);
                SLOT(I.a) = std::move(out);
                break;
            }
            case OP_SET: {
                Value& o = R[I.a];
                const Value& k = RK(I.b);
                if (o.type == OT_TABLE) {
                    if (Value* p = table_of(o)->find(k)) {
                        *p = RK(I.c);
                        break;
                    }
                } else if (o.type == OT_ARRAY && k.type == OT_INTEGER) {
                    auto& items = array_of(o)->items;
                    if (k.u.i >= 0 && static_cast<size_t>(k.u.i) < items.size()) {
                        items[static_cast<size_t>(k.u.i)] = RK(I.c);
                        break;
                    }
                }
                Value ov = o, kv = k, vv = RK(I.c);
                if (!set(vm, ov, kv, vv)) index_error(vm, kv);
                break;
            }
            case OP_NEWSLOT: {
                if (R[I.a].type == OT_TABLE && RK(I.b).type != OT_NULL) {
                    // Without a delegate there is no _newslot to ask.
                    TableObj* t = table_of(R[I.a]);
                    if (t->delegate.is_null()) {
                        if (Value* p = t->find(RK(I.b))) {
                            *p = RK(I.c);
                            break;
                        }
                        need_memory(vm, 64);
                        t->set(RK(I.b), RK(I.c));
                        break;
                    }
                }
                Value o = R[I.a], k = RK(I.b), v = RK(I.c);
                newslot(vm, o, k, v, false);
                break;
            }
            case OP_DELETE: {
                Value o = R[I.b], k = RK(I.c);
                Value old = delete_slot(vm, o, k);
                SLOT(I.a) = std::move(old);
                break;
            }
            case OP_ADD:
            case OP_SUB:
            case OP_MUL: {
                const Value &x = RK(I.b), &y = RK(I.c);
                if (x.type == OT_INTEGER && y.type == OT_INTEGER) {
                    uint32_t a = static_cast<uint32_t>(x.u.i), b = static_cast<uint32_t>(y.u.i);
                    uint32_t r = I.op == OP_ADD ? a + b : I.op == OP_SUB ? a - b : a * b;
                    put_int(R[I.a], static_cast<SQInteger>(r));
                    break;
                }
                if (x.is_number() && y.is_number()) {
                    SQFloat a = x.as_float(), b = y.as_float();
                    put_float(R[I.a], I.op == OP_ADD ? a + b : I.op == OP_SUB ? a - b : a * b);
                    break;
                }
                if (I.op == OP_ADD && concat_fast(x, y)) {
                    Value r = concat(vm, x, y);
                    SLOT(I.a) = std::move(r);
                    break;
                }
                Value xv = x, yv = y;
                Value r = arith(vm, I.op == OP_ADD ? '+' : I.op == OP_SUB ? '-' : '*', xv, yv);
                SLOT(I.a) = std::move(r);
                break;
            }
            case OP_DIV:
            case OP_MOD: {
                const Value &x = RK(I.b), &y = RK(I.c);
                if (x.type == OT_INTEGER && y.type == OT_INTEGER && y.u.i != 0 && y.u.i != -1) {
                    put_int(R[I.a], I.op == OP_DIV ? x.u.i / y.u.i : x.u.i % y.u.i);
                    break;
                }
                Value xv = x, yv = y;
                Value r = arith(vm, I.op == OP_DIV ? '/' : '%', xv, yv);
                SLOT(I.a) = std::move(r);
                break;
            }
            case OP_EQ:
            case OP_NE: {
                bool eq = equal(RK(I.b), RK(I.c));
                put_bool(R[I.a], I.op == OP_EQ ? eq : !eq);
                break;
            }
            case OP_LT:
            case OP_LE:
            case OP_GT:
            case OP_GE: {
                bool r = less_etc(vm, I.op, RK(I.b), RK(I.c));
                put_bool(SLOT(I.a), r);
                break;
            }
            case OP_BINARY: {
                const Value &x = RK(I.b), &y = RK(I.c);
                int op = I.x;
                if (x.type == OT_INTEGER && y.type == OT_INTEGER && (op == '&' || op == '|' || op == '^')) {
                    put_int(R[I.a], op == '&' ? (x.u.i & y.u.i) : op == '|' ? (x.u.i | y.u.i) : (x.u.i ^ y.u.i));
                    break;
                }
                Value xv = x, yv = y, r;
                switch (op) {
                    case 'C': r = Value::integer(compare(vm, xv, yv)); break;
                    case 'i': r = Value::boolean(exists(vm, yv, xv)); break;
                    case 'o': r = Value::boolean(instance_of(vm, xv, yv)); break;
                    default: r = bitwise(vm, bitwise_token(op), xv, yv);
                }
                SLOT(I.a) = std::move(r);
                break;
            }
            case OP_UNARY: {
                const Value& x = RK(I.b);
                switch (I.x) {
                    case '-':
                        if (x.type == OT_INTEGER) {
                            put_int(R[I.a], static_cast<SQInteger>(0u - static_cast<uint32_t>(x.u.i)));
                        } else if (x.type == OT_FLOAT) {
                            put_float(R[I.a], -x.u.f);
                        } else {
                            Value xv = x;
                            Value r = negate(vm, xv);
                            SLOT(I.a) = std::move(r);
                        }
                        break;
                    case '!': put_bool(R[I.a], !truthy(x)); break;
                    case '~':
                        if (x.type != OT_INTEGER)
                            raise_msg(vm, std::string("attempt to perform a bitwise op on a ") + type_name(x.type));
                        put_int(R[I.a], ~x.u.i);
                        break;
                    case 't': {
                        Value xv = x;
                        Value r = type_of(vm, xv);
                        SLOT(I.a) = std::move(r);
                        break;
                    }
                    case 'c': {
                        Value xv = x;
                        Value r = clone_value(vm, xv);
                        SLOT(I.a) = std::move(r);
                        break;
                    }
                    default:
                        raise_msg(vm, std::string("trying to resume a '") + type_name(x.type) +
                                          "',only genenerator can be resumed");
                }
                break;
            }
            case OP_JMP: pc = f.code + I.c; break;
            case OP_JMPF:
                if (!truthy(R[I.a])) pc = f.code + I.c;
                break;
            case OP_JMPT:
                if (truthy(R[I.a])) pc = f.code + I.c;
                break;
            case OP_JCMP: {
                const Value &x = RK(I.a), &y = RK(I.b);
                int op = I.x & 0xFF;
                bool r;
                if (op == OP_EQ || op == OP_NE) {
                    r = equal(x, y) == (op == OP_EQ);
                } else {
                    r = less_etc(vm, op, x, y);
                }
                if (r == ((I.x >> 8) != 0)) pc = f.code + I.c;
                break;
            }
            case OP_CALL:
            case OP_TAILCALL: {
                int fr = I.b, n = I.c;
                Value& callee = R[fr];
                if (callee.type == OT_CLOSURE) {
                    if (I.op == OP_TAILCALL && !closure_of(callee)->proto->generator) {
                        // The callee takes this frame's place: its this and
                        // arguments go to the frame's first registers before
                        // the call is checked, as in Squirrel.
                        Value fn = callee;
                        for (int i = 0; i < n; ++i) R[i] = std::move(R[fr + 1 + i]);
                        enter(vm, fn, f.base, n, static_cast<size_t>(f.base + f.bc->frame), 0, 0, true);
                    } else {
                        enter(vm, callee, f.base + fr + 1, n, static_cast<size_t>(f.base + f.bc->frame), f.base + I.a,
                              0);
                    }
                    load(vm, f, pc);
                    break;
                }
                int nb = f.base + fr + 1;
                int frame = f.bc->frame;
                if (callee.type == OT_NATIVECLOSURE) {
                    Value res;
                    bool ok = native_call(vm, callee, nb, n, res);
                    vm.stack.resize(static_cast<size_t>(f.base + frame));
                    if (!ok) raise(vm, vm.lasterror);
                    SLOT(I.a) = std::move(res);
                    break;
                }
                if (callee.type == OT_CLASS) {
                    // The target gets the instance only once the constructor
                    // has returned: one that fails leaves it as it was.
                    Value cls = callee;
                    Value inst = new_instance(vm, cls);
                    Value c = constructor_of(vm, cls);
                    if (c.is_null()) {
                        SLOT(I.a) = std::move(inst);
                        break;
                    }
                    vm.stack[static_cast<size_t>(nb)] = inst;
                    if (c.type == OT_CLOSURE) {
                        // Meanwhile the callee's register, just below the
                        // constructor's frame, holds the instance.
                        vm.stack[static_cast<size_t>(nb - 1)] = std::move(inst);
                        enter(vm, c, nb, n, static_cast<size_t>(f.base + frame), f.base + I.a, CI_CTOR);
                        load(vm, f, pc);
                        break;
                    }
                    Value ignored;
                    bool ok = native_call(vm, c, nb, n, ignored);
                    vm.stack.resize(static_cast<size_t>(f.base + frame));
                    if (!ok) raise(vm, vm.lasterror);
                    SLOT(I.a) = std::move(inst);
                    break;
                }
                // Tables and instances with _call; anything else fails there.
                Value fn = callee;
                std::vector<Value> args(vm.stack.begin() + nb, vm.stack.begin() + nb + n);
                Value r = call(vm, fn, args.data(), n);
                SLOT(I.a) = std::move(r);
                break;
            }
            case OP_RETURN: {
                Value res;
                if (!I.x) res = I.a >= 0 ? std::move(R[I.a]) : f.K[~I.a];
                size_t me = vm.calls.size() - 1;
                while (!vm.traps.empty() && vm.traps.back().call == me) pop_trap(vm);
                CallInfo& ci = vm.calls.back();
                if (ci.flags & CI_ENTRY) return res;
                int target = ci.target;
                size_t from = static_cast<size_t>(ci.base), to = from + static_cast<size_t>(f.bc->frame);
                bool ctor = (ci.flags & CI_CTOR) != 0;
                vm.calls.pop_back();
                load(vm, f, pc);
                Value* slots = vm.stack.data();
                for (size_t i = from; i < to; ++i) clear_slot(slots[i]);
                size_t top = static_cast<size_t>(f.base + f.bc->frame);
                if (vm.stack.size() < top) vm.stack.resize(top);
                // A constructor's caller receives the instance, not the result.
                if (ctor)
                    vm.stack[static_cast<size_t>(target)] = std::move(vm.stack[from - 1]);
                else
                    vm.stack[static_cast<size_t>(target)] = std::move(res);
                break;
            }
            case OP_NEWTABLE: R[I.a] = new_table(vm, static_cast<size_t>(I.b)); break;
            case OP_TABLESLOT: {
                const Value& k = RK(I.b);
                if (k.is_null()) raise_msg(vm, "null cannot be used as index");
                need_memory(vm, 64);
                table_of(R[I.a])->set(k, RK(I.c));
                break;
            }
            case OP_NEWARRAY: {
                need_memory(vm, static_cast<size_t>(I.b) * sizeof(Value));
                Value a = new_array(vm, 0);
                array_of(a)->items.reserve(static_cast<size_t>(I.b));
                array_of(a)->recharge();
                R[I.a] = std::move(a);
                break;
            }
            case OP_APPEND: {
                ArrayObj* a = array_of(R[I.a]);
                a->items.push_back(RK(I.b));
                a->recharge();
                break;
            }
            case OP_CLOSURE: {
                const std::shared_ptr<FuncProto>& proto = f.bc->children[static_cast<size_t>(I.c)];
                Value cv = make_closure(vm, proto, vm.root);
                ClosureObj* c = closure_of(cv);
                c->outers.reserve(proto->outers.size());
                for (const auto& o : proto->outers) {
                    if (o.from_local) {
                        Value& sv = R[o.index];
                        if (sv.type != OT_OUTER) {  // not declared yet on this path: capture it now
                            CellObj* cell = vm.heap.make<CellObj>();
                            cell->v = sv;
                            sv = Value(cell);
                        }
                        c->outers.push_back(sv);
                    } else {
                        c->outers.push_back(f.cl->outers[static_cast<size_t>(o.index)]);
                    }
                }
                for (int i = 0; i < I.x; ++i) c->defaults.push_back(R[I.b + i]);
                R[I.a] = std::move(cv);
                break;
            }
            case OP_NEWCLASS: {
                Value base = RK(I.b);
                if (I.x) {
                    if (!base.is_null() && base.type != OT_CLASS)
                        raise_msg(vm, std::string("trying to inherit from a ") + type_name(base.type));
                    break;
                }
                Value attrs = RK(I.c);
                Value cls = new_class(vm, base, attrs);
                SLOT(I.a) = std::move(cls);
                break;
            }
            case OP_CLASSMEMBER: {
                Value cls = R[I.a], k = R[I.b], v = R[I.b + 1], mattrs = R[I.b + 2];
                ClassObj* c = class_of(cls);
                auto mm = c->meta.find(u"_newmember");
                if (mm != c->meta.end()) {
                    Value fn = mm->second;
                    Value args[4] = {k, v, mattrs, Value::boolean(I.x != 0)};
                    call_meta(vm, fn, cls, args, 4);
                    break;
                }
                class_newslot(vm, c, k, v, I.x != 0);
                if (!mattrs.is_null())
                    if (ClassMember* cm = c->find(k)) cm->attrs = mattrs;
                break;
            }
            case OP_NEXT: {
                // Each step walks what the register holds then, as the
                // reference does: a local the body reassigns goes on from the
                // same position in its new value.  The iterator holds that
                // position (null before the first), or for _nexti the index
                // it gave last.
                const ForeachRegs& fr = f.bc->loops[I.x];
                const Value* cr = &R[I.a];
                if (cr->type == OT_OUTER) cr = &cell_of(*cr)->v;
                const Value& c = *cr;
                SQInteger pos = R[fr.iter].type == OT_INTEGER ? R[fr.iter].u.i : 0;
                Value k, v;
                bool more = false, by_pos = true;
                switch (c.type) {
                    case OT_ARRAY: {
                        auto& items = array_of(c)->items;
                        if (static_cast<size_t>(pos) < items.size()) {
                            k = Value::integer(pos);
                            v = items[static_cast<size_t>(pos)];
                            ++pos;
                            more = true;
                        }
                        break;
                    }
                    case OT_TABLE: more = table_next(table_of(c), pos, k, v); break;
                    case OT_STRING: {
                        const String16& s = str_of(c)->s;
                        if (static_cast<size_t>(pos) < s.size()) {
                            k = Value::integer(pos);
                            v = Value::integer(static_cast<SQInteger>(s[static_cast<size_t>(pos)]));
                            ++pos;
                            more = true;
                        }
                        break;
                    }
                    case OT_CLASS: more = class_next(class_of(c), pos, k, v); break;
                    case OT_INSTANCE:
                    case OT_USERDATA: {
                        Value cv = c, mm;
                        if (!get_meta(vm, cv, "_nexti", mm)) raise_msg(vm, "_nexti failed");
                        Value idx = R[fr.iter];
                        idx = call_meta(vm, mm, cv, &idx, 1);
                        // The iterator and the key take the index before it
                        // is checked: a walk that ends leaves the key null.
                        R = vm.stack.data() + f.base;
                        R[fr.iter] = idx;
                        put_var(R, fr.key, fr.key_captured, idx);
                        if (idx.is_null()) break;
                        if (!get(vm, cv, idx, v)) raise_msg(vm, "_nexti returned an invalid idx");
                        R = vm.stack.data() + f.base;
                        more = true;
                        by_pos = false;
                        break;
                    }
                    default: raise_msg(vm, std::string("cannot iterate ") + type_name(c.type));
                }
                if (!more) {
                    pc = f.code + I.c;
                    break;
                }
                if (by_pos) {
                    put_var(R, fr.key, fr.key_captured, std::move(k));
                    put_int(R[fr.iter], pos);
                }
                put_var(R, fr.val, fr.val_captured, std::move(v));
                break;
            }
            case OP_PUSHTRAP:
                vm.traps.push_back({vm.calls.size() - 1, f.code + I.c, I.a, vm.execs.size() - 1});
                if (!vm.execs.empty()) ++vm.execs.back().traps;
                break;
            case OP_POPTRAP:
                for (int i = 0; i < I.a; ++i) pop_trap(vm);
                break;
            case OP_THROW: {
                Value v = RK(I.a);
                raise(vm, v);
            }
            case OP_RAISE: {
                Value v = f.K[~I.a];
                raise(vm, v);
            }
        }
    }
#undef RK
#undef SLOT
}

// Runs the frame at vm.calls[entry] and the frames it calls; script errors
// go to the innermost try of this run, else they unwind out of it.
Value run(SQVM& vm, size_t entry) {
    for (;;) {
        try {
            return loop(vm);
        } catch (ScriptError&) {
            // An error that reaches this run from a nested one is an error
            // here too: report it if this execution reports.
            if (vm.raised_in != vm.execs.size()) {
                vm.raised_in = vm.execs.size();
                if (!vm.execs.empty()) {
                    const Execution& ex = vm.execs.back();
                    if ((ex.traps == 0 && ex.raise) || vm.notifyall) report_error(vm, vm.lasterror);
                }
            }
            if (vm.traps.empty() || vm.traps.back().call < entry) throw;
            Trap t = vm.traps.back();
            pop_trap(vm);
            vm.calls.resize(t.call + 1);
            CallInfo& ci = vm.calls.back();
            vm.stack.resize(static_cast<size_t>(ci.base + ci.closure->proto->bc.frame));
            vm.stack[static_cast<size_t>(ci.base + t.reg)] = vm.lasterror;
            ci.pc = t.handler;
            vm.raised_in = SIZE_MAX;
        }
    }
}

// Calls closure fn from C++: a run of its own on top of the stack.
Value call_closure(SQVM& vm, const Value& fn, const Value* args, int nargs) {
    NativeCallCount count(vm);
    struct Restore {
        SQVM& vm;
        size_t stack, calls;
        ~Restore() {
            while (!vm.traps.empty() && vm.traps.back().call >= calls) pop_trap(vm);
            vm.calls.resize(calls);
            vm.stack.resize(stack);
        }
    } restore{vm, vm.stack.size(), vm.calls.size()};
    std::vector<Value> copy;
    if (args >= vm.stack.data() && args < vm.stack.data() + vm.stack.size()) {
        copy.assign(args, args + nargs);
        args = copy.data();
    }
    int nb = static_cast<int>(vm.stack.size());
    if (vm.stack.size() + static_cast<size_t>(nargs) > kMaxStack) raise_msg(vm, "stack overflow");
    for (int i = 0; i < nargs; ++i) vm.stack.push_back(args[i]);
    enter(vm, fn, nb, nargs, vm.stack.size(), nb, CI_ENTRY);
    return run(vm, restore.calls);
}

// Half of the running thread's stack, at most kStackBudget: hosts may run
// scripts on worker threads with smaller stacks than the main thread.
ptrdiff_t stack_budget() {
    thread_local ptrdiff_t budget = [] {
        ptrdiff_t b = kStackBudget;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0 && size > 0)
                b = std::min<ptrdiff_t>(b, static_cast<ptrdiff_t>(size / 2));
            pthread_attr_destroy(&attr);
        }
        return b;
    }();
    return budget;
}

}  // namespace

bool stack_exhausted(SQVM& vm) {
    if (!vm.stack_anchor) return false;
    ptrdiff_t used = vm.stack_anchor - static_cast<const char*>(__builtin_frame_address(0));
    if (used < 0) used = -used;
    return used > stack_budget();
}

void check_depth(SQVM& vm) {
    // The error handler gets some headroom so that a stack overflow can
    // still be reported from the depth where it happened.
    ptrdiff_t base_budget = stack_budget();
    ptrdiff_t budget = vm.in_handler ? base_budget + (base_budget / 4) : base_budget;
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (vm.stack_anchor) {
        ptrdiff_t used = vm.stack_anchor - here;
        if (used < 0) used = -used;
        if (used > budget) raise_msg(vm, "stack overflow");
    }
}

bool arity_ok(const Value& fn, int nargs) {
    if (fn.type != OT_CLOSURE) return true;
    const FuncProto& p = *closure_of(fn)->proto;
    int nparams = static_cast<int>(p.params.size()) - (p.varargs ? 1 : 0);
    return p.varargs ? nargs >= nparams : (nargs <= nparams && nargs >= nparams - p.ndefaults);
}

bool callable(SQVM& vm, const Value& fn) {
    switch (fn.type) {
        case OT_CLOSURE:
        case OT_NATIVECLOSURE:
        case OT_CLASS: return true;
        case OT_TABLE:
        case OT_INSTANCE:
        case OT_USERDATA: {
            Value mm;
            return get_meta(vm, fn, "_call", mm);
        }
        default: return false;
    }
}

int frame_line(const CallInfo& ci) {
    if (!ci.closure) return -1;
    const FuncProto& p = *ci.closure->proto;
    ptrdiff_t at = ci.pc - p.bc.code.data() - 1;
    if (at < 0 || static_cast<size_t>(at) >= p.bc.lines.size()) return p.line;
    return p.bc.lines[static_cast<size_t>(at)];
}

Value call(SQVM& vm, const Value& fn, const Value* args, int nargs) {
    check_depth(vm);
    switch (fn.type) {
        case OT_CLOSURE: return call_closure(vm, fn, args, nargs);
        case OT_NATIVECLOSURE: {
            size_t saved = vm.stack.size();
            int nb = static_cast<int>(saved);
            if (saved + static_cast<size_t>(nargs) > kMaxStack) raise_msg(vm, "stack overflow");
            std::vector<Value> copy(args, args + nargs);
            for (auto& a : copy) vm.stack.push_back(std::move(a));
            Value r;
            bool ok = native_call(vm, fn, nb, nargs, r);
            vm.stack.resize(saved);
            // A failing native reports nothing by itself; the script level
            // the error reaches does.
            if (!ok) fail_silently(vm);
            return r;
        }
        case OT_CLASS: {
            Value inst = new_instance(vm, fn);
            Value c = constructor_of(vm, fn);
            if (!c.is_null()) {
                std::vector<Value> a(args, args + nargs);
                a[0] = inst;
                call(vm, c, a.data(), nargs);
            }
            return inst;
        }
        case OT_TABLE:
        case OT_INSTANCE:
        case OT_USERDATA: {
            Value mm;
            if (get_meta(vm, fn, "_call", mm)) {
                std::vector<Value> a;
                a.reserve(static_cast<size_t>(nargs) + 1);
                a.push_back(fn);
                for (int i = 0; i < nargs; ++i) a.push_back(args[i]);
                return call(vm, mm, a.data(), nargs + 1);
            }
            break;
        }
        default: break;
    }
    raise_msg(vm, std::string("attempt to call '") + type_name(fn.type) + "'");
}

Value call_protected(SQVM& vm, const Value& fn, const Value* args, int nargs) {
    ExecGuard g(vm, false);
    return call(vm, fn, args, nargs);
}

Value call_meta(SQVM& vm, const Value& fn, const Value& self, const Value* args, int nargs) {
    std::vector<Value> a;
    a.reserve(static_cast<size_t>(nargs) + 1);
    a.push_back(self);
    for (int i = 0; i < nargs; ++i) a.push_back(args[i]);
    try {
        ExecGuard g(vm, false);
        return call(vm, fn, a.data(), nargs + 1);
    } catch (ScriptError&) {
    }
    // A metamethod's error is an error of the operation that invoked it.
    if (vm.lasterror.is_null()) {  // `throw null`: "not found" for _get/_set
        vm.raised_in = vm.execs.size();
        throw ScriptError{};
    }
    raise(vm, vm.lasterror);
}

Value make_closure(SQVM& vm, const std::shared_ptr<FuncProto>& proto, const Value& root) {
    ClosureObj* c = vm.heap.make<ClosureObj>();
    c->proto = proto;
    c->root = root;
    return Value(c);
}

}  // namespace sqi
