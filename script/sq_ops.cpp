// Value operations: arithmetic, comparison, conversion, slot access with
// delegation and metamethods, classes and instances.
#include <climits>
#include <cmath>
#include <cstdio>

#include "script/sq_lexer.h"
#include "script/sq_vm.h"

namespace sqi {

// ---------------------------------------------------------------- objects

Value new_string(SQVM& vm, String16 s) {
    // The length is read before the string is moved into the object; make() has already charged
    // sizeof(StrObj), and this adds the UTF-16 payload on top, so "abc" adds 3 * 2 = 6 bytes.
    size_t n = s.size();
    StrObj* o = vm.heap.make<StrObj>(std::move(s));
    vm.heap.charge(o, static_cast<ptrdiff_t>(n * sizeof(char16_t)));
    return Value(o);
}
Value new_string(SQVM& vm, const char* utf8) { return new_string(vm, to16(utf8)); }
// make() charges only sizeof(TableObj); recharge() replaces that with the object plus every node
// of the array sized from `request`.
Value new_table(SQVM& vm, size_t request) {
    TableObj* t = vm.heap.make<TableObj>(request);
    t->recharge();
    return Value(t);
}
// The n items start as null values, and recharge() then accounts n * sizeof(Value) bytes on top of
// the object.
Value new_array(SQVM& vm, size_t n) {
    ArrayObj* a = vm.heap.make<ArrayObj>();
    a->items.resize(n);
    a->recharge();
    return Value(a);
}
// Each distinct name is created once and kept in vm.names, which holds a reference to it. Later
// calls return the same string object, so its hash is worked out only once and key comparison can
// stop at pointer identity.
Value name(SQVM& vm, const char* ascii) {
    auto it = vm.names.find(ascii);
    if (it != vm.names.end()) return it->second;
    Value v = new_string(vm, ascii);
    vm.names.emplace(ascii, v);
    return v;
}

// ---------------------------------------------------------------- errors

void raise(SQVM& vm, const Value& err) {
    // The error is stored before reporting so that the handler and anything it reads see it. It is
    // reported at once only when the innermost execution has no traps and asks for reporting, or
    // when notifyall is set.
    vm.lasterror = err;
    if (!vm.execs.empty()) {
        const Execution& ex = vm.execs.back();
        if ((ex.traps == 0 && ex.raise) || vm.notifyall) report_error(vm, err);
    }
    // This is stored again after reporting so that whoever catches ScriptError finds this error.
    // raised_in records how many executions were active at the throw.
    vm.lasterror = err;
    vm.raised_in = vm.execs.size();
    throw ScriptError{};
}

// This unwinds without touching lasterror and without reporting. SIZE_MAX in raised_in
// distinguishes it from a depth recorded by raise().
void fail_silently(SQVM& vm) {
    vm.raised_in = SIZE_MAX;
    throw ScriptError{};
}

void raise_msg(SQVM& vm, const std::string& utf8) { raise(vm, new_string(vm, utf8.c_str())); }

// in_handler stops recursion: an error raised inside the handler calls back here and returns at
// once. The handler gets the root table as `this` and the error as its argument. Its own failure
// is swallowed, and the saved error is restored afterwards.
void report_error(SQVM& vm, const Value& err) {
    if (vm.in_handler) return;
    if (vm.errorhandler.type != OT_CLOSURE && vm.errorhandler.type != OT_NATIVECLOSURE) return;
    vm.in_handler = true;
    Value handler = vm.errorhandler;
    Value args[2] = {vm.root, err};
    // A handler that fails, or cannot start, leaves the error as it was.
    Value pending = vm.lasterror;
    try {
        call_protected(vm, handler, args, 2);
    } catch (ScriptError&) {
    }
    vm.lasterror = std::move(pending);
    vm.in_handler = false;
}

// There are two thresholds. Passing next_collect triggers a cycle pass, and the next threshold
// becomes twice the live bytes but at least 8 MiB: 10 MiB live gives 20 MiB, 1 MiB live gives 8
// MiB. Going over memlimit triggers one more pass and then raises. The separate `bytes > memlimit`
// test still catches a request so large that the sum wraps around.
void need_memory(SQVM& vm, size_t bytes) {
    if (vm.heap.bytes + bytes > vm.next_collect) {
        vm.heap.collect_cycles();
        vm.next_collect = std::max(size_t(8) << 20, vm.heap.bytes * 2);
    }
    if (vm.heap.bytes + bytes > vm.memlimit || bytes > vm.memlimit) {
        vm.heap.collect_cycles();
        if (vm.heap.bytes + bytes > vm.memlimit || bytes > vm.memlimit) raise_msg(vm, "not enough memory");
    }
}

namespace {
std::string fmt_float(const char* f, SQFloat x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, static_cast<double>(x));
    return buf;
}
}  // namespace

// This is short text for error messages, cut to 50 bytes. Any value that is not a string or number
// shows as its type name.
std::string value_text(const Value& v) {
    std::string s;
    switch (v.type) {
        case OT_STRING: s = to8(str_of(v)->s); break;
        case OT_INTEGER: s = std::to_string(v.u.i); break;
        case OT_FLOAT: s = fmt_float("%.14g", v.u.f); break;
        default: s = type_name(v.type);
    }
    if (s.size() > 50) s.resize(50);
    return s;
}

// ---------------------------------------------------------------- conversions

bool truthy(const Value& v) {
    // Null, integer 0, float zero (-0.0 too, as it compares equal to 0.0) and false are false. A
    // NaN is true, since NaN != 0 holds, and every object is true, even an empty one.
    switch (v.type) {
        case OT_NULL: return false;
        case OT_INTEGER: return v.u.i != 0;
        case OT_FLOAT: return v.u.f != 0.0f;
        case OT_BOOL: return v.u.b;
        default: return true;
    }
}

// "%g" keeps six significant digits, so 3.14159265 becomes "3.14159". A _tostring result is used
// only when it is a string; otherwise the value prints as its type name and address.
Value to_string(SQVM& vm, const Value& v) {
    char buf[96];
    switch (v.type) {
        case OT_STRING: return v;
        case OT_INTEGER: std::snprintf(buf, sizeof buf, "%d", v.u.i); break;
        case OT_FLOAT: std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v.u.f)); break;
        case OT_BOOL: return name(vm, v.u.b ? "true" : "false");
        case OT_TABLE:
        case OT_INSTANCE:
        case OT_USERDATA: {
            Value mm;
            if (get_meta(vm, v, "_tostring", mm)) {
                Value r = call_meta(vm, mm, v, nullptr, 0);
                if (r.type == OT_STRING) return r;
            }
        }
            [[fallthrough]];
        default: std::snprintf(buf, sizeof buf, "(%s : 0x%p)", type_name(v.type), v.is_null() ? nullptr : v.u.p);
    }
    return new_string(vm, buf);
}

// This copies the text out of the string value that to_string returns, which may be newly made or
// v itself.
String16 to_string16(SQVM& vm, const Value& v) { return str_of(to_string(vm, v))->s; }

// A _typeof result is returned whatever its type; without one, the interned type name is returned.
Value type_of(SQVM& vm, const Value& v) {
    if (v.type == OT_TABLE || v.type == OT_INSTANCE || v.type == OT_USERDATA) {
        Value mm;
        if (get_meta(vm, v, "_typeof", mm)) return call_meta(vm, mm, v, nullptr, 0);
    }
    return name(vm, type_name(v.type));
}

// ---------------------------------------------------------------- arithmetic

bool equal(const Value& a, const Value& b) {
    // Values of the same type go to raw_equal. An integer and a float are both converted to
    // SQFloat, so 1 == 1.0, while any other pair of types is unequal.
    if (a.type == b.type) return raw_equal(a, b);
    if (a.is_number() && b.is_number()) return a.as_float() == b.as_float();
    return false;
}

// This returns -1, 0 or 1, and raises where no order exists. Strings compare code units only up to
// the first NUL, so "a\0b" and "a\0c" give 0. A float NaN gives 0 against anything, as neither <
// nor > holds.
int compare(SQVM& vm, const Value& a, const Value& b) {
    if (a.type == b.type) {
        switch (a.type) {
            case OT_INTEGER: return a.u.i < b.u.i ? -1 : (a.u.i > b.u.i ? 1 : 0);
            case OT_FLOAT: return a.u.f < b.u.f ? -1 : (a.u.f > b.u.f ? 1 : 0);
            case OT_STRING: {
                if (a.u.o == b.u.o) return 0;
                // As the C library's string compare: up to the first NUL.
                const char16_t *x = str_of(a)->s.c_str(), *y = str_of(b)->s.c_str();
                while (*x == *y && *x) ++x, ++y;
                return *x < *y ? -1 : (*x > *y ? 1 : 0);
            }
            case OT_NULL: return 0;
            case OT_BOOL: return a.u.b == b.u.b ? 0 : (a.u.b ? 1 : -1);
            case OT_TABLE:
            case OT_INSTANCE:
            case OT_USERDATA: {
                // Without _cmp, distinct objects are ordered by address, which never gives 0 for
                // two different objects.
                if (a.u.o == b.u.o) return 0;  // _cmp is not asked about an object and itself
                Value mm;
                if (get_meta(vm, a, "_cmp", mm)) {
                    Value r = call_meta(vm, mm, a, &b, 1);
                    if (r.type != OT_INTEGER) raise_msg(vm, "_cmp must return an integer");
                    return r.u.i < 0 ? -1 : (r.u.i > 0 ? 1 : 0);
                }
                return a.u.p < b.u.p ? -1 : 1;
            }
            default:
                if (a.u.p == b.u.p) return 0;
                break;  // arrays, functions, classes... have no order
        }
    } else if (a.is_number() && b.is_number()) {
        SQFloat x = a.as_float(), y = b.as_float();
        return x < y ? -1 : (x > y ? 1 : 0);
    } else if (a.is_null()) {
        return -1;
    } else if (b.is_null()) {
        return 1;
    }
    // raise_msg throws, so control never falls off the end of the function.
    raise_msg(vm, "comparison between '" + value_text(a) + "' and '" + value_text(b) + "'");
}

// Any op other than '<', '>' and TK_LE is taken as >=. The number paths run before compare() so
// that NaN makes every relation false; compare() alone would report NaN as equal, and <= would
// then be true.
bool relational(SQVM& vm, int op, const Value& a, const Value& b) {
    if (a.type == OT_INTEGER && b.type == OT_INTEGER) {
        switch (op) {
            case '<': return a.u.i < b.u.i;
            case '>': return a.u.i > b.u.i;
            case TK_LE: return a.u.i <= b.u.i;
            default: return a.u.i >= b.u.i;
        }
    }
    if (a.is_number() && b.is_number()) {
        // IEEE: every comparison with NaN is false.
        SQFloat x = a.as_float(), y = b.as_float();
        switch (op) {
            case '<': return x < y;
            case '>': return x > y;
            case TK_LE: return x <= y;
            default: return x >= y;
        }
    }
    int c = compare(vm, a, b);
    switch (op) {
        case '<': return c < 0;
        case '>': return c > 0;
        case TK_LE: return c <= 0;
        default: return c >= 0;
    }
}

namespace {
// Every op other than + - * / maps to _modulo.
const char* arith_mm(int op) {
    switch (op) {
        case '+': return "_add";
        case '-': return "_sub";
        case '*': return "_mul";
        case '/': return "_div";
        default: return "_modulo";
    }
}
}  // namespace

// Integer +, - and * run on uint32_t, so overflow wraps without undefined behaviour: 0x7fffffff +
// 1 gives INT_MIN. Division and modulo truncate toward zero, so -7 / 2 = -3 and -7 % 2 = -1.
Value arith(SQVM& vm, int op, const Value& a, const Value& b) {
    if (a.type == OT_INTEGER && b.type == OT_INTEGER) {
        uint32_t x = static_cast<uint32_t>(a.u.i), y = static_cast<uint32_t>(b.u.i);
        switch (op) {
            case '+': return Value::integer(static_cast<SQInteger>(x + y));
            case '-': return Value::integer(static_cast<SQInteger>(x - y));
            case '*': return Value::integer(static_cast<SQInteger>(x * y));
            case '/':
                if (b.u.i == 0) raise_msg(vm, "division by zero");
                // INT_MIN / -1 has no representable result, so it raises instead of trapping.
                if (a.u.i == INT_MIN && b.u.i == -1) raise_msg(vm, "integer overflow");
                return Value::integer(a.u.i / b.u.i);
            default:
                if (b.u.i == 0) raise_msg(vm, "modulo by zero");
                // Any value modulo -1 is 0. Returning it here avoids evaluating INT_MIN % -1,
                // which traps.
                if (b.u.i == -1) return Value::integer(0);
                return Value::integer(a.u.i % b.u.i);
        }
    }
    if (a.is_number() && b.is_number()) {
        SQFloat x = a.as_float(), y = b.as_float();
        switch (op) {
            case '+': return Value::flt(x + y);
            case '-': return Value::flt(x - y);
            case '*': return Value::flt(x * y);
            // Float division by zero is not checked and gives an infinity or NaN as IEEE
            // arithmetic does.
            case '/': return Value::flt(x / y);
            default: return Value::flt(std::fmod(x, y));
        }
    }
    // Concatenation applies when either side is a string; the other side goes through to_string,
    // which may call its _tostring. Memory is checked for the combined length plus 64 bytes before
    // the copy.
    if (op == '+' && (a.type == OT_STRING || b.type == OT_STRING)) {
        Value sa = to_string(vm, a);
        Value sb = to_string(vm, b);
        size_t n = str_of(sa)->s.size() + str_of(sb)->s.size();
        need_memory(vm, n * sizeof(char16_t) + 64);
        String16 s;
        s.reserve(n);
        s += str_of(sa)->s;
        s += str_of(sb)->s;
        return new_string(vm, std::move(s));
    }
    // Only the left operand's metamethod is looked up: 1 + instance raises even when the instance
    // defines _add.
    if (a.type == OT_TABLE || a.type == OT_INSTANCE || a.type == OT_USERDATA) {
        Value mm;
        if (get_meta(vm, a, arith_mm(op), mm)) return call_meta(vm, mm, a, &b, 1);
    }
    raise_msg(vm, std::string("arith op ") + static_cast<char>(op) + " on between '" + type_name(a.type) + "' and '" +
                      type_name(b.type) + "'");
}

// Shift counts use only their low five bits, so 1 << 33 gives 2. TK_SHIFTR shifts the signed value
// (-8 >> 1 = -4), while the remaining op shifts the unsigned bits (-8 gives 0x7ffffffc).
Value bitwise(SQVM& vm, int op, const Value& a, const Value& b) {
    if (a.type != OT_INTEGER || b.type != OT_INTEGER)
        raise_msg(vm, std::string("bitwise op between '") + type_name(a.type) + "' and '" + type_name(b.type) + "'");
    uint32_t x = static_cast<uint32_t>(a.u.i), y = static_cast<uint32_t>(b.u.i);
    unsigned sh = y & 31u;  // shift counts wrap like the hardware shifter
    switch (op) {
        case '&': return Value::integer(static_cast<SQInteger>(x & y));
        case '|': return Value::integer(static_cast<SQInteger>(x | y));
        case '^': return Value::integer(static_cast<SQInteger>(x ^ y));
        case TK_SHIFTL: return Value::integer(static_cast<SQInteger>(x << sh));
        case TK_SHIFTR: return Value::integer(a.u.i >> sh);
        default: return Value::integer(static_cast<SQInteger>(x >> sh));
    }
}

Value negate(SQVM& vm, const Value& a) {
    switch (a.type) {
        // Negation is done in unsigned arithmetic, so -INT_MIN wraps to INT_MIN.
        case OT_INTEGER: return Value::integer(static_cast<SQInteger>(0u - static_cast<uint32_t>(a.u.i)));
        case OT_FLOAT: return Value::flt(-a.u.f);
        case OT_TABLE:
        case OT_INSTANCE:
        case OT_USERDATA: {
            Value mm;
            if (get_meta(vm, a, "_unm", mm)) return call_meta(vm, mm, a, nullptr, 0);
        }
            [[fallthrough]];
        default: raise_msg(vm, std::string("attempt to negate a ") + type_name(a.type));
    }
}

// ---------------------------------------------------------------- slots

bool get_meta(SQVM& vm, const Value& obj, const char* mm, Value& out) {
    // A table finds metamethods only as slots of a delegate that is itself a table, one level,
    // without that delegate's delegates. Instances read their class's meta map, and a class reads
    // its own. Every other type has none.
    switch (obj.type) {
        case OT_TABLE: {
            const Value& d = table_of(obj)->delegate;
            if (d.type != OT_TABLE) return false;
            Value* p = table_of(d)->find(name(vm, mm));
            if (!p) return false;
            out = *p;
            return true;
        }
        case OT_INSTANCE: {
            ClassObj* c = class_of(instance_of(obj)->cls);
            auto it = c->meta.find(to16(mm));
            if (it == c->meta.end()) return false;
            out = it->second;
            return true;
        }
        case OT_CLASS: {
            auto it = class_of(obj)->meta.find(to16(mm));
            if (it == class_of(obj)->meta.end()) return false;
            out = it->second;
            return true;
        }
        default: return false;
    }
}

namespace {
// Booleans share the number delegate; DD_COUNT means the type has no default delegate.
Delegate delegate_of(SQObjectType t) {
    switch (t) {
        case OT_TABLE: return DD_TABLE;
        case OT_ARRAY: return DD_ARRAY;
        case OT_STRING: return DD_STRING;
        case OT_INTEGER:
        case OT_FLOAT:
        case OT_BOOL: return DD_NUMBER;
        case OT_CLOSURE:
        case OT_NATIVECLOSURE: return DD_FUNCTION;
        case OT_CLASS: return DD_CLASS;
        case OT_INSTANCE: return DD_INSTANCE;
        default: return DD_COUNT;
    }
}

// This looks only at the object's own storage. index_miss is set when a numeric key is out of
// range on an array or string, so that callers stop there. Float keys truncate, so a[1.9] reads
// a[1]. Strings also count from the end: "abc"[-1] yields 99, the code unit of 'c'.
bool own_get(const Value& obj, const Value& key, Value& out, bool& index_miss) {
    index_miss = false;
    switch (obj.type) {
        case OT_TABLE:
            if (Value* p = table_of(obj)->find(key)) {
                out = *p;
                return true;
            }
            return false;
        case OT_ARRAY:
            if (key.is_number()) {
                SQInteger i = key.as_int();
                auto& items = array_of(obj)->items;
                if (i >= 0 && static_cast<size_t>(i) < items.size()) {
                    out = items[static_cast<size_t>(i)];
                    return true;
                }
                index_miss = true;
            }
            return false;
        case OT_STRING:
            if (key.is_number()) {
                SQInteger i = key.as_int();
                const String16& s = str_of(obj)->s;
                SQInteger len = static_cast<SQInteger>(s.size());
                if (i < 0) i += len;
                if (i >= 0 && i < len) {
                    out = Value::integer(static_cast<SQInteger>(s[static_cast<size_t>(i)]));
                    return true;
                }
                index_miss = true;
            }
            return false;
        case OT_INSTANCE: {
            InstanceObj* in = instance_of(obj);
            ClassMember* m = class_of(in->cls)->find(key);
            if (!m) return false;
            // A field reads the instance's own slot; a method or static is shared through the
            // class.
            out = m->field ? in->fields[m->slot] : m->val;
            return true;
        }
        case OT_CLASS: {
            ClassMember* m = class_of(obj)->find(key);
            if (!m) return false;
            out = m->val;
            return true;
        }
        default: return false;
    }
}
}  // namespace

// This never consults delegates, metamethods or default delegates.
bool raw_get(SQVM& vm, const Value& obj, const Value& key, Value& out) {
    (void)vm;
    bool miss;
    return own_get(obj, key, out, miss);
}

// The order is: own slots; then the table's delegate chain; then _get on tables and instances;
// then the type's default delegate. An out-of-range array or string index ends the search at once.
bool get(SQVM& vm, const Value& obj, const Value& key, Value& out, bool use_default_delegate) {
    bool miss;
    if (own_get(obj, key, out, miss)) return true;
    if (miss) return false;
    if (obj.type == OT_TABLE && table_of(obj)->delegate.type == OT_TABLE) {
        // The delegate is held by a copy so that it stays alive even if a call during the lookup
        // replaces it.
        Value d = table_of(obj)->delegate;
        check_depth(vm);
        if (get(vm, d, key, out, true)) return true;
    }
    if (obj.type == OT_TABLE || obj.type == OT_INSTANCE) {
        Value mm;
        if (get_meta(vm, obj, "_get", mm)) {
            try {
                out = call_meta(vm, mm, obj, &key, 1);
                return true;
            } catch (ScriptError&) {
                // An error other than null is passed on; a null error falls through to the default
                // delegate.
                if (!vm.lasterror.is_null()) throw;
                // `throw null` in _get means "no such slot".
            }
        }
    }
    if (use_default_delegate) {
        Delegate d = delegate_of(obj.type);
        if (d != DD_COUNT && vm.ddel[d].type == OT_TABLE) {
            if (Value* p = table_of(vm.ddel[d])->find(key)) {
                out = *p;
                return true;
            }
        }
    }
    return false;
}

// This only assigns existing slots. A table first tries its own key, then an existing slot along
// its delegate chain, then _set. Arrays and other types raise on failure. A false return leaves
// the missing slot for the caller.
bool set(SQVM& vm, const Value& obj, const Value& key, const Value& val) {
    switch (obj.type) {
        case OT_TABLE: {
            if (Value* p = table_of(obj)->find(key)) {
                *p = val;
                return true;
            }
            Value d = table_of(obj)->delegate;
            if (d.type == OT_TABLE) {
                check_depth(vm);
                if (set(vm, d, key, val)) return true;
            }
            break;
        }
        case OT_ARRAY: {
            if (!key.is_number()) raise_msg(vm, std::string("indexing array with ") + type_name(key.type));
            SQInteger i = key.as_int();
            auto& items = array_of(obj)->items;
            if (i < 0 || static_cast<size_t>(i) >= items.size())
                raise_msg(vm, "the index '" + value_text(key) + "' does not exist");
            items[static_cast<size_t>(i)] = val;
            return true;
        }
        case OT_INSTANCE: {
            InstanceObj* in = instance_of(obj);
            ClassMember* m = class_of(in->cls)->find(key);
            // Only fields are assignable on an instance; methods and statics fall through to _set.
            if (m && m->field) {
                in->fields[m->slot] = val;
                return true;
            }
            break;
        }
        default:
            raise_msg(vm,
                      std::string("trying to set '") + type_name(obj.type) + "'");  // classes too: only <- changes them
    }
    Value mm;
    if (get_meta(vm, obj, "_set", mm)) {
        Value args[2] = {key, val};
        try {
            call_meta(vm, mm, obj, args, 2);
            return true;
        } catch (ScriptError&) {
            if (!vm.lasterror.is_null()) throw;
        }
    }
    return false;
}

// A table assigns an existing key directly without asking _newslot; _newslot sees only new keys.
// The 64 bytes are checked before the insert, which may grow the node array.
void newslot(SQVM& vm, const Value& obj, const Value& key, const Value& val, bool bstatic) {
    if (key.is_null()) raise_msg(vm, "null cannot be used as index");
    switch (obj.type) {
        case OT_TABLE: {
            TableObj* t = table_of(obj);
            if (Value* p = t->find(key)) {
                *p = val;
                return;
            }
            Value mm;
            if (get_meta(vm, obj, "_newslot", mm)) {
                Value args[2] = {key, val};
                call_meta(vm, mm, obj, args, 2);
                return;
            }
            need_memory(vm, 64);
            t->set(key, val);
            return;
        }
        case OT_INSTANCE: {
            Value mm;
            if (get_meta(vm, obj, "_newslot", mm)) {
                Value args[2] = {key, val};
                call_meta(vm, mm, obj, args, 2);
                return;
            }
            // raise_msg throws, so the class case below is never reached from here.
            raise_msg(vm, "class instances do not support the new slot operator");
        }
        case OT_CLASS: class_newslot(vm, class_of(obj), key, val, bstatic); return;
        default: raise_msg(vm, std::string("indexing ") + type_name(obj.type) + " with " + type_name(key.type));
    }
}

// _delslot, when present, handles the deletion for all three types. Without it only a table can
// lose a slot, and the removed value is returned; a missing key raises.
Value delete_slot(SQVM& vm, const Value& obj, const Value& key) {
    switch (obj.type) {
        case OT_TABLE:
        case OT_INSTANCE:
        case OT_USERDATA: {
            Value mm;
            if (get_meta(vm, obj, "_delslot", mm)) return call_meta(vm, mm, obj, &key, 1);
            if (obj.type != OT_TABLE) raise_msg(vm, std::string("cannot delete a slot from ") + type_name(obj.type));
            Value old;
            if (!table_of(obj)->remove(key, &old)) raise_msg(vm, "the index '" + value_text(key) + "' does not exist");
            return old;
        }
        default: raise_msg(vm, std::string("attempt to delete a slot from a ") + type_name(obj.type));
    }
}

// pos is one past the node index last returned, so iteration starts at 0. With keys in nodes 2 and
// 5: pos 0 gives node 2 and sets pos to 3, then node 5 and sets pos to 6, then false. A negative
// pos ends iteration.
bool table_next(TableObj* t, SQInteger& pos, Value& k, Value& v) {
    if (pos < 0) return false;
    size_t i = t->slots.next_used(static_cast<size_t>(pos));
    if (i >= t->slots.capacity()) return false;
    k = t->slots.node(i).key;
    v = t->slots.node(i).val;
    pos = static_cast<SQInteger>(i + 1);
    return true;
}

// Members are visited in the index's node order, not in the order they were added. For a field,
// the value is its default as held by the class.
bool class_next(ClassObj* c, SQInteger& pos, Value& k, Value& v) {
    if (pos < 0) return false;
    size_t i = c->index.next_used(static_cast<size_t>(pos));
    if (i >= c->index.capacity()) return false;
    const ClassMember& m = c->members[static_cast<size_t>(c->index.node(i).val.u.i)];
    k = m.key;
    v = m.val;
    pos = static_cast<SQInteger>(i + 1);
    return true;
}

// This checks the object's own slots only.
bool exists(SQVM& vm, const Value& obj, const Value& key) {
    Value out;
    return raw_get(vm, obj, key, out);
}

// The instance's class and each of its bases is checked in turn. A right side that is not a class
// raises, while a left side that is not an instance is simply false.
bool instance_of(SQVM& vm, const Value& inst, const Value& cls) {
    if (cls.type != OT_CLASS)
        raise_msg(vm, std::string("cannot apply instanceof between a ") + type_name(cls.type) + " and a " +
                          type_name(inst.type));
    if (inst.type != OT_INSTANCE) return false;
    const Value* c = &instance_of(inst)->cls;
    while (c->type == OT_CLASS) {
        if (c->u.o == cls.u.o) return true;
        c = &class_of(*c)->base;
    }
    return false;
}

// The copy is shallow: tables and arrays get new storage holding the same values, the delegate and
// class are shared, and an instance's user pointer and release hook are not copied. _cloned runs
// on the copy with the original as its argument.
Value clone_value(SQVM& vm, const Value& v) {
    Value copy;
    switch (v.type) {
        case OT_TABLE: {
            need_memory(vm, table_of(v)->slots.capacity() * sizeof(HashNode));
            copy = new_table(vm);
            table_of(copy)->slots = table_of(v)->slots.clone();
            table_of(copy)->recharge();
            table_of(copy)->delegate = table_of(v)->delegate;
            break;
        }
        case OT_ARRAY: {
            need_memory(vm, array_of(v)->items.size() * sizeof(Value));
            copy = new_array(vm, 0);
            array_of(copy)->items = array_of(v)->items;
            array_of(copy)->recharge();
            // Arrays return before the _cloned lookup, since get_meta finds nothing for an array.
            return copy;
        }
        case OT_INSTANCE: {
            InstanceObj* src = instance_of(v);
            InstanceObj* in = vm.heap.make<InstanceObj>();
            copy = Value(in);
            in->cls = src->cls;
            in->fields = src->fields;
            break;
        }
        default: raise_msg(vm, std::string("cloning a ") + type_name(v.type));
    }
    Value mm;
    if (get_meta(vm, copy, "_cloned", mm)) call_meta(vm, mm, copy, &v, 1);
    return copy;
}

// ---------------------------------------------------------------- classes

namespace {
// A function stored under one of these names goes into the class's meta map instead of its
// members.
bool is_metamethod(const String16& s) {
    static const char16_t* const names[] = {u"_set",      u"_get",       u"_newslot",  u"_delslot", u"_add",
                                            u"_sub",      u"_mul",       u"_div",      u"_unm",     u"_modulo",
                                            u"_typeof",   u"_cmp",       u"_call",     u"_cloned",  u"_nexti",
                                            u"_tostring", u"_newmember", u"_inherited"};
    for (const char16_t* n : names)
        if (s == n) return true;
    return false;
}
}  // namespace

// On a locked class, a value that is not a function is dropped and the call returns normally.
// Functions are added as if not static.
void class_rawset(SQVM& vm, ClassObj* c, const Value& key, const Value& val) {
    bool fn = val.type == OT_CLOSURE || val.type == OT_NATIVECLOSURE;
    if (c->locked && !fn) return;  // refused without a word
    class_newslot(vm, c, key, val, false);
}

// An existing field keeps being a field and only its default changes, even when the new value is a
// function. A locked class accepts only functions and statics.
void class_newslot(SQVM& vm, ClassObj* c, const Value& key, const Value& val, bool bstatic) {
    if (key.is_null()) raise_msg(vm, "null cannot be used as index");
    bool fn = val.type == OT_CLOSURE || val.type == OT_NATIVECLOSURE;
    bool in_class = fn || bstatic;
    if (c->locked && !in_class) raise_msg(vm, "trying to modify a class that has already been instantiated");
    ClassMember* m = c->find(key);
    if (m && m->field) {
        m->val = val;
        return;
    }
    if (in_class) {
        if (fn && key.type == OT_STRING && is_metamethod(str_of(key)->s)) {
            c->meta[str_of(key)->s] = val;
            return;
        }
        Value theval = val;
        // In a derived class a closure is replaced by a copy whose base is this class's base,
        // keeping its own env, so that `base` inside the method reaches the parent.
        if (!c->base.is_null() && val.type == OT_CLOSURE) {
            ClosureObj* src = closure_of(val);
            theval = Value(copy_closure(vm.heap, src, src->env, c->base));
        }
        if (m) {
            m->val = theval;
            return;
        }
        need_memory(vm, 96);
        // The index maps the key to its position in members, so find() resolves through both.
        c->index.set(key, Value::integer(static_cast<SQInteger>(c->members.size())));
        c->members.push_back({key, theval, Value(), false, 0});
        return;
    }
    if (m) {
        // A method or static given a plain value becomes a field in its place.
        m->val = val;
        m->field = true;
        // The new field takes the next slot. The member's old slot number is never reused, so
        // nfields still counts it.
        m->slot = c->nfields++;
        return;
    }
    need_memory(vm, 96);
    c->index.set(key, Value::integer(static_cast<SQInteger>(c->members.size())));
    c->members.push_back({key, val, Value(), true, c->nfields++});
}

// A derived class starts with copies of the base's members, index, metamethods and field count.
// Inherited fields therefore keep their slot numbers, and inherited closures are shared with the
// base, not copied.
Value new_class(SQVM& vm, const Value& base, const Value& attrs) {
    ClassObj* c = vm.heap.make<ClassObj>();
    Value cv(c);
    if (base.type == OT_CLASS) {
        ClassObj* b = class_of(base);
        c->members = b->members;
        c->index = b->index.clone();
        c->meta = b->meta;
        c->nfields = b->nfields;
        c->base = base;
    }
    c->attrs = attrs;
    // _inherited runs after attrs is set, with the new class as `this` and attrs as its argument.
    if (base.type == OT_CLASS) {
        auto it = class_of(base)->meta.find(u"_inherited");
        if (it != class_of(base)->meta.end()) {
            Value fn = it->second;
            call_meta(vm, fn, cv, &attrs, 1);
        }
    }
    return cv;
}

Value new_instance(SQVM& vm, const Value& cls) {
    ClassObj* c = class_of(cls);
    need_memory(vm, c->nfields * sizeof(Value) + 64);
    // Locking the class and each of its bases stops new fields from being added once instances
    // exist, since nfields sizes each instance's field array here.
    for (ClassObj* k = c; k; k = k->base.type == OT_CLASS ? class_of(k->base) : nullptr) k->locked = true;
    InstanceObj* in = vm.heap.make<InstanceObj>();
    Value iv(in);
    in->cls = cls;
    in->fields.resize(c->nfields);
    // Fields start from the defaults held in the class members.
    for (auto& m : c->members)
        if (m.field) in->fields[m.slot] = m.val;
    vm.heap.charge(in, static_cast<ptrdiff_t>(c->nfields * sizeof(Value)));
    return iv;
}

// A constructor member that is not a function is treated as no constructor, and null is returned.
Value constructor_of(SQVM& vm, const Value& cls) {
    ClassMember* m = class_of(cls)->find(name(vm, "constructor"));
    if (!m || (m->val.type != OT_CLOSURE && m->val.type != OT_NATIVECLOSURE)) return Value();
    return m->val;
}

}  // namespace sqi
