#include "script/sq_object.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/text.h"
#include "script/sq_ast.h"

namespace sqi {

void Heap::unlink(Obj* o) {
    if (o->prev)
        o->prev->next = o->next;
    else
        head = o->next;
    if (o->next) o->next->prev = o->prev;
    o->prev = o->next = nullptr;
    --count;
}

void Heap::destroy(Obj* o) {
    if (closing) return;  // free_all() deletes everything in one sweep
    if (draining) {
        pending.push_back(o);
        return;
    }
    // Iterative so that a long chain of objects cannot exhaust the C++ stack:
    // what a deletion releases waits in `pending`.
    draining = true;
    for (Obj* x = o;;) {
        unlink(x);
        bytes -= x->charged;
        delete x;
        if (pending.empty()) break;
        x = pending.back();
        pending.pop_back();
    }
    draining = false;
}

namespace {
void dec_ref(Value& v, void*) {
    if (v.is_ref()) --v.u.o->gcrefs;
}
constexpr int64_t kMarked = std::numeric_limits<int64_t>::max();
void mark_ref(Value& v, void* ctx) {
    if (!v.is_ref() || v.u.o->gcrefs == kMarked) return;
    v.u.o->gcrefs = kMarked;
    static_cast<std::vector<Obj*>*>(ctx)->push_back(v.u.o);
}
}  // namespace

size_t Heap::collect_cycles() {
    // Trial deletion: references not explained by other heap objects come
    // from outside (VM stack, C++ temporaries), so those objects are live.
    for (Obj* o = head; o; o = o->next) o->gcrefs = o->rc;
    for (Obj* o = head; o; o = o->next) o->visit(dec_ref, nullptr);
    std::vector<Obj*> work;
    for (Obj* o = head; o; o = o->next) {
        if (o->gcrefs > 0 && o->gcrefs != kMarked) {
            o->gcrefs = kMarked;
            work.push_back(o);
        }
    }
    while (!work.empty()) {
        Obj* o = work.back();
        work.pop_back();
        o->visit(mark_ref, &work);
    }
    std::vector<Obj*> garbage;
    for (Obj* o = head; o; o = o->next)
        if (o->gcrefs != kMarked) garbage.push_back(o);
    for (Obj* o : garbage) ++o->rc;
    for (Obj* o : garbage) o->clear_refs();
    for (Obj* o : garbage) release_obj(o);
    return garbage.size();
}

void Heap::free_all() {
    closing = true;
    for (Obj* o = head; o; o = o->next) o->clear_refs();
    while (head) {
        Obj* o = head;
        head = o->next;
        delete o;
    }
    count = 0;
    bytes = 0;
    pending.clear();
}

void defer_delete(std::unique_ptr<Expr> e) {
    thread_local std::vector<std::unique_ptr<Expr>> grave;
    thread_local bool draining = false;
    if (!e) return;
    grave.push_back(std::move(e));
    if (draining) return;
    draining = true;
    while (!grave.empty()) {
        std::unique_ptr<Expr> x = std::move(grave.back());
        grave.pop_back();
        x.reset();
    }
    draining = false;
}

void ClosureObj::clear_refs() {
    std::vector<Value> a, b;
    a.swap(outers);
    b.swap(defaults);
    Value e = std::move(env), r = std::move(root), bs = std::move(base);
    proto.reset();
}

uint32_t string_hash(const String16& s) {
    uint32_t len = static_cast<uint32_t>(s.size());
    uint32_t h = len;
    uint32_t step = (len >> 5) | 1;  // long strings hash only their start
    for (uint32_t i = 0, rounds = len / step; i < rounds; ++i) h ^= (h << 5) + (h >> 2) + static_cast<uint16_t>(s[i]);
    return h;
}

namespace {

// Start (from -1) and period of the maximal suffix of x[0, m), by the order
// of the units or, when `reverse`, by the reverse order (Crochemore-Perrin).
ptrdiff_t maximal_suffix(const char16_t* x, ptrdiff_t m, bool reverse, ptrdiff_t& period) {
    ptrdiff_t ms = -1, j = 0, k = 1, p = 1;
    while (j + k < m) {
        const char16_t a = x[j + k], b = x[ms + k];
        if (reverse ? a > b : a < b) {
            j += k;
            k = 1;
            p = j - ms;
        } else if (a == b) {
            if (k != p) {
                ++k;
            } else {
                j += p;
                k = 1;
            }
        } else {
            ms = j;
            j = ms + 1;
            k = p = 1;
        }
    }
    period = p;
    return ms;
}

}  // namespace

size_t find_units(const String16& text, const String16& needle, size_t from) {
    const size_t n = text.size(), len = needle.size();
    if (from > n || len > n - from) return String16::npos;
    if (len == 0) return from;
    const char16_t* x = needle.data();
    const char16_t* y = text.data() + from;
    const ptrdiff_t m = static_cast<ptrdiff_t>(len), last = static_cast<ptrdiff_t>(n - from) - m;
    // Critical factorisation x = x[0, ell] x[ell + 1, m): the right part is
    // matched left to right, then the left part right to left.
    ptrdiff_t p, q;
    const ptrdiff_t i = maximal_suffix(x, m, false, p), j = maximal_suffix(x, m, true, q);
    const ptrdiff_t ell = i > j ? i : j;
    ptrdiff_t period = i > j ? p : q;
    // A window can match only where the text holds x[ell + 1] under that
    // unit: the next such window is found with a plain scan. The scan never
    // goes back, so the search stays linear.
    const ptrdiff_t first = ell + 1;
    auto next_window = [&](ptrdiff_t s) {
        const char16_t* hit =
            std::char_traits<char16_t>::find(y + s + first, static_cast<size_t>(last - s + 1), x[first]);
        return hit ? hit - y - first : last + 1;
    };
    if (std::equal(x, x + ell + 1, x + period)) {
        // x has that period: after a full match of the right part, the
        // part already seen in the next window need not be compared again.
        ptrdiff_t memory = -1;
        for (ptrdiff_t s = 0; s <= last;) {
            if (memory < 0 && (s = next_window(s)) > last) break;
            ptrdiff_t k = std::max(ell, memory) + 1;
            while (k < m && x[k] == y[s + k]) ++k;
            if (k < m) {
                s += k - ell;
                memory = -1;
                continue;
            }
            k = ell;
            while (k > memory && x[k] == y[s + k]) --k;
            if (k <= memory) return from + static_cast<size_t>(s);
            s += period;
            memory = m - period - 1;
        }
    } else {
        period = std::max(ell + 1, m - ell - 1) + 1;
        for (ptrdiff_t s = 0; s <= last;) {
            if ((s = next_window(s)) > last) break;
            ptrdiff_t k = ell + 1;
            while (k < m && x[k] == y[s + k]) ++k;
            if (k < m) {
                s += k - ell;
                continue;
            }
            k = ell;
            while (k >= 0 && x[k] == y[s + k]) --k;
            if (k < 0) return from + static_cast<size_t>(s);
            s += period;
        }
    }
    return String16::npos;
}

bool raw_equal(const Value& a, const Value& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
        case OT_NULL: return true;
        case OT_INTEGER: return a.u.i == b.u.i;
        case OT_FLOAT: return a.u.f == b.u.f;
        case OT_BOOL: return a.u.b == b.u.b;
        case OT_STRING: return a.u.o == b.u.o || str_of(a)->s == str_of(b)->s;
        default: return a.u.p == b.u.p;
    }
}

// ---------------------------------------------------------------- node table

uint32_t NodeTable::float_hash(SQFloat f) {
    // The C cast to int as x86 does it: out of range and NaN give INT_MIN.
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int32_t>(f));
}

namespace {

// Arrays from 64 KiB up, one for each power of two, 48 MiB at most.
constexpr size_t kCachedFrom = size_t(64) << 10;
constexpr int kSizeClasses = 48;
constexpr size_t kCacheBudget = size_t(48) << 20;

// Set once this thread's cache is destroyed: tables freed later (by other
// thread-exit destructors) bypass it. A flag of its own, trivially
// destructible, so that reading it then is still defined.
thread_local bool node_cache_gone = false;

struct NodeCache {
    struct Kept {
        void* p = nullptr;
        size_t bytes = 0;
    } kept[kSizeClasses];
    size_t held = 0;
    ~NodeCache() {
        node_cache_gone = true;
        for (Kept& k : kept) ::operator delete(k.p);
    }
};
thread_local NodeCache node_cache;

// Where an array of this size is kept: the highest bit of its size.
int size_class(size_t bytes) {
    if (bytes < kCachedFrom) return -1;
    int k = 0;
    while ((bytes >> (k + 1)) != 0) ++k;
    return k < kSizeClasses ? k : -1;
}

}  // namespace

void* alloc_nodes(size_t bytes) {
    int k = size_class(bytes);
    if (k < 0 || node_cache_gone) return ::operator new(bytes);
    NodeCache& c = node_cache;
    if (c.kept[k].p && c.kept[k].bytes == bytes) {
        void* p = c.kept[k].p;
        c.kept[k] = {};
        c.held -= bytes;
        return p;
    }
    return ::operator new(bytes);
}

void free_nodes(void* p, size_t bytes) {
    int k = size_class(bytes);
    if (k < 0 || node_cache_gone) {
        ::operator delete(p);
        return;
    }
    NodeCache& c = node_cache;
    if (!c.kept[k].p && c.held + bytes <= kCacheBudget) {
        c.kept[k] = {p, bytes};
        c.held += bytes;
        return;
    }
    ::operator delete(p);
}

NodeTable::NodeTable(size_t request) {
    size_t n = 4;
    while (n < request) n <<= 1;
    allocate(n);
}

void NodeTable::allocate(size_t n) {
    nodes_.clear();
    nodes_.resize(n);
    mask_ = static_cast<uint32_t>(n - 1);
    used_ = 0;
    free_ = static_cast<uint32_t>(n - 1);
}

void NodeTable::set(const Value& k, const Value& v) {
    for (;;) {
        if (Value* p = find(k)) {
            *p = v;
            return;
        }
        if (insert_new(k, v, hash_of(k))) return;
        // Rebuilt with the key in it (without its value): assign it now.
    }
}

bool NodeTable::insert_new(Value k, Value v, uint32_t h) {
    uint32_t mp = h & mask_;
    uint32_t target = mp;
    HashNode& m = nodes_[mp];
    if (m.key.type != OT_NULL) {
        uint32_t f = free_;
        uint32_t other = m.hash & mask_;
        if (mp > f && other != mp) {
            // The occupant is only passing through: it moves to the free
            // node and the new key takes its own main position.
            uint32_t prev = other;
            while (nodes_[prev].next != static_cast<int32_t>(mp)) prev = static_cast<uint32_t>(nodes_[prev].next);
            nodes_[prev].next = static_cast<int32_t>(f);
            HashNode& fn = nodes_[f];
            fn.key = std::move(m.key);
            fn.val = std::move(m.val);
            fn.next = m.next;
            fn.hash = m.hash;
            m.next = -1;
        } else {
            nodes_[f].next = m.next;
            m.next = static_cast<int32_t>(f);
            target = f;
        }
    }
    HashNode& t = nodes_[target];
    t.key = std::move(k);
    t.hash = h;
    for (;;) {
        const HashNode& fr = nodes_[free_];
        if (fr.key.type == OT_NULL && fr.next < 0) {
            t.val = std::move(v);
            ++used_;
            return true;
        }
        if (free_ == 0) break;
        --free_;
    }
    rehash(true);
    return false;
}

void NodeTable::rehash(bool forced) {
    size_t n = nodes_.size();
    size_t size = n;
    if (used_ >= n - n / 4)
        size = n * 2;
    else if (used_ <= n / 4 && n > 4)
        size = n / 2;
    else if (!forced)
        return;
    Nodes old;
    old.swap(nodes_);
    allocate(size);
    for (HashNode& o : old) {
        if (o.key.type == OT_NULL) continue;
        // Cannot run out of nodes: the new array has more nodes than there
        // are keys, and none is deleted yet.
        insert_new(std::move(o.key), std::move(o.val), o.hash);
    }
}

bool NodeTable::remove(const Value& k, Value* old) {
    uint32_t h = hash_of(k);
    int32_t i = static_cast<int32_t>(h & mask_);
    do {
        HashNode& n = nodes_[static_cast<size_t>(i)];
        if (n.hash == h && same_key(n.key, k)) {
            // The link stays: the chain still runs through this node.
            Value gone = std::move(n.val);
            Value key = std::move(n.key);
            n.key = Value();
            n.val = Value();
            n.hash = HashNode::kNoKey;
            --used_;
            rehash(false);
            if (old) *old = std::move(gone);
            return true;
        }
        i = n.next;
    } while (i >= 0);
    return false;
}

void NodeTable::clear() {
    Nodes old;
    old.swap(nodes_);
    size_t n = old.size();
    allocate(n);
    rehash(true);
}

NodeTable NodeTable::clone() const {
    NodeTable t;
    t.allocate(nodes_.size());
    for (const HashNode& n : nodes_)
        if (n.key.type != OT_NULL) t.set(n.key, n.val);
    return t;
}

const char* type_name(SQObjectType t) {
    switch (t) {
        case OT_NULL: return "null";
        case OT_INTEGER: return "integer";
        case OT_FLOAT: return "float";
        case OT_BOOL: return "bool";
        case OT_STRING: return "string";
        case OT_TABLE: return "table";
        case OT_ARRAY: return "array";
        case OT_USERDATA: return "userdata";
        case OT_CLOSURE:
        case OT_NATIVECLOSURE: return "function";
        case OT_GENERATOR: return "generator";
        case OT_USERPOINTER: return "userdata";
        case OT_THREAD: return "thread";
        case OT_FUNCPROTO: return "function";
        case OT_CLASS: return "class";
        case OT_INSTANCE: return "instance";
        case OT_WEAKREF: return "weakref";
        case OT_OUTER: return "outer";
    }
    return "unknown";
}

// A lone surrogate goes out as its own three bytes and comes back, so a
// string passes through a C++ text unchanged.
String16 to16(const char* s) { return platform::from_utf8(s, platform::Strays::Keep); }

std::string to8(const String16& s) { return platform::to_utf8(s, platform::Strays::Keep); }

}  // namespace sqi
