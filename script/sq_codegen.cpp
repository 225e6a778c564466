// Code generation: a function's syntax tree to register instructions.
//
// Temporaries are allocated above the parser's local slots, stack-wise, so
// a call's callee and arguments are always the topmost registers and become
// the callee's frame in place.  Each instruction carries the line of the
// statement it belongs to, and the first instruction of a statement counts
// it for the operation limit.
#include <unordered_map>

#include "script/sq_lexer.h"
#include "script/sq_vm.h"

namespace sqi {

namespace {

// An expression too deep to compile on this stack; the statement holding it
// becomes a runtime "stack overflow" instead.
struct TooDeep {};

constexpr int kMaxGenDepth = 4000;

class Gen {
public:
    Gen(SQVM& vm, FuncProto& p, int depth) : vm_(vm), p_(p), bc_(p.bc), depth_(depth) {}

    void function() {
        line_ = p_.line;
        top_ = max_ = p_.nslots;
        scopes_.emplace_back();
        for (LocalInfo* li : p_.params) {
            if (li->captured) emit(OP_NEWCELL, li->slot, li->slot);
            scopes_.back().push_back({li, 0});
        }
        stmt(p_.body.get());
        emit(OP_RETURN, 0, 0, 0, 1);
        close_scope();
        bc_.frame = max_;
    }

private:
    SQVM& vm_;
    FuncProto& p_;
    Bytecode& bc_;
    int depth_;
    int top_ = 0, max_ = 0;
    int line_ = 0;
    int pending_ = 0;  // statements counted on the next instruction
    int traps_ = 0;
    struct Loop {
        std::vector<size_t> breaks, continues;
        int traps;
        bool loop;  // false: a switch (no continue)
    };
    std::vector<Loop> loops_;
    using Scope = std::vector<std::pair<const LocalInfo*, int>>;
    std::vector<Scope> scopes_;
    std::unordered_map<uint64_t, int> scalar_k_;
    std::unordered_map<String16, int> string_k_;

    struct Depth {
        Gen& g;
        explicit Depth(Gen& x) : g(x) {
            if (++g.depth_ > kMaxGenDepth || stack_exhausted(g.vm_)) {
                --g.depth_;
                throw TooDeep{};
            }
        }
        ~Depth() { --g.depth_; }
    };

    // ------------------------------------------------------------ emitting
    size_t emit(uint8_t op, int a = 0, int b = 0, int c = 0, int x = 0) {
        while (pending_ > 255) {
            bc_.code.push_back({OP_NOP, 255, 0, 0, 0, 0});
            bc_.lines.push_back(line_);
            pending_ -= 255;
        }
        bc_.code.push_back({op, static_cast<uint8_t>(pending_), static_cast<uint16_t>(x), a, b, c});
        bc_.lines.push_back(line_);
        pending_ = 0;
        return bc_.code.size() - 1;
    }
    // A jump target: the statements counted so far stay before it.
    int here() {
        if (pending_) emit(OP_NOP);
        return static_cast<int>(bc_.code.size());
    }
    void patch(size_t at, int target) { bc_.code[at].c = target; }
    void patch_here(size_t at) { patch(at, here()); }
    void patch_all(const std::vector<size_t>& v, int target) {
        for (size_t at : v) patch(at, target);
    }
    void start_statement(int line) {
        line_ = line;
        ++pending_;
    }

    int alloc() {
        int r = top_++;
        if (top_ > max_) max_ = top_;
        return r;
    }

    int konst(const Value& v) {
        uint64_t key = 0;
        switch (v.type) {
            case OT_INTEGER: key = (uint64_t(1) << 32) | static_cast<uint32_t>(v.u.i); break;
            case OT_FLOAT: {
                uint32_t bits;
                std::memcpy(&bits, &v.u.f, sizeof bits);
                key = (uint64_t(2) << 32) | bits;
                break;
            }
            case OT_BOOL: key = (uint64_t(3) << 32) | (v.u.b ? 1u : 0u); break;
            case OT_NULL: key = uint64_t(4) << 32; break;
            case OT_STRING: {
                const String16& text = str_of(v)->s;
                auto it = string_k_.find(text);
                if (it != string_k_.end()) return it->second;
                int k = ~static_cast<int>(bc_.consts.size());
                bc_.consts.push_back(vm_.literals.emplace(text, v).first->second);
                string_k_.emplace(text, k);
                return k;
            }
            default: bc_.consts.push_back(v); return ~static_cast<int>(bc_.consts.size() - 1);
        }
        auto it = scalar_k_.find(key);
        if (it != scalar_k_.end()) return it->second;
        int k = ~static_cast<int>(bc_.consts.size());
        bc_.consts.push_back(v);
        scalar_k_.emplace(key, k);
        return k;
    }
    int knull() { return konst(Value()); }

    // ------------------------------------------------------------ scopes
    void declare(const LocalInfo* li) { scopes_.back().push_back({li, static_cast<int>(bc_.code.size())}); }
    void close_scope() {
        int end = static_cast<int>(bc_.code.size());
        Scope& s = scopes_.back();
        for (auto it = s.rbegin(); it != s.rend(); ++it) bc_.locals.push_back({it->first, it->second, end});
        scopes_.pop_back();
    }

    // ------------------------------------------------------------ analysis
    // The local whose own register is e's value, as the reference keeps it:
    // a local, an assignment or compound assignment to one, a prefix ++ or
    // --, or a comma list ending in one of these (parentheses copy nothing).
    static const LocalInfo* own_local(const Expr* e) {
        while (e->kind == EK::Comma) e = static_cast<const ListExpr*>(e)->items.back().get();
        if (e->kind == EK::Assign) {
            e = static_cast<const AssignExpr*>(e)->target.get();
        } else if (e->kind == EK::IncDec) {
            auto* d = static_cast<const IncDecExpr*>(e);
            if (!d->prefix) return nullptr;
            e = d->target.get();
        }
        return e->kind == EK::Local ? static_cast<const LocalExpr*>(e)->info : nullptr;
    }

    // Whether e writes its destination more than once, so that it must not
    // target a register whose old value e may still read.
    static bool multi_step(const Expr* e) {
        switch (e->kind) {
            case EK::And:
            case EK::Or:
            case EK::Ternary:
            case EK::Array:
            case EK::Table:
            case EK::Class:
            case EK::IncDec:
            case EK::Comma: return true;
            default: return false;
        }
    }

    // ------------------------------------------------------------ expressions
    // An operand for e: a constant, a plain local's register (also for an
    // expression whose value is that local, see own_local), or a temporary.
    int rk(Expr* e) {
        if (e->kind == EK::Literal) return konst(static_cast<LiteralExpr*>(e)->v);
        if (const LocalInfo* li = own_local(e)) {
            if (!li->captured) {
                effects(e);
                return li->slot;
            }
        }
        int t = alloc();
        to(e, t, false);
        return t;
    }
    // A register holding e (objects that are indexed must be in registers).
    int reg(Expr* e) {
        int r = rk(e);
        if (r >= 0) return r;
        int t = alloc();
        emit(OP_MOVE, t, r);
        return t;
    }

    // Evaluates e, whose value is its own local (see own_local), for its
    // effects; the value stays in the local.
    void effects(Expr* e) {
        Depth guard(*this);
        switch (e->kind) {
            case EK::Assign: assign(static_cast<AssignExpr*>(e), -1); return;
            case EK::IncDec: incdec(static_cast<IncDecExpr*>(e), -1); return;
            case EK::Comma: {
                auto& items = static_cast<ListExpr*>(e)->items;
                for (size_t i = 0; i + 1 < items.size(); ++i) discard(items[i].get());
                effects(items.back().get());
                return;
            }
            default: return;
        }
    }
    void read_local(const LocalInfo* li, int dst) {
        if (li->captured)
            emit(OP_GETCELL, dst, li->slot);
        else if (li->slot != dst)
            emit(OP_MOVE, dst, li->slot);
    }

    // An operand whose value is a local (a plain local, a parameter, a
    // captured local of this function, or an expression whose value is its
    // own local) is read where its instruction runs, after the operands to
    // its right, as the reference reads a local's register in place: a plain
    // local is its own register, and a captured one gets a temporary that
    // load_cells fills from its cell just before the instruction.  Anything
    // else (a free variable, a global, a member, a computed expression) is
    // evaluated where it stands.
    using Cells = std::vector<std::pair<int, int>>;  // temporary, captured local's register
    int late(Expr* e, bool in_reg, Cells& cells) {
        if (const LocalInfo* li = own_local(e)) {
            effects(e);
            if (!li->captured) return li->slot;
            int t = alloc();
            cells.emplace_back(t, li->slot);
            return t;
        }
        return in_reg ? reg(e) : rk(e);
    }
    void load_cells(const Cells& cells) {
        for (const auto& c : cells) emit(OP_GETCELL, c.first, c.second);
    }

    // Leaves e's value in register dst; `live` when dst holds a variable e
    // may read, so that e must write it only once, at the end.
    void to(Expr* e, int dst, bool live) {
        Depth guard(*this);
        if (live && multi_step(e)) {
            int save = top_;
            int t = alloc();
            to(e, t, false);
            emit(OP_MOVE, dst, t);
            top_ = save;
            return;
        }
        switch (e->kind) {
            case EK::Literal: {
                const Value& v = static_cast<LiteralExpr*>(e)->v;
                if (v.is_null())
                    emit(OP_LOADNULL, dst);
                else
                    emit(OP_MOVE, dst, konst(v));
                return;
            }
            case EK::Local: read_local(static_cast<LocalExpr*>(e)->info, dst); return;
            case EK::Outer: emit(OP_GETOUTER, dst, static_cast<OuterExpr*>(e)->idx); return;
            case EK::Name: emit(OP_GETNAME, dst, konst(static_cast<NameExpr*>(e)->key)); return;
            case EK::RootTable: emit(OP_LOADROOT, dst); return;
            case EK::Base: emit(OP_LOADBASE, dst); return;
            case EK::Index: {
                auto* ix = static_cast<IndexExpr*>(e);
                int save = top_;
                Cells cells;
                int o = late(ix->obj.get(), true, cells);
                int k = rk(ix->key.get());
                load_cells(cells);
                top_ = save;
                emit(OP_GET, dst, o, k);
                return;
            }
            case EK::Call: call(static_cast<CallExpr*>(e), dst, false); return;
            case EK::Unary: {
                auto* u = static_cast<UnaryExpr*>(e);
                int save = top_;
                int v = rk(u->e.get());
                top_ = save;
                emit(OP_UNARY, dst, v, 0, unary_code(u->op));
                return;
            }
            case EK::Binary: {
                auto* b = static_cast<BinaryExpr*>(e);
                int save = top_;
                Cells cells;
                int l = late(b->l.get(), false, cells);
                int r = rk(b->r.get());
                load_cells(cells);
                top_ = save;
                int op = binary_op(b->op);
                if (op == OP_BINARY)
                    emit(OP_BINARY, dst, l, r, binary_code(b->op));
                else
                    emit(static_cast<uint8_t>(op), dst, l, r);
                return;
            }
            case EK::And:
            case EK::Or: {
                auto* b = static_cast<BinaryExpr*>(e);
                to(b->l.get(), dst, false);
                size_t j = emit(e->kind == EK::And ? OP_JMPF : OP_JMPT, dst);
                to(b->r.get(), dst, false);
                patch_here(j);
                return;
            }
            case EK::Assign: assign(static_cast<AssignExpr*>(e), dst); return;
            case EK::IncDec: incdec(static_cast<IncDecExpr*>(e), dst); return;
            case EK::Delete: {
                Expr* t = static_cast<DeleteExpr*>(e)->target.get();
                int save = top_;
                SlotParts sp = target_parts(t);
                load_cells(sp.cells);
                top_ = save;
                emit(OP_DELETE, dst, sp.o, sp.k);
                return;
            }
            case EK::Ternary: {
                auto* t = static_cast<TernaryExpr*>(e);
                std::vector<size_t> no;
                cond(t->c.get(), false, no);
                to(t->a.get(), dst, false);
                size_t j = emit(OP_JMP);
                patch_all(no, here());
                to(t->b.get(), dst, false);
                patch_here(j);
                return;
            }
            case EK::Comma: {
                auto& items = static_cast<ListExpr*>(e)->items;
                for (size_t i = 0; i + 1 < items.size(); ++i) discard(items[i].get());
                to(items.back().get(), dst, false);
                return;
            }
            case EK::Array: {
                auto& items = static_cast<ListExpr*>(e)->items;
                emit(OP_NEWARRAY, dst, static_cast<int>(items.size()));
                for (auto& x : items) {
                    int save = top_;
                    int v = rk(x.get());
                    top_ = save;
                    emit(OP_APPEND, dst, v);
                }
                return;
            }
            case EK::Table: table(static_cast<TableExpr*>(e), dst); return;
            case EK::Func: func(static_cast<FuncExpr*>(e), dst); return;
            case EK::Class: klass(static_cast<ClassExpr*>(e), dst); return;
        }
    }

    // The operator of a unary expression as a 16-bit code.
    static int unary_code(int op) {
        switch (op) {
            case TK_TYPEOF: return 't';
            case TK_CLONE: return 'c';
            case TK_RESUME: return 'r';
            default: return op;  // - ! ~
        }
    }
    static int binary_op(int op) {
        switch (op) {
            case '+': return OP_ADD;
            case '-': return OP_SUB;
            case '*': return OP_MUL;
            case '/': return OP_DIV;
            case '%': return OP_MOD;
            case TK_EQ: return OP_EQ;
            case TK_NE: return OP_NE;
            case '<': return OP_LT;
            case TK_LE: return OP_LE;
            case '>': return OP_GT;
            case TK_GE: return OP_GE;
            default: return OP_BINARY;
        }
    }
    // The token of a bitwise, <=>, in or instanceof operator, as a 16-bit code.
    static int binary_code(int op) {
        switch (op) {
            case TK_SHIFTL: return 'L';
            case TK_SHIFTR: return 'R';
            case TK_USHIFTR: return 'U';
            case TK_3WAYSCMP: return 'C';
            case TK_IN: return 'i';
            case TK_INSTANCEOF: return 'o';
            default: return op;  // & | ^
        }
    }

    // Evaluates e for its effects only.
    void discard(Expr* e) {
        switch (e->kind) {
            case EK::Literal:
            case EK::Outer:
            case EK::RootTable:
            case EK::Base:
            case EK::Local: return;
            case EK::Call: {
                int save = top_;
                call(static_cast<CallExpr*>(e), -1, false);
                top_ = save;
                return;
            }
            case EK::Assign: assign(static_cast<AssignExpr*>(e), -1); return;
            case EK::IncDec: incdec(static_cast<IncDecExpr*>(e), -1); return;
            default: {
                int save = top_;
                int t = alloc();
                to(e, t, false);
                top_ = save;
            }
        }
    }

    // Conditional jump: adds to `jumps` the jumps taken when truthy(e) == when.
    void cond(Expr* e, bool when, std::vector<size_t>& jumps) {
        Depth guard(*this);
        switch (e->kind) {
            case EK::Literal:
                if (truthy(static_cast<LiteralExpr*>(e)->v) == when) jumps.push_back(emit(OP_JMP));
                return;
            case EK::Unary:
                if (static_cast<UnaryExpr*>(e)->op == '!') {
                    cond(static_cast<UnaryExpr*>(e)->e.get(), !when, jumps);
                    return;
                }
                break;
            case EK::And:
            case EK::Or: {
                auto* b = static_cast<BinaryExpr*>(e);
                bool both = (e->kind == EK::And) != when;  // jump only if both parts say so
                if (both) {
                    cond(b->l.get(), when, jumps);
                    cond(b->r.get(), when, jumps);
                } else {
                    std::vector<size_t> skip;
                    cond(b->l.get(), !when, skip);
                    cond(b->r.get(), when, jumps);
                    patch_all(skip, here());
                }
                return;
            }
            case EK::Binary: {
                auto* b = static_cast<BinaryExpr*>(e);
                int op = binary_op(b->op);
                if (op >= OP_EQ && op <= OP_GE) {
                    int save = top_;
                    Cells cells;
                    int l = late(b->l.get(), false, cells);
                    int r = rk(b->r.get());
                    load_cells(cells);
                    top_ = save;
                    jumps.push_back(emit(OP_JCMP, l, r, 0, op | (when ? 0x100 : 0)));
                    return;
                }
                break;
            }
            default: break;
        }
        int save = top_;
        int r = reg(e);
        top_ = save;
        jumps.push_back(emit(when ? OP_JMPT : OP_JMPF, r));
    }

    // Callee in register f, this in f + 1, arguments above; returns f.  A
    // method's local object is read after its key, and a local callee after
    // the arguments (see late); a method and its this are taken before the
    // arguments, whatever the object.
    int call_setup(CallExpr* c, int& nargs) {
        int f = alloc();
        int self = alloc();
        Expr* fe = c->fn.get();
        const LocalInfo* callee_local = nullptr;
        if (fe->kind == EK::Index && !fe->paren && !static_cast<IndexExpr*>(fe)->of_base) {
            auto* ix = static_cast<IndexExpr*>(fe);
            const LocalInfo* obj_local = own_local(ix->obj.get());
            if (obj_local)
                effects(ix->obj.get());
            else
                to(ix->obj.get(), self, false);
            int save = top_;
            int k = rk(ix->key.get());
            top_ = save;
            if (obj_local) read_local(obj_local, self);
            emit(OP_GET, f, self, k);
        } else {
            callee_local = own_local(fe);
            if (callee_local)
                effects(fe);
            else
                to(fe, f, false);
            emit(OP_MOVE, self, 0);
        }
        for (auto& a : c->args) to(a.get(), alloc(), false);
        if (callee_local) read_local(callee_local, f);
        nargs = static_cast<int>(c->args.size()) + 1;
        return f;
    }
    // dst < 0: the result is not needed.
    void call(CallExpr* c, int dst, bool tail) {
        int save = top_;
        int nargs;
        int f = call_setup(c, nargs);
        if (tail) {
            // Only a script function replaces the frame; anything else is
            // called as usual and its result returned.
            emit(OP_TAILCALL, f, f, nargs);
            emit(OP_RETURN, f);
        } else {
            emit(OP_CALL, dst < 0 ? f : dst, f, nargs);
        }
        top_ = save;
    }

    // A slot expression's object register and key operand (a.b, a[b], or a
    // bare name on this).  A local object or key is read by the instruction
    // that uses the slot, after the key and any value have run (see late);
    // load_cells(sp.cells) goes just before that instruction.
    struct SlotParts {
        int o, k;
        Cells cells;
    };
    SlotParts target_parts(Expr* t) {
        SlotParts s;
        if (t->kind == EK::Name) {
            s.o = 0;
            s.k = konst(static_cast<NameExpr*>(t)->key);
            return s;
        }
        auto* ix = static_cast<IndexExpr*>(t);
        s.o = late(ix->obj.get(), true, s.cells);
        s.k = late(ix->key.get(), false, s.cells);
        return s;
    }

    static int compound_op(int op) {
        switch (op) {
            case TK_PLUSEQ: return OP_ADD;
            case TK_MINUSEQ: return OP_SUB;
            case TK_MULEQ: return OP_MUL;
            case TK_DIVEQ: return OP_DIV;
            default: return OP_MOD;
        }
    }

    void result(int dst, int r) {
        if (dst >= 0 && dst != r) emit(OP_MOVE, dst, r);
    }

    // dst < 0: the value is not needed.  A compound assignment reads its
    // target after the value has run, which may have changed it; a slot's
    // local object and key are read after the value too (see target_parts).
    void assign(AssignExpr* a, int dst) {
        Expr* t = a->target.get();
        int save = top_;
        if (t->kind == EK::Local && !static_cast<LocalExpr*>(t)->info->captured) {
            int slot = static_cast<LocalExpr*>(t)->info->slot;
            if (a->op == '=') {
                to(a->value.get(), slot, true);
            } else {
                int r = rk(a->value.get());
                emit(static_cast<uint8_t>(compound_op(a->op)), slot, slot, r);
            }
            top_ = save;
            result(dst, slot);
            return;
        }
        if (t->kind == EK::Local || t->kind == EK::Outer) {
            bool outer = t->kind == EK::Outer;
            int where = outer ? static_cast<OuterExpr*>(t)->idx : static_cast<LocalExpr*>(t)->info->slot;
            int v;
            if (a->op == '=') {
                v = rk(a->value.get());
            } else {
                int r = rk(a->value.get());
                v = alloc();
                emit(outer ? OP_GETOUTER : OP_GETCELL, v, where);
                emit(static_cast<uint8_t>(compound_op(a->op)), v, v, r);
            }
            emit(outer ? OP_SETOUTER : OP_SETCELL, where, v);
            top_ = save;
            if (dst >= 0) emit(OP_MOVE, dst, v);
            return;
        }
        if (t->kind == EK::Name) {
            int key = konst(static_cast<NameExpr*>(t)->key);
            int v;
            if (a->op == TK_NEWSLOT) {
                v = rk(a->value.get());
                emit(OP_NEWSLOTNAME, key, v);
            } else if (a->op == '=') {
                v = rk(a->value.get());
                emit(OP_SETNAME, key, v);
            } else {
                int r = rk(a->value.get());
                v = alloc();
                emit(OP_GETNAME, v, key);
                emit(static_cast<uint8_t>(compound_op(a->op)), v, v, r);
                emit(OP_SETNAME, key, v);
            }
            top_ = save;
            if (dst >= 0) emit(OP_MOVE, dst, v);
            return;
        }
        SlotParts sp = target_parts(t);
        int v = rk(a->value.get());
        load_cells(sp.cells);
        if (a->op == TK_NEWSLOT) {
            emit(OP_NEWSLOT, sp.o, sp.k, v);
        } else if (a->op == '=') {
            emit(OP_SET, sp.o, sp.k, v);
        } else {
            int cur = alloc();
            emit(OP_GET, cur, sp.o, sp.k);
            emit(static_cast<uint8_t>(compound_op(a->op)), cur, cur, v);
            emit(OP_SET, sp.o, sp.k, cur);
            v = cur;
        }
        top_ = save;
        if (dst >= 0) emit(OP_MOVE, dst, v);
    }

    void incdec(IncDecExpr* e, int dst) {
        Expr* t = e->target.get();
        int one = konst(Value::integer(e->delta));
        int save = top_;
        if (t->kind == EK::Local && !static_cast<LocalExpr*>(t)->info->captured) {
            int slot = static_cast<LocalExpr*>(t)->info->slot;
            if (dst >= 0 && !e->prefix) emit(OP_MOVE, dst, slot);
            emit(OP_ADD, slot, slot, one);
            if (dst >= 0 && e->prefix) emit(OP_MOVE, dst, slot);
            return;
        }
        int cur = alloc();
        int r = alloc();
        if (t->kind == EK::Local || t->kind == EK::Outer) {
            bool outer = t->kind == EK::Outer;
            int where = outer ? static_cast<OuterExpr*>(t)->idx : static_cast<LocalExpr*>(t)->info->slot;
            emit(outer ? OP_GETOUTER : OP_GETCELL, cur, where);
            emit(OP_ADD, r, cur, one);
            emit(outer ? OP_SETOUTER : OP_SETCELL, where, r);
        } else if (t->kind == EK::Name) {
            int key = konst(static_cast<NameExpr*>(t)->key);
            emit(OP_GETNAME, cur, key);
            emit(OP_ADD, r, cur, one);
            emit(OP_SETNAME, key, r);
        } else {
            SlotParts sp = target_parts(t);
            load_cells(sp.cells);
            emit(OP_GET, cur, sp.o, sp.k);
            emit(OP_ADD, r, cur, one);
            emit(OP_SET, sp.o, sp.k, r);
        }
        top_ = save;
        if (dst >= 0) emit(OP_MOVE, dst, e->prefix ? r : cur);
    }

    void table(TableExpr* t, int dst) {
        emit(OP_NEWTABLE, dst, static_cast<int>(t->slots.size()));
        for (auto& s : t->slots) {
            int save = top_;
            Cells cells;
            int k = late(s.first.get(), false, cells);
            int v = rk(s.second.get());
            load_cells(cells);
            top_ = save;
            emit(OP_TABLESLOT, dst, k, v);
        }
    }

    void func(FuncExpr* fe, int dst) {
        {
            Gen child(vm_, *fe->proto, depth_);
            child.function();
        }
        fe->proto->body.reset();
        int idx = static_cast<int>(bc_.children.size());
        bc_.children.push_back(fe->proto);
        // A default whose value is a local is read once every default has
        // run (see late).
        int save = top_;
        int first = top_;
        std::vector<std::pair<int, const LocalInfo*>> in_place;
        for (auto& d : fe->defaults) {
            int t = alloc();
            if (const LocalInfo* li = own_local(d.get())) {
                effects(d.get());
                in_place.emplace_back(t, li);
            } else {
                to(d.get(), t, false);
            }
        }
        for (const auto& p : in_place) read_local(p.second, p.first);
        top_ = save;
        emit(OP_CLOSURE, dst, first, idx, static_cast<int>(fe->defaults.size()));
    }

    void klass(ClassExpr* ce, int dst) {
        int save = top_;
        int base = knull();
        if (ce->base) {
            base = rk(ce->base.get());
            emit(OP_NEWCLASS, 0, base, 0, 1);  // the base must be a class before anything else runs
        }
        int attrs = knull();
        if (ce->attrs) {
            attrs = alloc();
            table(ce->attrs.get(), attrs);
        }
        emit(OP_NEWCLASS, dst, base, attrs);
        top_ = save;
        for (auto& m : ce->members) {
            int k = alloc();
            int v = alloc();
            int at = alloc();
            if (m.attrs)
                table(m.attrs.get(), at);
            else
                emit(OP_LOADNULL, at);
            // A local key is read after the value (see late).
            const LocalInfo* key_local = own_local(m.key.get());
            if (key_local)
                effects(m.key.get());
            else
                to(m.key.get(), k, false);
            to(m.val.get(), v, false);
            if (key_local) read_local(key_local, k);
            emit(OP_CLASSMEMBER, dst, k, 0, m.is_static ? 1 : 0);
            top_ = save;
        }
    }

    // ------------------------------------------------------------ statements
    struct Mark {
        size_t code, locals, loops, scopes, scope_size;
        std::vector<std::pair<size_t, size_t>> jumps;
        int top, traps, pending, line;
    };
    Mark mark() {
        Mark m{bc_.code.size(), bc_.locals.size(), loops_.size(), scopes_.size(), scopes_.back().size(), {}, top_,
               traps_,          pending_,          line_};
        for (auto& l : loops_) m.jumps.emplace_back(l.breaks.size(), l.continues.size());
        return m;
    }
    void rollback(const Mark& m) {
        bc_.code.resize(m.code);
        bc_.lines.resize(m.code);
        bc_.locals.resize(m.locals);
        loops_.resize(m.loops);
        for (size_t i = 0; i < loops_.size(); ++i) {
            loops_[i].breaks.resize(m.jumps[i].first);
            loops_[i].continues.resize(m.jumps[i].second);
        }
        scopes_.resize(m.scopes);
        scopes_.back().resize(m.scope_size);
        top_ = m.top;
        traps_ = m.traps;
        pending_ = m.pending;
        line_ = m.line;
    }

    void stmt(Stmt* s) {
        Mark m = mark();
        try {
            Depth guard(*this);
            statement(s);
        } catch (TooDeep&) {
            rollback(m);
            line_ = s->line;
            ++pending_;
            emit(OP_RAISE, konst(name(vm_, "stack overflow")));
        }
    }

    void block(BlockStmt* b) {
        scopes_.emplace_back();
        for (auto& st : b->body) stmt(st.get());
        close_scope();
    }

    void statement(Stmt* s) {
        switch (s->kind) {
            case SK::Empty: return;
            case SK::Expr: {
                start_statement(s->line);
                int save = top_;
                discard(static_cast<ExprStmt*>(s)->e.get());
                top_ = save;
                return;
            }
            case SK::Local: {
                start_statement(s->line);
                for (auto& d : static_cast<LocalStmt*>(s)->decls) {
                    int save = top_;
                    int slot = d.info->slot;
                    if (!d.info->captured) {
                        if (d.init)
                            to(d.init.get(), slot, false);
                        else
                            emit(OP_LOADNULL, slot);
                    } else {
                        int v = d.init ? rk(d.init.get()) : knull();
                        emit(OP_NEWCELL, slot, v);
                    }
                    top_ = save;
                    declare(d.info);
                }
                return;
            }
            case SK::Block: block(static_cast<BlockStmt*>(s)); return;
            case SK::If: {
                auto* is = static_cast<IfStmt*>(s);
                start_statement(s->line);
                // The locals of a body that does not run are null after the
                // statement, never what their registers held before.
                for (const LocalInfo* li : is->declares) {
                    if (li->captured)
                        emit(OP_NEWCELL, li->slot, knull());
                    else
                        emit(OP_LOADNULL, li->slot);
                }
                std::vector<size_t> no;
                cond(is->cond.get(), false, no);
                stmt(is->then.get());
                if (is->els) {
                    size_t j = emit(OP_JMP);
                    patch_all(no, here());
                    stmt(is->els.get());
                    patch_here(j);
                } else {
                    patch_all(no, here());
                }
                return;
            }
            case SK::While:
            case SK::DoWhile:
            case SK::For: loop(static_cast<LoopStmt*>(s)); return;
            case SK::Foreach:
                foreach (static_cast<ForeachStmt*>(s))
                    ;
                return;
            case SK::Switch: swtch(static_cast<SwitchStmt*>(s)); return;
            case SK::Break: {
                Loop& l = loops_.back();
                if (traps_ > l.traps) emit(OP_POPTRAP, traps_ - l.traps);
                l.breaks.push_back(emit(OP_JMP));
                return;
            }
            case SK::Continue: {
                for (auto it = loops_.rbegin(); it != loops_.rend(); ++it) {
                    if (!it->loop) continue;
                    if (traps_ > it->traps) emit(OP_POPTRAP, traps_ - it->traps);
                    it->continues.push_back(emit(OP_JMP));
                    return;
                }
                return;
            }
            case SK::Return: {
                start_statement(s->line);
                auto* es = static_cast<ExprStmt*>(s);
                if (es->tail) {
                    call(static_cast<CallExpr*>(es->e.get()), -1, true);
                } else if (es->e) {
                    int save = top_;
                    int v = rk(es->e.get());
                    top_ = save;
                    emit(OP_RETURN, v);
                } else {
                    emit(OP_RETURN, 0, 0, 0, 1);
                }
                return;
            }
            case SK::Yield: emit(OP_RAISE, konst(name(vm_, "generators are not supported"))); return;
            case SK::Throw: {
                start_statement(s->line);
                int save = top_;
                int v = rk(static_cast<ExprStmt*>(s)->e.get());
                top_ = save;
                emit(OP_THROW, v);
                return;
            }
            case SK::Try: {
                auto* ts = static_cast<TryStmt*>(s);
                size_t push = emit(OP_PUSHTRAP, ts->var->slot);
                ++traps_;
                stmt(ts->body.get());
                --traps_;
                emit(OP_POPTRAP, 1);
                size_t j = emit(OP_JMP);
                patch_here(push);
                scopes_.emplace_back();
                if (ts->var->captured) emit(OP_NEWCELL, ts->var->slot, ts->var->slot);
                declare(ts->var);
                stmt(ts->handler.get());
                close_scope();
                patch_here(j);
                return;
            }
        }
    }

    void loop(LoopStmt* s) {
        scopes_.emplace_back();
        if (s->init) stmt(s->init.get());
        std::vector<size_t> exits;
        int head = here();
        if (s->kind != SK::DoWhile) {
            start_statement(s->line);
            if (s->cond) cond(s->cond.get(), false, exits);
        }
        loops_.push_back({{}, {}, traps_, true});
        stmt(s->body.get());
        int next = here();
        if (s->kind == SK::For && s->step) discard(s->step.get());
        if (s->kind == SK::DoWhile) {
            ++pending_;
            std::vector<size_t> again;
            cond(s->cond.get(), true, again);
            patch_all(again, head);
        } else {
            patch(emit(OP_JMP), head);
        }
        int end = here();
        patch_all(loops_.back().continues, next);
        patch_all(loops_.back().breaks, end);
        patch_all(exits, end);
        loops_.pop_back();
        close_scope();
    }

    void foreach (ForeachStmt* s) {
        start_statement(s->line);
        int save = top_;
        // A local container is walked in its own register (a captured one
        // through its cell), as the reference does: when the body assigns
        // the local, the walk goes on from the same position in the new
        // value.  Anything else is walked in a temporary.
        Expr* ce = s->container.get();
        int c;
        if (ce->kind == EK::Local) {
            c = static_cast<LocalExpr*>(ce)->info->slot;
        } else {
            c = alloc();
            to(ce, c, false);
        }
        scopes_.emplace_back();
        int idx = static_cast<int>(bc_.loops.size());
        bc_.loops.push_back({s->key->slot, s->val->slot, s->iter->slot, s->key->captured, s->val->captured});
        for (const LocalInfo* li : {s->key, s->val, s->iter}) {
            if (li->captured)
                emit(OP_NEWCELL, li->slot, knull());
            else
                emit(OP_LOADNULL, li->slot);
        }
        declare(s->key);
        declare(s->val);
        // A container held in a temporary drops the iterator from the
        // locals listing, as the reference compiler's bookkeeping does.
        if (ce->kind == EK::Local) declare(s->iter);
        int head = here();
        size_t next = emit(OP_NEXT, c, 0, 0, idx);
        loops_.push_back({{}, {}, traps_, true});
        stmt(s->body.get());
        patch(emit(OP_JMP), head);
        int end = here();
        patch(next, end);
        patch_all(loops_.back().continues, head);
        patch_all(loops_.back().breaks, end);
        loops_.pop_back();
        close_scope();
        top_ = save;
    }

    void swtch(SwitchStmt* s) {
        start_statement(s->line);
        int save = top_;
        // A local subject is compared as it is after each case value has run
        // (see late); anything else is evaluated once, first.
        Cells cells;
        int v;
        if (own_local(s->e.get())) {
            v = late(s->e.get(), false, cells);
        } else {
            v = alloc();
            to(s->e.get(), v, false);
        }
        std::vector<size_t> to_body(s->cases.size(), SIZE_MAX);
        size_t to_default = SIZE_MAX;
        for (size_t i = 0; i < s->cases.size(); ++i) {
            if (!s->cases[i].v) {
                to_default = emit(OP_JMP);
                break;
            }
            int inner = top_;
            int cv = rk(s->cases[i].v.get());
            load_cells(cells);
            top_ = inner;
            to_body[i] = emit(OP_JCMP, v, cv, 0, OP_EQ | 0x100);
        }
        size_t to_end = to_default == SIZE_MAX ? emit(OP_JMP) : SIZE_MAX;
        loops_.push_back({{}, {}, traps_, false});
        for (size_t i = 0; i < s->cases.size(); ++i) {
            int at = here();
            if (to_body[i] != SIZE_MAX) patch(to_body[i], at);
            if (!s->cases[i].v) patch(to_default, at);
            stmt(s->cases[i].body.get());
        }
        int end = here();
        if (to_end != SIZE_MAX) patch(to_end, end);
        patch_all(loops_.back().breaks, end);
        loops_.pop_back();
        top_ = save;
    }
};

}  // namespace

void generate(SQVM& vm, FuncProto& proto) {
    Gen g(vm, proto, 0);
    g.function();
    proto.body.reset();
}

}  // namespace sqi
