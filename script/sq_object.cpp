#include "script/sq_object.h"

#include <cstdint>
#include <limits>

#include "script/sq_ast.h"

namespace sqi {

void Heap::unlink(Obj *o) {
    if (o->prev) o->prev->next = o->next;
    else head = o->next;
    if (o->next) o->next->prev = o->prev;
    o->prev = o->next = nullptr;
    --count;
}

void Heap::destroy(Obj *o) {
    if (closing) return;  // free_all() deletes everything in one sweep
    pending.push_back(o);
    if (draining) return;
    // Iterative so that a long chain of objects cannot exhaust the C++ stack.
    draining = true;
    while (!pending.empty()) {
        Obj *x = pending.back();
        pending.pop_back();
        unlink(x);
        bytes -= x->charged;
        delete x;
    }
    draining = false;
}

namespace {
void dec_ref(Value &v, void *) {
    if (v.is_ref()) --v.u.o->gcrefs;
}
constexpr int64_t kMarked = std::numeric_limits<int64_t>::max();
void mark_ref(Value &v, void *ctx) {
    if (!v.is_ref() || v.u.o->gcrefs == kMarked) return;
    v.u.o->gcrefs = kMarked;
    static_cast<std::vector<Obj *> *>(ctx)->push_back(v.u.o);
}
}  // namespace

size_t Heap::collect_cycles() {
    // Trial deletion: references not explained by other heap objects come
    // from outside (VM stack, C++ temporaries), so those objects are live.
    for (Obj *o = head; o; o = o->next) o->gcrefs = o->rc;
    for (Obj *o = head; o; o = o->next) o->visit(dec_ref, nullptr);
    std::vector<Obj *> work;
    for (Obj *o = head; o; o = o->next) {
        if (o->gcrefs > 0 && o->gcrefs != kMarked) {
            o->gcrefs = kMarked;
            work.push_back(o);
        }
    }
    while (!work.empty()) {
        Obj *o = work.back();
        work.pop_back();
        o->visit(mark_ref, &work);
    }
    std::vector<Obj *> garbage;
    for (Obj *o = head; o; o = o->next)
        if (o->gcrefs != kMarked) garbage.push_back(o);
    for (Obj *o : garbage) ++o->rc;
    for (Obj *o : garbage) o->clear_refs();
    for (Obj *o : garbage) release_obj(o);
    return garbage.size();
}

void Heap::free_all() {
    closing = true;
    for (Obj *o = head; o; o = o->next) o->clear_refs();
    while (head) {
        Obj *o = head;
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

size_t KeyHash::operator()(const Value &v) const {
    switch (v.type) {
        case OT_INTEGER: return std::hash<int32_t>()(v.u.i);
        case OT_FLOAT: {
            uint32_t bits;
            std::memcpy(&bits, &v.u.f, sizeof bits);
            return std::hash<uint32_t>()(bits) ^ 0x9e3779b9u;
        }
        case OT_BOOL: return v.u.b ? 1 : 2;
        case OT_STRING: return str_of(v)->hash;
        default: return std::hash<const void *>()(v.u.p);
    }
}

bool raw_equal(const Value &a, const Value &b) {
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

bool KeyEq::operator()(const Value &a, const Value &b) const { return raw_equal(a, b); }

void TableObj::set(const Value &k, const Value &v) {
    auto it = index.find(k);
    if (it != index.end()) {
        entries[it->second].second = v;
        return;
    }
    index.emplace(k, entries.size());
    entries.emplace_back(k, v);
    recharge();
}

bool TableObj::remove(const Value &k, Value *old) {
    auto it = index.find(k);
    if (it == index.end()) return false;
    size_t i = it->second;
    index.erase(it);
    if (old) *old = entries[i].second;
    if (i + 1 != entries.size()) {
        entries[i] = std::move(entries.back());
        index[entries[i].first] = i;
    }
    entries.pop_back();
    recharge();
    return true;
}

const char *type_name(SQObjectType t) {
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

String16 to16(const char *s) {
    String16 out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        uint32_t c = *p++;
        int extra = 0;
        if (c >= 0xF0 && c < 0xF8) { c &= 0x07; extra = 3; }
        else if (c >= 0xE0) { c &= 0x0F; extra = 2; }
        else if (c >= 0xC0) { c &= 0x1F; extra = 1; }
        for (int k = 0; k < extra && (*p & 0xC0) == 0x80; ++k) c = (c << 6) | (*p++ & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string to8(const String16 &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace sqi
