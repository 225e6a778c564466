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

void release_obj(Obj* o);

struct Value {
    SQObjectType type = OT_NULL;
    union {
        SQInteger i;
        SQFloat f;
        bool b;
        Obj* o;
        void* p;
    } u;

    Value() { u.p = nullptr; }
    ~Value() {
        if (is_ref()) release_obj(u.o);
    }
    Value(const Value& x) : type(x.type), u(x.u) { addref(); }
    Value(Value&& x) noexcept : type(x.type), u(x.u) {
        x.type = OT_NULL;
        x.u.p = nullptr;
    }
    Value& operator=(const Value& x) {
        if (this != &x) {
            Value tmp(x);
            swap(tmp);
        }
        return *this;
    }
    Value& operator=(Value&& x) noexcept {
        if (this != &x) {
            Value tmp(std::move(x));
            swap(tmp);
        }
        return *this;
    }
    explicit Value(Obj* o);

    void swap(Value& x) noexcept {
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
    static Value userpointer(void* p) {
        Value v;
        v.type = OT_USERPOINTER;
        v.u.p = p;
        return v;
    }
    SQFloat as_float() const { return type == OT_INTEGER ? static_cast<SQFloat>(u.i) : u.f; }
    SQInteger as_int() const;
};

struct Obj {
    Heap* heap = nullptr;
    Obj* prev = nullptr;
    Obj* next = nullptr;
    uint32_t rc = 0;
    SQObjectType otype;
    int64_t gcrefs = 0;  // scratch of the cycle finder
    size_t charged = 0;  // bytes accounted to the heap

    explicit Obj(SQObjectType t) : otype(t) {}
    virtual ~Obj() = default;
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;
    // Calls f on every value this object holds.
    virtual void visit(void (*f)(Value&, void*), void* ctx) {
        (void)f;
        (void)ctx;
    }
    // Drops every value this object holds (breaking cycles).
    virtual void clear_refs() {}
};

inline Value::Value(Obj* o) {
    type = o->otype;
    u.o = o;
    ++o->rc;
}
inline void Value::addref() const {
    if (is_ref()) ++u.o->rc;
}

struct Heap {
    Obj* head = nullptr;
    size_t bytes = 0;
    size_t count = 0;
    bool closing = false;
    bool draining = false;
    std::vector<Obj*> pending;

    template <class T, class... A>
    T* make(A&&... a) {
        T* o = new T(std::forward<A>(a)...);
        o->heap = this;
        o->next = head;
        if (head) head->prev = o;
        head = o;
        ++count;
        charge(o, sizeof(T));
        return o;
    }
    void charge(Obj* o, ptrdiff_t delta) {
        o->charged = static_cast<size_t>(static_cast<ptrdiff_t>(o->charged) + delta);
        bytes = static_cast<size_t>(static_cast<ptrdiff_t>(bytes) + delta);
    }
    // Sets what o accounts for to `size` bytes.
    void recharge(Obj* o, size_t size) { charge(o, static_cast<ptrdiff_t>(size) - static_cast<ptrdiff_t>(o->charged)); }
    void destroy(Obj* o);
    void unlink(Obj* o);
    // Frees every object that only cycles keep alive; returns how many.
    size_t collect_cycles();
    // Releases everything (VM shutdown).
    void free_all();
    ~Heap() { free_all(); }
};

inline void release_obj(Obj* o) {
    if (--o->rc == 0) o->heap->destroy(o);
}

// ---------------------------------------------------------------- objects

// Squirrel 3.1's string hash: table layout, and so
// iteration order, depends on it.
uint32_t string_hash(const String16& s);

// std::u16string::find(needle, from), but linear in the text's length
// whatever the contents (two-way search): scripts choose both strings.
size_t find_units(const String16& text, const String16& needle, size_t from);

struct StrObj : Obj {
    String16 s;
    explicit StrObj(String16 str) : Obj(OT_STRING), s(std::move(str)) {}
    // Worked out when the string first serves as a key: most never do.
    uint32_t hash() const {
        if (!hashed_) {
            hash_ = string_hash(s);
            hashed_ = true;
        }
        return hash_;
    }

private:
    mutable uint32_t hash_ = 0;
    mutable bool hashed_ = false;
};

// One slot of a node table; a node without a key has type OT_NULL there and
// the hash kNoKey, which a null key never has (its pointer bits are zero), so
// that a lookup of null finds no node without testing for it.
struct HashNode {
    static constexpr uint32_t kNoKey = 0xFFFFFFFFu;
    Value key;
    Value val;
    int32_t next = -1;       // chain link, -1 at the end
    uint32_t hash = kNoKey;  // of key, so that probing and rehashing need not look at it
};

// Node arrays of big tables are kept for the next table of the same size on
// this thread (a bounded amount): memory fresh from the kernel costs
// several milliseconds per MiB at its first touch on virtual machines, and
// a table growing to n nodes goes through every size below n.
void* alloc_nodes(size_t bytes);
void free_nodes(void* p, size_t bytes);

template <class T>
struct NodeAlloc {
    using value_type = T;
    NodeAlloc() = default;
    template <class U>
    NodeAlloc(const NodeAlloc<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(alloc_nodes(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { free_nodes(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const NodeAlloc<U>&) const {
        return true;
    }
    template <class U>
    bool operator!=(const NodeAlloc<U>&) const {
        return false;
    }
};

// Chained scatter table in one power-of-two node array, with Squirrel 3.1's
// hash, collision placement, free-node scan, growth, shrinking and deletion,
// so that iterating its nodes in index order visits keys as Squirrel does.
class NodeTable {
    using Nodes = std::vector<HashNode, NodeAlloc<HashNode>>;

public:
    // Room for `request` keys: 4 nodes, doubled while fewer.
    explicit NodeTable(size_t request = 0);
    Value* find(const Value& k) {
        uint32_t h = hash_of(k);
        int32_t i = static_cast<int32_t>(h & mask_);
        do {
            HashNode& n = nodes_[static_cast<size_t>(i)];
            if (n.hash == h && same_key(n.key, k)) return &n.val;
            i = n.next;
        } while (i >= 0);
        return nullptr;
    }
    // Inserts or assigns.
    void set(const Value& k, const Value& v);
    bool remove(const Value& k, Value* old);
    // Drops every key and shrinks once, as the script's clear() does.
    void clear();
    // A table of the same size with this one's keys inserted in node order.
    NodeTable clone() const;
    size_t size() const { return used_; }
    size_t capacity() const { return nodes_.size(); }
    // Index of the first node at or after i that holds a key, or capacity().
    size_t next_used(size_t i) const {
        while (i < nodes_.size() && nodes_[i].key.type == OT_NULL) ++i;
        return i;
    }
    HashNode& node(size_t i) { return nodes_[i]; }
    const HashNode& node(size_t i) const { return nodes_[i]; }
    // Releases every node without rehashing (cycle breaking, shutdown).
    void drop_all() {
        Nodes tmp;
        tmp.swap(nodes_);
        nodes_.resize(4);
        mask_ = 3;
        used_ = 0;
        free_ = 3;
    }

    static uint32_t hash_of(const Value& k) {
        switch (k.type) {
            case OT_STRING: return static_cast<const StrObj*>(k.u.o)->hash();
            case OT_INTEGER: return static_cast<uint32_t>(k.u.i);
            case OT_BOOL: return k.u.b ? 1u : 0u;
            case OT_FLOAT: return float_hash(k.u.f);
            default: return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k.u.p) >> 3);
        }
    }
    // Same type and the same bits: 1, 1.0 and true are three keys, 0.0 and
    // -0.0 two.
    static bool same_key(const Value& a, const Value& b) {
        if (a.type != b.type) return false;
        if (a.type == OT_STRING && a.u.o != b.u.o) {
            const StrObj *x = static_cast<const StrObj*>(a.u.o), *y = static_cast<const StrObj*>(b.u.o);
            return x->hash() == y->hash() && x->s == y->s;
        }
        switch (a.type) {
            case OT_INTEGER: return a.u.i == b.u.i;
            case OT_FLOAT: return std::memcmp(&a.u.f, &b.u.f, sizeof a.u.f) == 0;
            case OT_BOOL: return a.u.b == b.u.b;
            default: return a.u.p == b.u.p;
        }
    }

private:
    static uint32_t float_hash(SQFloat f);
    void allocate(size_t n);
    // Places a key not in the table; false when the table had to be rebuilt
    // first (the caller then stores the value again).
    bool insert_new(Value k, Value v, uint32_t h);
    void rehash(bool forced);

    Nodes nodes_;
    uint32_t mask_ = 3;
    uint32_t used_ = 0;
    uint32_t free_ = 3;  // scans downwards for a node with neither key nor link
};

struct TableObj : Obj {
    NodeTable slots;
    Value delegate;
    explicit TableObj(size_t request = 0) : Obj(OT_TABLE), slots(request) {}
    Value* find(const Value& k) { return slots.find(k); }
    // Inserts or assigns.
    void set(const Value& k, const Value& v) {
        size_t cap = slots.capacity();
        slots.set(k, v);
        if (slots.capacity() != cap) recharge();
    }
    bool remove(const Value& k, Value* old) {
        size_t cap = slots.capacity();
        bool r = slots.remove(k, old);
        if (slots.capacity() != cap) recharge();
        return r;
    }
    void clear_all() {
        slots.clear();
        recharge();
    }
    size_t size() const { return slots.size(); }
    void recharge() { heap->recharge(this, sizeof(TableObj) + slots.capacity() * sizeof(HashNode)); }
    void visit(void (*f)(Value&, void*), void* ctx) override {
        for (size_t i = 0; i < slots.capacity(); ++i) {
            HashNode& n = slots.node(i);
            f(n.key, ctx);
            f(n.val, ctx);
        }
        f(delegate, ctx);
    }
    void clear_refs() override {
        slots.drop_all();
        Value d = std::move(delegate);
    }
};

struct ArrayObj : Obj {
    std::vector<Value> items;
    ArrayObj() : Obj(OT_ARRAY) {}
    // Accounts the current size to the heap; call after every change.
    void recharge() { heap->recharge(this, sizeof(ArrayObj) + items.size() * sizeof(Value)); }
    void visit(void (*f)(Value&, void*), void* ctx) override {
        for (auto& e : items) f(e, ctx);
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
    void visit(void (*f)(Value&, void*), void* ctx) override { f(v, ctx); }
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
    void visit(void (*f)(Value&, void*), void* ctx) override {
        for (auto& e : outers) f(e, ctx);
        for (auto& e : defaults) f(e, ctx);
        f(env, ctx);
        f(root, ctx);
        f(base, ctx);
    }
    void clear_refs() override;
};

// A new closure of src's function, captures, defaults and root table, with
// env and base of its own (bindenv, and methods that a derived class takes).
inline ClosureObj* copy_closure(Heap& heap, const ClosureObj* src, const Value& env, const Value& base) {
    ClosureObj* c = heap.make<ClosureObj>();
    c->proto = src->proto;
    c->outers = src->outers;
    c->defaults = src->defaults;
    c->env = env;
    c->root = src->root;
    c->base = base;
    return c;
}

struct NativeObj : Obj {
    SQFUNCTION fn = nullptr;
    std::vector<Value> freevars;
    SQInteger nparamscheck = 0;
    std::vector<uint32_t> typecheck;  // one mask per parameter (this first)
    String16 typemask;                // as given, for getinfos()
    Value name;                       // string or null
    Value env;
    NativeObj() : Obj(OT_NATIVECLOSURE) {}
    void visit(void (*f)(Value&, void*), void* ctx) override {
        for (auto& e : freevars) f(e, ctx);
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
    NodeTable index;                           // member key -> position in members, laid out as Squirrel's member table
    std::unordered_map<String16, Value> meta;  // metamethods by name
    size_t nfields = 0;
    bool locked = false;
    ClassObj() : Obj(OT_CLASS) {}
    ClassMember* find(const Value& k) {
        Value* p = index.find(k);
        return p ? &members[static_cast<size_t>(p->u.i)] : nullptr;
    }
    void visit(void (*f)(Value&, void*), void* ctx) override {
        f(base, ctx);
        f(attrs, ctx);
        for (auto& m : members) {
            f(m.key, ctx);
            f(m.val, ctx);
            f(m.attrs, ctx);
        }
        for (size_t i = 0; i < index.capacity(); ++i) f(index.node(i).key, ctx);
        for (auto& m : meta) f(m.second, ctx);
    }
    void clear_refs() override {
        std::vector<ClassMember> tmp;
        tmp.swap(members);
        index.drop_all();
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
    void visit(void (*f)(Value&, void*), void* ctx) override {
        f(cls, ctx);
        for (auto& e : fields) f(e, ctx);
    }
    void clear_refs() override {
        std::vector<Value> tmp;
        tmp.swap(fields);
        Value c = std::move(cls);
    }
};

// Float to integer truncates; out-of-range values and NaN give INT_MIN, as
// the C cast does on x86 (where scripts are tested), without its undefined
// behaviour.
inline SQInteger float_to_int(SQFloat f) {
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
    return static_cast<SQInteger>(f);
}
// Double to float, rounding to nearest as the C cast does, without its
// undefined behaviour out of range: up to FLT_MAX plus half an ulp the value
// rounds to FLT_MAX, from there (a tie goes to even) it is an infinity.
inline SQFloat double_to_float(double d) {
    constexpr double kMax = 0x1.fffffep127;   // FLT_MAX
    constexpr double kHalf = 0x1.ffffffp127;  // FLT_MAX + half an ulp
    if (d >= kHalf) return static_cast<SQFloat>(HUGE_VAL);
    if (d <= -kHalf) return static_cast<SQFloat>(-HUGE_VAL);
    if (d > kMax) return static_cast<SQFloat>(kMax);
    if (d < -kMax) return static_cast<SQFloat>(-kMax);
    return static_cast<SQFloat>(d);
}
inline SQInteger Value::as_int() const {
    if (type == OT_INTEGER) return u.i;
    return float_to_int(u.f);
}

inline StrObj* str_of(const Value& v) { return static_cast<StrObj*>(v.u.o); }
inline TableObj* table_of(const Value& v) { return static_cast<TableObj*>(v.u.o); }
inline ArrayObj* array_of(const Value& v) { return static_cast<ArrayObj*>(v.u.o); }
inline ClosureObj* closure_of(const Value& v) { return static_cast<ClosureObj*>(v.u.o); }
inline NativeObj* native_of(const Value& v) { return static_cast<NativeObj*>(v.u.o); }
inline ClassObj* class_of(const Value& v) { return static_cast<ClassObj*>(v.u.o); }
inline InstanceObj* instance_of(const Value& v) { return static_cast<InstanceObj*>(v.u.o); }
inline CellObj* cell_of(const Value& v) { return static_cast<CellObj*>(v.u.o); }

// Raw identity as used by == and table keys.
bool raw_equal(const Value& a, const Value& b);
const char* type_name(SQObjectType t);

String16 to16(const char* s);
std::string to8(const String16& s);  // UTF-8

}  // namespace sqi
