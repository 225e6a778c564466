// Values and heap objects of the script engine.
//
// Objects are reference counted; every object is also linked into its heap so
// that reference cycles (common in scripts: a table holding a function whose
// root is that table) can be found by a trial-deletion pass and are all
// released when the VM closes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/squirrel.h"

namespace sqi {

using String16 = std::u16string;

struct Obj;
struct Heap;
struct FuncProto;

void release_obj(Obj *o);

struct Value {
    SQObjectType type = OT_NULL;
    union {
        SQInteger i;
        SQFloat f;
        bool b;
        Obj *o;
        void *p;
    } u;

    Value() { u.p = nullptr; }
    ~Value() {
        if (is_ref()) release_obj(u.o);
    }
    Value(const Value &x) : type(x.type), u(x.u) { addref(); }
    Value(Value &&x) noexcept : type(x.type), u(x.u) {
        x.type = OT_NULL;
        x.u.p = nullptr;
    }
    Value &operator=(const Value &x) {
        if (this != &x) {
            Value tmp(x);
            swap(tmp);
        }
        return *this;
    }
    Value &operator=(Value &&x) noexcept {
        if (this != &x) {
            Value tmp(std::move(x));
            swap(tmp);
        }
        return *this;
    }
    explicit Value(Obj *o);

    void swap(Value &x) noexcept {
        std::swap(type, x.type);
        std::swap(u, x.u);
    }
    bool is_ref() const { return (type & SQOBJECT_REF_COUNTED) != 0; }
    void addref() const;
    bool is_null() const { return type == OT_NULL; }
    bool is_number() const { return type == OT_INTEGER || type == OT_FLOAT; }

    static Value integer(SQInteger i) {
        Value v;
        v.type = OT_INTEGER;
        v.u.i = i;
        return v;
    }
    static Value flt(SQFloat f) {
        Value v;
        v.type = OT_FLOAT;
        v.u.f = f;
        return v;
    }
    static Value boolean(bool b) {
        Value v;
        v.type = OT_BOOL;
        v.u.p = nullptr;
        v.u.b = b;
        return v;
    }
    static Value userpointer(void *p) {
        Value v;
        v.type = OT_USERPOINTER;
        v.u.p = p;
        return v;
    }
    SQFloat as_float() const { return type == OT_INTEGER ? static_cast<SQFloat>(u.i) : u.f; }
    SQInteger as_int() const;
};

struct Obj {
    Heap *heap = nullptr;
    Obj *prev = nullptr;
    Obj *next = nullptr;
    uint32_t rc = 0;
    SQObjectType otype;
    int64_t gcrefs = 0;  // scratch of the cycle finder
    size_t charged = 0;  // bytes accounted to the heap

    explicit Obj(SQObjectType t) : otype(t) {}
    virtual ~Obj() = default;
    Obj(const Obj &) = delete;
    Obj &operator=(const Obj &) = delete;
    // Calls f on every value this object holds.
    virtual void visit(void (*f)(Value &, void *), void *ctx) {
        (void)f;
        (void)ctx;
    }
    // Drops every value this object holds (breaking cycles).
    virtual void clear_refs() {}
};

inline Value::Value(Obj *o) {
    type = o->otype;
    u.o = o;
    ++o->rc;
}
inline void Value::addref() const {
    if (is_ref()) ++u.o->rc;
}

struct Heap {
    Obj *head = nullptr;
    size_t bytes = 0;
    size_t count = 0;
    bool closing = false;
    bool draining = false;
    std::vector<Obj *> pending;

    template <class T, class... A>
    T *make(A &&...a) {
        T *o = new T(std::forward<A>(a)...);
        o->heap = this;
        o->next = head;
        if (head) head->prev = o;
        head = o;
        ++count;
        charge(o, sizeof(T));
        return o;
    }
    void charge(Obj *o, ptrdiff_t delta) {
        o->charged = static_cast<size_t>(static_cast<ptrdiff_t>(o->charged) + delta);
        bytes = static_cast<size_t>(static_cast<ptrdiff_t>(bytes) + delta);
    }
    // Sets what o accounts for to `size` bytes.
    void recharge(Obj *o, size_t size) {
        charge(o, static_cast<ptrdiff_t>(size) - static_cast<ptrdiff_t>(o->charged));
    }
    void destroy(Obj *o);
    void unlink(Obj *o);
    // Frees every object that only cycles keep alive; returns how many.
    size_t collect_cycles();
    // Releases everything (VM shutdown).
    void free_all();
    ~Heap() { free_all(); }
};

inline void release_obj(Obj *o) {
    if (--o->rc == 0) o->heap->destroy(o);
}

// ---------------------------------------------------------------- objects

struct StrObj : Obj {
    String16 s;
    size_t hash = 0;
    explicit StrObj(String16 str) : Obj(OT_STRING), s(std::move(str)) {
        hash = std::hash<String16>()(s);
    }
};

struct KeyHash {
    size_t operator()(const Value &v) const;
};
struct KeyEq {
    bool operator()(const Value &a, const Value &b) const;
};

struct TableObj : Obj {
    std::vector<std::pair<Value, Value>> entries;
    std::unordered_map<Value, size_t, KeyHash, KeyEq> index;
    Value delegate;
    TableObj() : Obj(OT_TABLE) {}
    Value *find(const Value &k) {
        auto it = index.find(k);
        return it == index.end() ? nullptr : &entries[it->second].second;
    }
    // Inserts or assigns.
    void set(const Value &k, const Value &v);
    bool remove(const Value &k, Value *old);
    void clear_all() {
        index.clear();
        entries.clear();
        recharge();
    }
    void recharge() { heap->recharge(this, sizeof(TableObj) + entries.size() * 64); }
    void visit(void (*f)(Value &, void *), void *ctx) override {
        for (auto &e : entries) {
            f(e.first, ctx);
            f(e.second, ctx);
        }
        f(delegate, ctx);
    }
    void clear_refs() override {
        std::vector<std::pair<Value, Value>> tmp;
        tmp.swap(entries);
        index.clear();
        Value d = std::move(delegate);
    }
};

struct ArrayObj : Obj {
    std::vector<Value> items;
    ArrayObj() : Obj(OT_ARRAY) {}
    // Accounts the current size to the heap; call after every change.
    void recharge() { heap->recharge(this, sizeof(ArrayObj) + items.size() * sizeof(Value)); }
    void visit(void (*f)(Value &, void *), void *ctx) override {
        for (auto &e : items) f(e, ctx);
    }
    void clear_refs() override {
        std::vector<Value> tmp;
        tmp.swap(items);
    }
};

// A captured local variable shared by closures.
struct CellObj : Obj {
    Value v;
    CellObj() : Obj(OT_OUTER) {}
    void visit(void (*f)(Value &, void *), void *ctx) override { f(v, ctx); }
    void clear_refs() override { Value t = std::move(v); }
};

struct ClosureObj : Obj {
    std::shared_ptr<const FuncProto> proto;
    std::vector<Value> outers;    // CellObj values
    std::vector<Value> defaults;  // default parameter values
    Value env;                    // bindenv target, or null
    Value root;                   // root table at creation
    Value base;                   // base class, for `base` in methods
    ClosureObj() : Obj(OT_CLOSURE) {}
    void visit(void (*f)(Value &, void *), void *ctx) override {
        for (auto &e : outers) f(e, ctx);
        for (auto &e : defaults) f(e, ctx);
        f(env, ctx);
        f(root, ctx);
        f(base, ctx);
    }
    void clear_refs() override;
};

struct NativeObj : Obj {
    SQFUNCTION fn = nullptr;
    std::vector<Value> freevars;
    SQInteger nparamscheck = 0;
    std::vector<uint32_t> typecheck;  // one mask per parameter (this first)
    String16 typemask;                // as given, for getinfos()
    Value name;                       // string or null
    Value env;
    NativeObj() : Obj(OT_NATIVECLOSURE) {}
    void visit(void (*f)(Value &, void *), void *ctx) override {
        for (auto &e : freevars) f(e, ctx);
        f(env, ctx);
        f(name, ctx);
    }
    void clear_refs() override {
        std::vector<Value> tmp;
        tmp.swap(freevars);
        Value e = std::move(env), n = std::move(name);
    }
};

struct ClassMember {
    Value key;
    Value val;
    Value attrs;
    bool field = false;  // per-instance value; else method or static, kept in the class
    size_t slot = 0;     // index into InstanceObj::fields when field
};

struct ClassObj : Obj {
    Value base;
    Value attrs;
    std::vector<ClassMember> members;
    std::unordered_map<Value, size_t, KeyHash, KeyEq> index;
    std::unordered_map<String16, Value> meta;  // metamethods by name
    size_t nfields = 0;
    bool locked = false;
    ClassObj() : Obj(OT_CLASS) {}
    ClassMember *find(const Value &k) {
        auto it = index.find(k);
        return it == index.end() ? nullptr : &members[it->second];
    }
    void visit(void (*f)(Value &, void *), void *ctx) override {
        f(base, ctx);
        f(attrs, ctx);
        for (auto &m : members) {
            f(m.key, ctx);
            f(m.val, ctx);
            f(m.attrs, ctx);
        }
        for (auto &m : meta) f(m.second, ctx);
    }
    void clear_refs() override {
        std::vector<ClassMember> tmp;
        tmp.swap(members);
        index.clear();
        std::unordered_map<String16, Value> m;
        m.swap(meta);
        Value b = std::move(base), a = std::move(attrs);
    }
};

struct InstanceObj : Obj {
    Value cls;
    std::vector<Value> fields;  // indexed by ClassMember::slot
    SQUserPointer up = nullptr;
    void (*release_hook)(SQUserPointer) = nullptr;
    InstanceObj() : Obj(OT_INSTANCE) {}
    ~InstanceObj() override {
        if (release_hook) release_hook(up);
    }
    void visit(void (*f)(Value &, void *), void *ctx) override {
        f(cls, ctx);
        for (auto &e : fields) f(e, ctx);
    }
    void clear_refs() override {
        std::vector<Value> tmp;
        tmp.swap(fields);
        Value c = std::move(cls);
    }
};

// Float to integer truncates; out-of-range values saturate instead of being
// undefined behaviour.
inline SQInteger float_to_int(SQFloat f) {
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<SQInteger>(f);
}
// Double to float: out-of-range values become infinities.
inline SQFloat double_to_float(double d) {
    if (d > 3.4028234663852886e38) return static_cast<SQFloat>(HUGE_VAL);
    if (d < -3.4028234663852886e38) return static_cast<SQFloat>(-HUGE_VAL);
    return static_cast<SQFloat>(d);
}
inline SQInteger Value::as_int() const {
    if (type == OT_INTEGER) return u.i;
    return float_to_int(u.f);
}

inline StrObj *str_of(const Value &v) { return static_cast<StrObj *>(v.u.o); }
inline TableObj *table_of(const Value &v) { return static_cast<TableObj *>(v.u.o); }
inline ArrayObj *array_of(const Value &v) { return static_cast<ArrayObj *>(v.u.o); }
inline ClosureObj *closure_of(const Value &v) { return static_cast<ClosureObj *>(v.u.o); }
inline NativeObj *native_of(const Value &v) { return static_cast<NativeObj *>(v.u.o); }
inline ClassObj *class_of(const Value &v) { return static_cast<ClassObj *>(v.u.o); }
inline InstanceObj *instance_of(const Value &v) { return static_cast<InstanceObj *>(v.u.o); }
inline CellObj *cell_of(const Value &v) { return static_cast<CellObj *>(v.u.o); }

// Raw identity as used by == and table keys.
bool raw_equal(const Value &a, const Value &b);
const char *type_name(SQObjectType t);

String16 to16(const char *s);
std::string to8(const String16 &s);  // UTF-8

}  // namespace sqi
