// Default delegates: the built-in methods of numbers, strings, tables,
// arrays, functions, classes and instances.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cwctype>

#include "script/sq_native.h"

namespace sqi {

namespace {

// Shared by every weakref entry: raises a script error and never returns, which is why callers
// need no value after it.
[[noreturn]] void no_weakref(HSQUIRRELVM v) { raise_msg(*v, "weak references are not supported"); }

// Converts argument 0, the value the method was called on, with the VM's to_string and returns
// that text.
SQInteger any_tostring(HSQUIRRELVM v) { return ret(v, to_string(*v, arg(v, 0))); }
// Value types such as numbers and bools come back unchanged; any reference value raises instead.
SQInteger any_weakref(HSQUIRRELVM v) {
    Value x = arg(v, 0);
    if (x.is_ref()) no_weakref(v);
    return ret(v, x);
}

// ---------------------------------------------------------------- numbers

SQInteger num_tointeger(HSQUIRRELVM v) {
    Value x = arg(v, 0);
    // A bool becomes 1 or 0 so that true.tointeger() works; every other type goes through as_int.
    if (x.type == OT_BOOL) return ret(v, Value::integer(x.u.b ? 1 : 0));
    return ret(v, Value::integer(x.as_int()));
}
SQInteger num_tofloat(HSQUIRRELVM v) {
    Value x = arg(v, 0);
    // Same bool rule as tointeger, giving 1.0 or 0.0.
    if (x.type == OT_BOOL) return ret(v, Value::flt(x.u.b ? 1.0f : 0.0f));
    return ret(v, Value::flt(x.as_float()));
}
SQInteger num_tochar(HSQUIRRELVM v) {
    Value x = arg(v, 0);
    SQInteger c = x.type == OT_BOOL ? (x.u.b ? 1 : 0) : x.as_int();
    // The code is cast to char16_t, so only its low 16 bits survive: 0x10041 gives the same
    // one-unit string as 0x41.
    return ret(v, new_string(*v, String16(1, static_cast<char16_t>(c))));
}

// ---------------------------------------------------------------- strings

const String16& self_str(HSQUIRRELVM v) { return str_of(v->stack[static_cast<size_t>(frame_base_of(v))])->s; }

// As Squirrel converts: a '.' anywhere, or an 'e' when the base has no such
// digit, makes the text a float for strtod; otherwise strtol, clamped to 32
// bits. Leading blanks and a sign are taken, trailing text is ignored.
bool str2num(const String16& s, int base, Value& out) {
    std::string n;
    // Units of 128 and above become 0x01, which strtod and strtoll never accept, so parsing stops
    // at the first non-ASCII unit.
    for (char16_t c : s) n.push_back(c < 128 ? static_cast<char>(c) : '\x01');
    bool isfloat = false;
    for (char c : n) {
        // Bases up to 13 (and base 0) treat 'e' as an exponent; in base 16 "1e3" stays an integer,
        // 0x1e3 = 483, while in base 10 it is the float 1000.
        if (c == '.' || (base <= 13 && (c == 'e' || c == 'E'))) {
            isfloat = true;
            break;
        }
    }
    char* end = nullptr;
    if (isfloat) {
        double d = std::strtod(n.c_str(), &end);
        // strtod consumed nothing, so there was no number at the start of the text.
        if (end == n.c_str()) return false;
        out = Value::flt(double_to_float(d));
        return true;
    }
    // strtoll only accepts base 0 or 2..36; anything else is reported as a failed conversion
    // instead of being passed on.
    if (base != 0 && (base < 2 || base > 36)) return false;
    long long l = std::strtoll(n.c_str(), &end, base);
    if (end == n.c_str()) return false;
    // Clamped rather than wrapped: "3000000000" yields 2147483647 and "-3000000000" yields
    // -2147483648.
    if (l > INT32_MAX) l = INT32_MAX;
    if (l < INT32_MIN) l = INT32_MIN;
    out = Value::integer(static_cast<SQInteger>(l));
    return true;
}

// Length in UTF-16 code units, not in characters.
SQInteger str_len(HSQUIRRELVM v) { return ret(v, Value::integer(static_cast<SQInteger>(self_str(v).size()))); }
SQInteger str_tointeger(HSQUIRRELVM v) {
    // The optional second argument picks the base; without it the text is read as decimal.
    int base = nargs(v) > 1 ? arg(v, 1).as_int() : 10;
    Value r;
    if (!str2num(self_str(v), base, r)) raise_msg(*v, "cannot convert the string");
    // A text read as a float, such as "12.7", still returns an integer through as_int.
    return ret(v, Value::integer(r.as_int()));
}
SQInteger str_tofloat(HSQUIRRELVM v) {
    Value r;
    // Always base 10, so the result is an integer or a float and as_float turns either into a
    // float.
    if (!str2num(self_str(v), 10, r)) raise_msg(*v, "cannot convert the string");
    return ret(v, Value::flt(r.as_float()));
}

// Shared by string and array slice: start defaults to 0, end to len, and a negative index counts
// from the end.
void slice_params(HSQUIRRELVM v, SQInteger len, SQInteger& s, SQInteger& e) {
    s = nargs(v) > 1 ? arg(v, 1).as_int() : 0;
    e = nargs(v) > 2 ? arg(v, 2).as_int() : len;
    // With len 5, slice(-2) gives s = 3 and e = 5, the last two elements.
    if (s < 0) s += len;
    if (e < 0) e += len;
    // The order check comes first, so slice(3, 1) reports wrong indexes even when both are in
    // range.
    if (e < s) raise_msg(*v, "wrong indexes");
    if (e > len || s < 0) raise_msg(*v, "slice out of range");
}

SQInteger str_slice(HSQUIRRELVM v) {
    const String16& s = self_str(v);
    SQInteger a, b;
    slice_params(v, static_cast<SQInteger>(s.size()), a, b);
    // The checks above keep a <= b <= size, so substr never throws here.
    String16 sub = s.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
    return ret(v, new_string(*v, std::move(sub)));
}
SQInteger str_find(HSQUIRRELVM v) {
    const String16& s = self_str(v);
    Value sub = arg(v, 1);
    SQInteger start = nargs(v) > 2 ? arg(v, 2).as_int() : 0;
    // A start outside the string returns 0 without pushing a value, the same outcome as a search
    // that finds nothing.
    if (start < 0 || static_cast<size_t>(start) >= s.size()) return 0;
    // find_units matches code units, so the returned index is a UTF-16 offset that works with
    // slice.
    size_t p = find_units(s, str_of(sub)->s, static_cast<size_t>(start));
    if (p == String16::npos) return 0;
    return ret(v, Value::integer(static_cast<SQInteger>(p)));
}
SQInteger str_case(HSQUIRRELVM v, bool upper) {
    // Works on a copy; the script's string is never changed and a new string is returned.
    String16 s = self_str(v);
    SQInteger len = static_cast<SQInteger>(s.size());
    SQInteger a = nargs(v) > 1 ? arg(v, 1).as_int() : 0;
    SQInteger b = nargs(v) > 2 ? arg(v, 2).as_int() : len;
    if (a < 0) a += len;
    if (b < 0) b += len;
    // Unlike slice, both the range and the order errors give the same message.
    if (a < 0 || b > len || b < a) raise_msg(*v, "slice out of range");
    for (SQInteger i = a; i < b; ++i) {
        char16_t& c = s[static_cast<size_t>(i)];
        // Each UTF-16 unit is mapped on its own by the C library's wide functions; with range
        // 1..3, "hello".toupper(1, 3) gives "hELlo".
        c = static_cast<char16_t>(upper ? std::towupper(c) : std::towlower(c));
    }
    return ret(v, new_string(*v, std::move(s)));
}
SQInteger str_tolower(HSQUIRRELVM v) { return str_case(v, false); }
SQInteger str_toupper(HSQUIRRELVM v) { return str_case(v, true); }

// ---------------------------------------------------------------- tables

TableObj* self_table(HSQUIRRELVM v) { return table_of(v->stack[static_cast<size_t>(frame_base_of(v))]); }

// Counts the table's own entries; delegates are not included.
SQInteger tab_len(HSQUIRRELVM v) { return ret(v, Value::integer(static_cast<SQInteger>(self_table(v)->size()))); }
// Shared by tables, classes and instances: raw_get reads without delegates or metamethods, and a
// missing key raises.
SQInteger raw_get_any(HSQUIRRELVM v) {
    Value out;
    if (!raw_get(*v, arg(v, 0), arg(v, 1), out)) raise_msg(*v, "the index doesn't exist");
    return ret(v, out);
}
SQInteger raw_set_any(HSQUIRRELVM v) {
    Value self = arg(v, 0), k = arg(v, 1), val = arg(v, 2);
    // Null keys are refused for every receiver type before dispatch.
    if (k.is_null()) raise_msg(*v, "null cannot be used as index");
    if (self.type == OT_TABLE) {
        // The memory limit is checked before the table may grow by one entry.
        need_memory(*v, 64);
        table_of(self)->set(k, val);
    } else if (self.type == OT_CLASS) {
        // Classes store through class_rawset, so the class keeps its own rules for new slots.
        class_rawset(*v, class_of(self), k, val);
    } else if (!set(*v, self, k, val)) {
        raise_msg(*v, "the index '" + value_text(k) + "' does not exist");
    }
    // Returns 0, so the script gets no value back.
    return 0;
}
SQInteger raw_in_any(HSQUIRRELVM v) {
    Value out;
    // Same lookup as rawget, but the miss becomes false instead of an error.
    return ret(v, Value::boolean(raw_get(*v, arg(v, 0), arg(v, 1), out)));
}
SQInteger tab_rawdelete(HSQUIRRELVM v) {
    Value old;
    // Deleting a key that is not there is silent and returns no value; otherwise the removed value
    // is returned.
    if (!self_table(v)->remove(arg(v, 1), &old)) return 0;
    return ret(v, old);
}
// Registered for both tables and arrays; for any other receiver it does nothing.
SQInteger tab_clear(HSQUIRRELVM v) {
    Value self = arg(v, 0);
    if (self.type == OT_TABLE)
        table_of(self)->clear_all();
    else if (self.type == OT_ARRAY)
        array_of(self)->items.clear();
    return 0;
}
SQInteger tab_setdelegate(HSQUIRRELVM v) {
    Value self = arg(v, 0), d = arg(v, 1);
    // Walks the chain that would start at d, one table delegate at a time; if self is met, the new
    // link would close a loop. Example: when b already delegates to a, a.setdelegate(b) raises.
    for (Value x = d; x.type == OT_TABLE; x = table_of(x)->delegate)
        if (x.u.o == self.u.o) raise_msg(*v, "delagate cycle");
    // The loop ends at once when d is not a table, so a null d removes the delegate.
    table_of(self)->delegate = d;
    return ret(v, self);
}
SQInteger tab_getdelegate(HSQUIRRELVM v) {
    Value self = arg(v, 0);
    // For a receiver that is not a table, no value is returned.
    if (self.type != OT_TABLE) return 0;
    return ret(v, table_of(self)->delegate);
}

// ---------------------------------------------------------------- arrays

ArrayObj* self_array(HSQUIRRELVM v) { return array_of(v->stack[static_cast<size_t>(frame_base_of(v))]); }
// Checks the memory limit before an array grows by `more` elements.
void grow(HSQUIRRELVM v, ArrayObj* a, size_t more) {
    (void)a;
    // Only memory is checked here; the caller still performs the push or insert.
    need_memory(*v, more * sizeof(Value));
}

SQInteger arr_len(HSQUIRRELVM v) { return ret(v, Value::integer(static_cast<SQInteger>(self_array(v)->items.size()))); }
SQInteger arr_append(HSQUIRRELVM v) {
    Value x = arg(v, 1);
    ArrayObj* a = self_array(v);
    // Checked before push_back, so a refused allocation leaves the array unchanged.
    grow(v, a, 1);
    a->items.push_back(std::move(x));
    return 0;
}
SQInteger arr_extend(HSQUIRRELVM v) {
    Value other = arg(v, 1);
    ArrayObj* a = self_array(v);
    // The source items are copied first, so a.extend(a) appends the original elements once instead
    // of reading a vector that grows.
    std::vector<Value> items = array_of(other)->items;
    grow(v, a, items.size());
    for (auto& x : items) a->items.push_back(x);
    return 0;
}
SQInteger arr_pop(HSQUIRRELVM v) {
    ArrayObj* a = self_array(v);
    if (a->items.empty()) raise_msg(*v, "empty array");
    // Copied before pop_back, because the reference dies with the element.
    Value x = a->items.back();
    a->items.pop_back();
    return ret(v, x);
}
SQInteger arr_top(HSQUIRRELVM v) {
    ArrayObj* a = self_array(v);
    if (a->items.empty()) raise_msg(*v, "top() on a empty array");
    return ret(v, a->items.back());
}
SQInteger arr_insert(HSQUIRRELVM v) {
    ArrayObj* a = self_array(v);
    SQInteger i = arg(v, 1).as_int();
    Value x = arg(v, 2);
    // An index equal to the size is allowed and appends at the end.
    if (i < 0 || static_cast<size_t>(i) > a->items.size()) raise_msg(*v, "index out of range");
    grow(v, a, 1);
    a->items.insert(a->items.begin() + i, x);
    return 0;
}
SQInteger arr_remove(HSQUIRRELVM v) {
    ArrayObj* a = self_array(v);
    SQInteger i = arg(v, 1).as_int();
    // Unlike insert, the index must name an existing element.
    if (i < 0 || static_cast<size_t>(i) >= a->items.size()) raise_msg(*v, "idx out of range");
    // Copied before erase, which would invalidate the element.
    Value x = a->items[static_cast<size_t>(i)];
    a->items.erase(a->items.begin() + i);
    return ret(v, x);
}
SQInteger arr_resize(HSQUIRRELVM v) {
    ArrayObj* a = self_array(v);
    SQInteger size = arg(v, 1).as_int();
    if (size < 0) raise_msg(*v, "negative size");
    // New slots get the optional fill value, or null when it is missing.
    Value fill = nargs(v) > 2 ? arg(v, 2) : Value();
    size_t old = a->items.size();
    // Memory is only checked when the array grows; shrinking never fails.
    if (static_cast<size_t>(size) > old) grow(v, a, static_cast<size_t>(size) - old);
    a->items.resize(static_cast<size_t>(size), fill);
    return 0;
}
SQInteger arr_reverse(HSQUIRRELVM v) {
    auto& items = self_array(v)->items;
    std::reverse(items.begin(), items.end());
    return 0;
}

// The script comparator's answer, as Squirrel takes it.
SQInteger call_comparator(HSQUIRRELVM v, const Value& fn, const Value& x, const Value& y) {
    // The comparator runs with the VM root table as this and the two items as its arguments.
    Value args[3] = {v->root, x, y};
    Value r;
    try {
        r = call_protected(*v, fn, args, 3);
    } catch (ScriptError&) {
        // A failure that left no string error is reported with a fixed message; a string error is
        // rethrown as it is.
        if (v->lasterror.type != OT_STRING) raise_msg(*v, "compare func failed");
        throw;
    }
    // Any number is accepted and read through as_int, so a float answer such as 0.5 counts as 0.
    if (!r.is_number()) raise_msg(*v, "numeric value expected as return value of the compare function");
    return r.as_int();
}

// Squirrel's heap sort, in place: its children of r are 2r and 2r+1, so the
// comparator sees the same calls in the same order, and equal keys end where
// they end there.  A comparator or _cmp that resizes the array ends the sort.
struct SortResized {};
SQInteger arr_sort(HSQUIRRELVM v) {
    // The array is read through argument 0, and items stays a reference to its storage for the
    // whole sort.
    Value self = arg(v, 0);
    Value fn = nargs(v) > 1 ? arg(v, 1) : Value();
    auto& items = array_of(self)->items;
    const size_t n = items.size();
    if (n <= 1) return 0;
    // Every comparison first checks that the size has not changed, because a script comparator can
    // resize the array and leave i or j out of range.
    auto cmp = [&](size_t i, size_t j) -> SQInteger {
        if (items.size() != n) throw SortResized{};
        const Value &x = items[i], &y = items[j];
        if (fn.is_null()) {
            // Two integers are compared directly without calling out to script; every other pair
            // goes through the VM's compare.
            if (x.type == OT_INTEGER && y.type == OT_INTEGER) return x.u.i < y.u.i ? -1 : (x.u.i > y.u.i ? 1 : 0);
            Value xv = x, yv = y;  // _cmp may change the array
            return compare(*v, xv, yv);
        }
        // Copies again, so the comparator gets stable values even if it changes the array.
        Value xv = x, yv = y;
        return call_comparator(v, fn, xv, yv);
    };
    auto swap = [&](size_t i, size_t j) {
        // The same resize guard as cmp, because swap runs between calls into script.
        if (items.size() != n) throw SortResized{};
        items[i].swap(items[j]);
    };
    auto sift = [&](size_t root, size_t bottom) {
        // Children of r are 2r and 2r+1, so root 0's first child is itself; bottom is the last
        // index that still belongs to the heap.
        while (root * 2 <= bottom) {
            size_t child = root * 2;
            // With two children, the right one is taken unless the left compares greater.
            if (child != bottom && cmp(child, child + 1) <= 0) ++child;
            if (cmp(root, child) >= 0) return;
            // Only reachable at root 0 when the comparator says an item is smaller than itself.
            if (child == root) raise_msg(*v, "inconsistent compare function");
            swap(root, child);
            root = child;
        }
    };
    try {
        // i-- > 0 starts at n/2 and stops after 0; for n = 5 it runs sift(2,4), sift(1,4),
        // sift(0,4).
        for (size_t i = n / 2 + 1; i-- > 0;) sift(i, n - 1);
        // Moves the current largest item to position i and rebuilds the heap over 0..i-1; the loop
        // ends when i would reach 0.
        for (size_t i = n - 1; i >= 1; --i) {
            swap(0, i);
            sift(0, i - 1);
        }
    } catch (SortResized&) {
    }
    return 0;
}

SQInteger arr_slice(HSQUIRRELVM v) {
    ArrayObj* a = self_array(v);
    SQInteger s, e;
    slice_params(v, static_cast<SQInteger>(a->items.size()), s, e);
    // Begins empty and gets the copied items in one assign after the memory check.
    Value out = new_array(*v, 0);
    need_memory(*v, static_cast<size_t>(e - s) * sizeof(Value));
    array_of(out)->items.assign(a->items.begin() + s, a->items.begin() + e);
    // Runs after the items are replaced directly through assign.
    array_of(out)->recharge();
    return ret(v, out);
}

// map and apply share the loop: map collects results in a new array, apply writes them back into
// self.
SQInteger arr_map_apply(HSQUIRRELVM v, bool in_place) {
    Value self = arg(v, 0), fn = arg(v, 1);
    Value out = in_place ? self : new_array(*v, 0);
    // The size is read again on every pass, because fn may grow or shrink the array.
    for (size_t i = 0; i < array_of(self)->items.size(); ++i) {
        // fn receives the array as this and only the item, not its index.
        Value args[2] = {self, array_of(self)->items[i]};
        Value r = call_protected(*v, fn, args, 2);
        if (in_place) {
            // When fn has shortened the array, the result for an index that no longer exists is
            // dropped.
            if (i < array_of(self)->items.size()) array_of(self)->items[i] = r;
        } else {
            grow(v, array_of(out), 1);
            array_of(out)->items.push_back(r);
        }
    }
    // apply returns no value; map returns the new array.
    return in_place ? 0 : ret(v, out);
}
SQInteger arr_map(HSQUIRRELVM v) { return arr_map_apply(v, false); }
SQInteger arr_apply(HSQUIRRELVM v) { return arr_map_apply(v, true); }
SQInteger arr_reduce(HSQUIRRELVM v) {
    Value self = arg(v, 0), fn = arg(v, 1);
    auto& items = array_of(self)->items;
    // An empty array returns no value and fn is never called.
    if (items.empty()) return 0;
    // The first item is the starting total: for [1, 2, 3] and a sum, acc goes 1, 3, 6.
    Value acc = items[0];
    for (size_t i = 1; i < array_of(self)->items.size(); ++i) {
        Value args[3] = {self, acc, array_of(self)->items[i]};
        // fn gets the array as this, then the running total and the next item.
        acc = call_protected(*v, fn, args, 3);
    }
    return ret(v, acc);
}
SQInteger arr_filter(HSQUIRRELVM v) {
    Value self = arg(v, 0), fn = arg(v, 1);
    Value out = new_array(*v, 0);
    for (size_t i = 0; i < array_of(self)->items.size(); ++i) {
        // Copied before the call, so the item kept is the one fn saw even if fn changes the array.
        Value item = array_of(self)->items[i];
        // Unlike map, filter passes the index as well as the item.
        Value args[3] = {self, Value::integer(static_cast<SQInteger>(i)), item};
        // Any value that truthy accepts keeps the item.
        if (truthy(call_protected(*v, fn, args, 3))) {
            grow(v, array_of(out), 1);
            array_of(out)->items.push_back(item);
        }
    }
    return ret(v, out);
}
SQInteger arr_find(HSQUIRRELVM v) {
    ArrayObj* a = self_array(v);
    Value x = arg(v, 1);
    for (size_t i = 0; i < a->items.size(); ++i)
        if (equal(a->items[i], x)) return ret(v, Value::integer(static_cast<SQInteger>(i)));
    return 0;
}

// ---------------------------------------------------------------- functions

SQInteger call_with(HSQUIRRELVM v, const Value& fn, std::vector<Value>& args, bool raise) {
    // With the wrong number of arguments the call never starts: it fails here.
    if (!arity_ok(fn, static_cast<int>(args.size()))) raise_msg(*v, "wrong number of parameters");
    // One entry is pushed per call and the stack is cut back to this size on both paths, so an
    // error cannot leave a stale entry.
    size_t n = v->execs.size();
    // raise is false for pcall and pacall; the entry is pushed before the call so it is in place
    // while fn runs.
    v->execs.push_back({raise, 0});
    Value r;
    try {
        r = call(*v, fn, args.data(), static_cast<int>(args.size()));
    } catch (ScriptError&) {
        v->execs.resize(n);
        // The script error becomes SQ_ERROR for the caller instead of a C++ exception.
        return SQ_ERROR;
    }
    v->execs.resize(n);
    return ret(v, r);
}
SQInteger fn_call_impl(HSQUIRRELVM v, bool raise) {
    Value fn = arg(v, 0);
    std::vector<Value> args;
    // Every argument after the function is passed on, so the first of them becomes this for the
    // callee.
    for (int i = 1; i < nargs(v); ++i) args.push_back(arg(v, i));
    return call_with(v, fn, args, raise);
}
SQInteger fn_call(HSQUIRRELVM v) { return fn_call_impl(v, true); }
SQInteger fn_pcall(HSQUIRRELVM v) { return fn_call_impl(v, false); }
SQInteger fn_acall_impl(HSQUIRRELVM v, bool raise) {
    Value fn = arg(v, 0), a = arg(v, 1);
    // The array's items become the whole argument list, this first, so an empty array cannot
    // supply this.
    std::vector<Value> args = array_of(a)->items;
    if (args.empty()) raise_msg(*v, "wrong number of parameters");
    return call_with(v, fn, args, raise);
}
SQInteger fn_acall(HSQUIRRELVM v) { return fn_acall_impl(v, true); }
SQInteger fn_pacall(HSQUIRRELVM v) { return fn_acall_impl(v, false); }

SQInteger fn_bindenv(HSQUIRRELVM v) {
    Value fn = arg(v, 0), env = arg(v, 1);
    if (fn.type == OT_CLOSURE) {
        ClosureObj* src = closure_of(fn);
        // A closure is copied with env as its new environment, keeping the same base.
        Value cv(copy_closure(v->heap, src, env, src->base));
        return ret(v, cv);
    }
    // Every other function is treated as a native and rebuilt field by field, so the copy checks
    // the same parameters as the original.
    NativeObj* src = native_of(fn);
    NativeObj* n = v->heap.make<NativeObj>();
    Value nv(n);
    n->fn = src->fn;
    n->freevars = src->freevars;
    n->nparamscheck = src->nparamscheck;
    n->typecheck = src->typecheck;
    n->typemask = src->typemask;
    n->name = src->name;
    n->env = env;
    return ret(v, nv);
}

SQInteger fn_getinfos(HSQUIRRELVM v) {
    Value fn = arg(v, 0);
    Value t = new_table(*v, 4);
    TableObj* tt = table_of(t);
    if (fn.type == OT_CLOSURE) {
        const FuncProto& p = *closure_of(fn)->proto;
        // The same keys as the native branch are filled, native and name among them, so a caller
        // can check native first and then read the rest.
        tt->set(name(*v, "native"), Value::boolean(false));
        tt->set(name(*v, "name"), p.name);
        tt->set(name(*v, "src"), p.source);
        Value params = new_array(*v, 0);
        for (LocalInfo* li : p.params) array_of(params)->items.push_back(li->name);
        // A vararg function gets a trailing "..." in parameters as well as varargs set to 1.
        if (p.varargs) array_of(params)->items.push_back(name(*v, "..."));
        tt->set(name(*v, "parameters"), params);
        tt->set(name(*v, "varargs"), Value::integer(p.varargs ? 1 : 0));
        Value defs = new_array(*v, 0);
        for (const Value& d : closure_of(fn)->defaults) array_of(defs)->items.push_back(d);
        tt->set(name(*v, "defparams"), defs);
    } else {
        NativeObj* n = native_of(fn);
        tt->set(name(*v, "native"), Value::boolean(true));
        tt->set(name(*v, "name"), n->name);
        tt->set(name(*v, "paramscheck"), Value::integer(n->nparamscheck));
        // Left as null when the native has no type checks.
        Value tc;
        if (!n->typecheck.empty()) {
            tc = new_array(*v, 0);
            // Each type mask is given back as an integer, one entry per parameter.
            for (uint32_t m : n->typecheck) array_of(tc)->items.push_back(Value::integer(static_cast<SQInteger>(m)));
        }
        tt->set(name(*v, "typecheck"), tc);
    }
    return ret(v, t);
}
SQInteger fn_getroot(HSQUIRRELVM v) {
    Value fn = arg(v, 0);
    // A closure reports its own root; any other function reports the VM's root.
    if (fn.type == OT_CLOSURE) return ret(v, closure_of(fn)->root);
    return ret(v, v->root);
}
SQInteger fn_setroot(HSQUIRRELVM v) {
    Value fn = arg(v, 0), t = arg(v, 1);
    // Only closures keep a root, so for natives the call is accepted and changes nothing.
    if (fn.type == OT_CLOSURE) closure_of(fn)->root = t;
    return 0;
}

// ---------------------------------------------------------------- classes

ClassObj* self_class(HSQUIRRELVM v) { return class_of(v->stack[static_cast<size_t>(frame_base_of(v))]); }
// Uses argument 0 as the class to build the instance from.
SQInteger cls_instance(HSQUIRRELVM v) { return ret(v, new_instance(*v, arg(v, 0))); }
SQInteger cls_getbase(HSQUIRRELVM v) { return ret(v, self_class(v)->base); }
// Finds the attribute slot a call reads or writes: a null key means the class's own attributes,
// anything else must name a member.
Value* attr_slot(HSQUIRRELVM v, const Value& key) {
    ClassObj* c = self_class(v);
    if (key.is_null()) return &c->attrs;
    ClassMember* m = c->find(key);
    if (!m) raise_msg(*v, "wrong index");
    return &m->attrs;
}
SQInteger cls_getattributes(HSQUIRRELVM v) { return ret(v, *attr_slot(v, arg(v, 1))); }
SQInteger cls_setattributes(HSQUIRRELVM v) {
    Value val = arg(v, 2);
    Value* p = attr_slot(v, arg(v, 1));
    // The previous attributes are returned so the caller can restore them.
    Value old = *p;
    *p = val;
    return ret(v, old);
}
SQInteger cls_newmember_impl(HSQUIRRELVM v, bool raw) {
    Value self = arg(v, 0), k = arg(v, 1), val = arg(v, 2);
    Value attrs = nargs(v) > 3 ? arg(v, 3) : Value();
    // Only a truthy fifth argument makes the member static.
    bool bstatic = nargs(v) > 4 && truthy(arg(v, 4));
    ClassObj* c = class_of(self);
    auto mm = c->meta.find(u"_newmember");
    // Unless the raw form was used, a _newmember metamethod takes over completely and no slot is
    // added here.
    if (!raw && mm != c->meta.end()) {
        Value fn = mm->second;
        Value args[4] = {k, val, attrs, Value::boolean(bstatic)};
        // The metamethod runs with the class as this and receives the key, value, attributes and
        // static flag.
        call_meta(*v, fn, self, args, 4);
        return 0;
    }
    class_newslot(*v, c, k, val, bstatic);
    if (!attrs.is_null())
        if (ClassMember* m = c->find(k)) m->attrs = attrs;
    return 0;
}
SQInteger cls_newmember(HSQUIRRELVM v) { return cls_newmember_impl(v, false); }
SQInteger cls_rawnewmember(HSQUIRRELVM v) { return cls_newmember_impl(v, true); }
// Returns the class the instance was built from.
SQInteger inst_getclass(HSQUIRRELVM v) { return ret(v, instance_of(arg(v, 0))->cls); }

// One native per row: the script name, the C function, the parameter count and the type mask that
// make_delegate passes to register_native.
struct Reg {
    const char* n;
    SQFUNCTION f;
    SQInteger np;
    const char* mask;
};

Value make_delegate(SQVM& vm, const Reg* regs, size_t n) {
    Value t = new_table(vm);
    // The rows are registered in array order into one new table.
    for (size_t i = 0; i < n; ++i) register_native(vm, t, regs[i].n, regs[i].f, regs[i].np, regs[i].mask);
    return t;
}

}  // namespace

// Builds one method table per kind of value and stores it in the VM's default delegates; the
// number table also serves bools, as its masks allow.
void init_delegates(SQVM& vm) {
    // In these rows a negative count means the method accepts at least that many parameters,
    // counting the receiver, and a null mask skips type checking.
    static const Reg number[] = {{"tointeger", num_tointeger, 1, "n|b"},
                                 {"tofloat", num_tofloat, 1, "n|b"},
                                 {"tostring", any_tostring, 1, "."},
                                 {"tochar", num_tochar, 1, "n|b"},
                                 {"weakref", any_weakref, 1, nullptr}};
    // The string rows are registered the same way as the number rows.
    static const Reg string[] = {{"len", str_len, 1, "s"},
                                 {"tointeger", str_tointeger, -1, "sn"},
                                 {"tofloat", str_tofloat, 1, "s"},
                                 {"tostring", any_tostring, 1, "."},
                                 {"slice", str_slice, -1, "s n  n"},
                                 {"find", str_find, -2, "s s n"},
                                 {"tolower", str_tolower, -1, "s n n"},
                                 {"toupper", str_toupper, -1, "s n n"},
                                 {"weakref", any_weakref, 1, nullptr}};
    // clear and getdelegate use "." because their functions check the receiver's type themselves.
    static const Reg table[] = {{"len", tab_len, 1, "t"},
                                {"rawget", raw_get_any, 2, "t"},
                                {"rawset", raw_set_any, 3, "t"},
                                {"rawdelete", tab_rawdelete, 2, "t"},
                                {"rawin", raw_in_any, 2, "t"},
                                {"weakref", any_weakref, 1, nullptr},
                                {"tostring", any_tostring, 1, "."},
                                {"clear", tab_clear, 1, "."},
                                {"setdelegate", tab_setdelegate, 2, ".t|o"},
                                {"getdelegate", tab_getdelegate, 1, "."}};
    // push and append share arr_append, and clear is shared with tables.
    static const Reg array[] = {{"len", arr_len, 1, "a"},
                                {"append", arr_append, 2, "a"},
                                {"extend", arr_extend, 2, "aa"},
                                {"push", arr_append, 2, "a"},
                                {"pop", arr_pop, 1, "a"},
                                {"top", arr_top, 1, "a"},
                                {"insert", arr_insert, 3, "an"},
                                {"remove", arr_remove, 2, "an"},
                                {"resize", arr_resize, -2, "an"},
                                {"reverse", arr_reverse, 1, "a"},
                                {"sort", arr_sort, -1, "ac"},
                                {"slice", arr_slice, -1, "ann"},
                                {"weakref", any_weakref, 1, nullptr},
                                {"tostring", any_tostring, 1, "."},
                                {"clear", tab_clear, 1, "."},
                                {"map", arr_map, 2, "ac"},
                                {"apply", arr_apply, 2, "ac"},
                                {"reduce", arr_reduce, 2, "ac"},
                                {"filter", arr_filter, 2, "ac"},
                                {"find", arr_find, 2, "a."}};
    // acall and pacall take exactly the function and one array.
    static const Reg function[] = {{"call", fn_call, -1, "c"},
                                   {"pcall", fn_pcall, -1, "c"},
                                   {"acall", fn_acall, 2, "ca"},
                                   {"pacall", fn_pacall, 2, "ca"},
                                   {"weakref", any_weakref, 1, nullptr},
                                   {"tostring", any_tostring, 1, "."},
                                   {"bindenv", fn_bindenv, 2, "c x|y|t"},
                                   {"getinfos", fn_getinfos, 1, "c"},
                                   {"getroot", fn_getroot, 1, "c"},
                                   {"setroot", fn_setroot, 2, "ct"}};
    // rawget, rawset and rawin here reuse the table functions, which dispatch on the receiver's
    // type.
    static const Reg klass[] = {{"getattributes", cls_getattributes, 2, "y."},
                                {"setattributes", cls_setattributes, 3, "y.."},
                                {"rawget", raw_get_any, 2, "y"},
                                {"rawset", raw_set_any, 3, "y"},
                                {"rawin", raw_in_any, 2, "y"},
                                {"weakref", any_weakref, 1, nullptr},
                                {"tostring", any_tostring, 1, "."},
                                {"instance", cls_instance, 1, "y"},
                                {"getbase", cls_getbase, 1, "y"},
                                {"newmember", cls_newmember, -3, "y"},
                                {"rawnewmember", cls_rawnewmember, -3, "y"}};
    // Instances get the same raw access functions with an instance mask.
    static const Reg instance[] = {{"getclass", inst_getclass, 1, "x"},  {"rawget", raw_get_any, 2, "x"},
                                   {"rawset", raw_set_any, 3, "x"},      {"rawin", raw_in_any, 2, "x"},
                                   {"weakref", any_weakref, 1, nullptr}, {"tostring", any_tostring, 1, "."}};
    // Each slot of ddel is filled once with a fresh table; the row arrays themselves are static
    // and shared.
    vm.ddel[DD_NUMBER] = make_delegate(vm, number, std::size(number));
    vm.ddel[DD_STRING] = make_delegate(vm, string, std::size(string));
    vm.ddel[DD_TABLE] = make_delegate(vm, table, std::size(table));
    vm.ddel[DD_ARRAY] = make_delegate(vm, array, std::size(array));
    vm.ddel[DD_FUNCTION] = make_delegate(vm, function, std::size(function));
    vm.ddel[DD_CLASS] = make_delegate(vm, klass, std::size(klass));
    vm.ddel[DD_INSTANCE] = make_delegate(vm, instance, std::size(instance));
}

}  // namespace sqi
