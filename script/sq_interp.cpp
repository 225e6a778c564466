// Tree-walking evaluator: statements, expressions and calls.
#include <pthread.h>

#include <algorithm>
#include <cstdio>

#include "script/sq_lexer.h"
#include "script/sq_vm.h"

namespace sqi {

namespace {

enum class Flow { Normal, Break, Continue, Return };

struct Frame {
    int base;
    ClosureObj *cl;
    size_t ci;
    Value ret;
    bool tail = false;  // ret is not set: call tail_fn with tail_args instead
    Value tail_fn;
    std::vector<Value> tail_args;
};

// C++ stack the evaluator may use: half the thread's stack, at most this.
constexpr ptrdiff_t kStackBudget = ptrdiff_t(6) << 20;
constexpr int kMaxDepth = 10000;
constexpr size_t kMaxStack = size_t(1) << 20;

// Pops the call record and the frame's stack slots, also when unwinding.
struct CallGuard {
    SQVM &vm;
    size_t ci;
    int base;
    CallGuard(SQVM &v, int b) : vm(v), ci(v.calls.size()), base(b) {
        vm.calls.emplace_back();
        ++vm.depth;
    }
    ~CallGuard() {
        --vm.depth;
        vm.calls.resize(ci);
        if (vm.stack.size() > static_cast<size_t>(base)) vm.stack.resize(static_cast<size_t>(base));
    }
};

struct ExecGuard {
    SQVM &vm;
    size_t n;
    ExecGuard(SQVM &v, bool raise) : vm(v), n(v.execs.size()) { vm.execs.push_back({raise, 0}); }
    ~ExecGuard() { vm.execs.resize(n); }
};

[[noreturn]] void index_error(SQVM &vm, const Value &key) {
    raise_msg(vm, "the index '" + value_text(key) + "' does not exist");
}

class Interp {
public:
    explicit Interp(SQVM &v) : vm(v) {}
    SQVM &vm;

    Value &slot(Frame &f, const LocalInfo *li) { return vm.stack[static_cast<size_t>(f.base + li->slot)]; }
    Value read_local(Frame &f, const LocalInfo *li) {
        Value &s = slot(f, li);
        return li->captured && s.type == OT_OUTER ? cell_of(s)->v : s;
    }
    void write_local(Frame &f, const LocalInfo *li, Value v) {
        Value &s = slot(f, li);
        if (li->captured && s.type == OT_OUTER) cell_of(s)->v = std::move(v);
        else s = std::move(v);
    }
    // Declaration: a captured local gets a fresh cell each time it is declared.
    void declare_local(Frame &f, const LocalInfo *li, Value v) {
        if (li->captured) {
            CellObj *c = vm.heap.make<CellObj>();
            c->v = std::move(v);
            slot(f, li) = Value(c);
        } else {
            slot(f, li) = std::move(v);
        }
    }
    Value this_of(Frame &f) { return read_local(f, f.cl->proto->params[0]); }
    Value root_of(Frame &f) { return f.cl->root.type == OT_TABLE ? f.cl->root : vm.root; }
    std::vector<LocalInfo *> &active(Frame &f) { return vm.calls[f.ci].active; }
    void count_op() {
        if (vm.oplimit && ++vm.ops > vm.oplimit) raise_msg(vm, "operation limit exceeded");
        if (vm.interrupt && vm.interrupt->load(std::memory_order_relaxed)) raise_msg(vm, "interrupted");
    }
    void set_line(Frame &f, int line) {
        vm.calls[f.ci].line = line;
        count_op();
    }

    Value get_or_raise(const Value &obj, const Value &key) {
        Value out;
        if (!get(vm, obj, key, out)) index_error(vm, key);
        return out;
    }
    Value get_name(Frame &f, const Value &key) {
        Value out;
        if (get(vm, this_of(f), key, out)) return out;
        if (get(vm, root_of(f), key, out)) return out;
        index_error(vm, key);
    }
    void set_name(Frame &f, const Value &key, const Value &v) {
        if (set(vm, this_of(f), key, v)) return;
        Value root = root_of(f);
        if (Value *p = table_of(root)->find(key)) {
            *p = v;
            return;
        }
        index_error(vm, key);
    }

    // ------------------------------------------------------------ statements
    Flow exec(Frame &f, Stmt *s) {
        switch (s->kind) {
            case SK::Empty: return Flow::Normal;
            case SK::Expr:
                set_line(f, s->line);
                eval(f, static_cast<ExprStmt *>(s)->e.get());
                return Flow::Normal;
            case SK::Local: {
                set_line(f, s->line);
                for (auto &d : static_cast<LocalStmt *>(s)->decls) {
                    Value v;
                    if (d.init) v = eval(f, d.init.get());
                    declare_local(f, d.info, std::move(v));
                    active(f).push_back(d.info);
                }
                return Flow::Normal;
            }
            case SK::Block: {
                size_t mark = active(f).size();
                for (auto &st : static_cast<BlockStmt *>(s)->body) {
                    Flow fl = exec(f, st.get());
                    if (fl != Flow::Normal) {
                        active(f).resize(mark);
                        return fl;
                    }
                }
                active(f).resize(mark);
                return Flow::Normal;
            }
            case SK::If: {
                auto *is = static_cast<IfStmt *>(s);
                set_line(f, s->line);
                if (truthy(eval(f, is->cond.get()))) return exec(f, is->then.get());
                if (is->els) return exec(f, is->els.get());
                return Flow::Normal;
            }
            case SK::While:
            case SK::DoWhile:
            case SK::For: return exec_loop(f, static_cast<LoopStmt *>(s));
            case SK::Foreach: return exec_foreach(f, static_cast<ForeachStmt *>(s));
            case SK::Switch: return exec_switch(f, static_cast<SwitchStmt *>(s));
            case SK::Break: return Flow::Break;
            case SK::Continue: return Flow::Continue;
            case SK::Return: {
                set_line(f, s->line);
                auto *es = static_cast<ExprStmt *>(s);
                if (es->tail) {
                    Value fn;
                    std::vector<Value> args;
                    call_parts(f, static_cast<CallExpr *>(es->e.get()), fn, args);
                    if (fn.type == OT_CLOSURE) {
                        f.tail = true;
                        f.tail_fn = std::move(fn);
                        f.tail_args = std::move(args);
                    } else {
                        f.ret = call(vm, fn, args.data(), static_cast<int>(args.size()));
                    }
                    return Flow::Return;
                }
                f.ret = es->e ? eval(f, es->e.get()) : Value();
                return Flow::Return;
            }
            case SK::Yield: raise_msg(vm, "generators are not supported");
            case SK::Throw: {
                set_line(f, s->line);
                Value v = eval(f, static_cast<ExprStmt *>(s)->e.get());
                raise(vm, v);
            }
            case SK::Try: return exec_try(f, static_cast<TryStmt *>(s));
        }
        return Flow::Normal;
    }

    Flow exec_loop(Frame &f, LoopStmt *s) {
        size_t mark = active(f).size();
        Flow result = Flow::Normal;
        if (s->init) exec(f, s->init.get());
        bool first = true;
        for (;;) {
            if (s->kind != SK::DoWhile || !first) {
                // A for step and a do-while condition come after the body in
                // the reference compiler's code, so errors there report the
                // line of the body's last statement.
                if (s->kind == SK::For && !first && s->step) eval(f, s->step.get());
                if (s->kind != SK::DoWhile) set_line(f, s->line);
                else count_op();
                if (s->cond && !truthy(eval(f, s->cond.get()))) break;
            }
            first = false;
            Flow fl = exec(f, s->body.get());
            if (fl == Flow::Break) break;
            if (fl == Flow::Return) {
                result = fl;
                break;
            }
        }
        active(f).resize(mark);
        return result;
    }

    Flow run_body(Frame &f, ForeachStmt *s, const Value &k, const Value &v, SQInteger it, bool &stop) {
        write_local(f, s->key, k);
        write_local(f, s->val, v);
        write_local(f, s->iter, Value::integer(it));
        Flow fl = exec(f, s->body.get());
        stop = fl == Flow::Break || fl == Flow::Return;
        return fl;
    }

    Flow exec_foreach(Frame &f, ForeachStmt *s) {
        set_line(f, s->line);
        Value c = eval(f, s->container.get());
        size_t mark = active(f).size();
        declare_local(f, s->key, Value());
        declare_local(f, s->val, Value());
        declare_local(f, s->iter, Value());
        active(f).push_back(s->key);
        active(f).push_back(s->val);
        active(f).push_back(s->iter);
        Flow fl = Flow::Normal;
        bool stop = false;
        switch (c.type) {
            case OT_ARRAY:
                for (size_t i = 0; !stop && i < array_of(c)->items.size(); ++i) {
                    Value item = array_of(c)->items[i];
                    fl = run_body(f, s, Value::integer(static_cast<SQInteger>(i)), item,
                                  static_cast<SQInteger>(i + 1), stop);
                }
                break;
            case OT_TABLE: {
                // The position carries over to whatever array the table has
                // after the body changed it.
                Value k, v;
                for (SQInteger pos = 0; !stop && table_next(table_of(c), pos, k, v);)
                    fl = run_body(f, s, k, v, pos, stop);
                break;
            }
            case OT_STRING:
                for (size_t i = 0; !stop && i < str_of(c)->s.size(); ++i) {
                    fl = run_body(f, s, Value::integer(static_cast<SQInteger>(i)),
                                  Value::integer(static_cast<SQInteger>(str_of(c)->s[i])),
                                  static_cast<SQInteger>(i + 1), stop);
                }
                break;
            case OT_CLASS: {
                Value k, v;
                for (SQInteger pos = 0; !stop && class_next(class_of(c), pos, k, v);)
                    fl = run_body(f, s, k, v, pos, stop);
                break;
            }
            case OT_INSTANCE:
            case OT_USERDATA: {
                Value mm;
                if (!get_meta(vm, c, "_nexti", mm)) raise_msg(vm, "_nexti failed");
                Value idx;
                for (SQInteger n = 0; !stop; ++n) {
                    idx = call_meta(vm, mm, c, &idx, 1);
                    if (idx.is_null()) break;
                    Value v;
                    if (!get(vm, c, idx, v)) raise_msg(vm, "_nexti returned an invalid idx");
                    fl = run_body(f, s, idx, v, n + 1, stop);
                }
                break;
            }
            default: raise_msg(vm, std::string("cannot iterate ") + type_name(c.type));
        }
        active(f).resize(mark);
        return fl == Flow::Return ? fl : Flow::Normal;
    }

    Flow exec_switch(Frame &f, SwitchStmt *s) {
        set_line(f, s->line);
        Value v = eval(f, s->e.get());
        size_t start = s->cases.size();
        for (size_t i = 0; i < s->cases.size(); ++i) {
            auto &c = s->cases[i];
            if (!c.v) {
                start = i;
                break;
            }
            if (equal(v, eval(f, c.v.get()))) {
                start = i;
                break;
            }
        }
        for (size_t i = start; i < s->cases.size(); ++i) {
            Flow fl = exec(f, s->cases[i].body.get());
            if (fl == Flow::Break) return Flow::Normal;
            if (fl != Flow::Normal) return fl;
        }
        return Flow::Normal;
    }

    Flow exec_try(Frame &f, TryStmt *s) {
        size_t mark = active(f).size();
        size_t calls = vm.calls.size();
        size_t stack = vm.stack.size();
        size_t execs = vm.execs.size();
        int depth = vm.depth;
        struct Trap {
            SQVM &vm;
            size_t ex;
            bool on = true;
            Trap(SQVM &v, size_t e) : vm(v), ex(e) {
                if (ex) ++vm.execs[ex - 1].traps;
                else on = false;
            }
            void off() {
                if (on) --vm.execs[ex - 1].traps;
                on = false;
            }
            ~Trap() {
                if (on && vm.execs.size() >= ex) --vm.execs[ex - 1].traps;
            }
        } trap(vm, execs);
        try {
            Flow fl = exec(f, s->body.get());
            trap.off();
            return fl;
        } catch (ScriptError &) {
            trap.off();
        }
        vm.calls.resize(calls);
        if (vm.stack.size() > stack) vm.stack.resize(stack);
        vm.execs.resize(execs);
        vm.depth = depth;
        active(f).resize(mark);
        Value err = vm.lasterror;
        declare_local(f, s->var, err);
        active(f).push_back(s->var);
        Flow fl = exec(f, s->handler.get());
        active(f).resize(mark);
        return fl;
    }

    // ------------------------------------------------------------ expressions
    Value eval(Frame &f, Expr *e) {
        if (e->kind > EK::Outer) check_depth(vm);  // operator chains nest deeply
        switch (e->kind) {
            case EK::Literal: return static_cast<LiteralExpr *>(e)->v;
            case EK::Local: return read_local(f, static_cast<LocalExpr *>(e)->info);
            case EK::Outer: return cell_of(f.cl->outers[static_cast<size_t>(static_cast<OuterExpr *>(e)->idx)])->v;
            case EK::Name: return get_name(f, static_cast<NameExpr *>(e)->key);
            case EK::RootTable: return root_of(f);
            case EK::Base: return f.cl->base;
            case EK::Index: {
                auto *ix = static_cast<IndexExpr *>(e);
                Value obj = eval(f, ix->obj.get());
                Value key = eval(f, ix->key.get());
                return get_or_raise(obj, key);
            }
            case EK::Call: return eval_call(f, static_cast<CallExpr *>(e));
            case EK::Unary: return eval_unary(f, static_cast<UnaryExpr *>(e));
            case EK::Binary: {
                auto *b = static_cast<BinaryExpr *>(e);
                Value l = eval(f, b->l.get());
                Value r = eval(f, b->r.get());
                return binary(b->op, l, r);
            }
            case EK::And: {
                auto *b = static_cast<BinaryExpr *>(e);
                Value l = eval(f, b->l.get());
                if (!truthy(l)) return l;
                return eval(f, b->r.get());
            }
            case EK::Or: {
                auto *b = static_cast<BinaryExpr *>(e);
                Value l = eval(f, b->l.get());
                if (truthy(l)) return l;
                return eval(f, b->r.get());
            }
            case EK::Assign: return eval_assign(f, static_cast<AssignExpr *>(e));
            case EK::IncDec: return eval_incdec(f, static_cast<IncDecExpr *>(e));
            case EK::Delete: {
                Expr *t = static_cast<DeleteExpr *>(e)->target.get();
                Value obj, key;
                target_parts(f, t, obj, key);
                return delete_slot(vm, obj, key);
            }
            case EK::Ternary: {
                auto *t = static_cast<TernaryExpr *>(e);
                return truthy(eval(f, t->c.get())) ? eval(f, t->a.get()) : eval(f, t->b.get());
            }
            case EK::Comma: {
                Value v;
                for (auto &x : static_cast<ListExpr *>(e)->items) v = eval(f, x.get());
                return v;
            }
            case EK::Array: {
                auto *l = static_cast<ListExpr *>(e);
                need_memory(vm, l->items.size() * sizeof(Value));
                Value a = new_array(vm, 0);
                array_of(a)->items.reserve(l->items.size());
                for (auto &x : l->items) array_of(a)->items.push_back(eval(f, x.get()));
                array_of(a)->recharge();
                return a;
            }
            case EK::Table: return eval_table(f, static_cast<TableExpr *>(e));
            case EK::Func: return eval_func(f, static_cast<FuncExpr *>(e));
            case EK::Class: return eval_class(f, static_cast<ClassExpr *>(e));
        }
        return Value();
    }

    Value binary(int op, const Value &l, const Value &r) {
        switch (op) {
            case '+':
            case '-':
            case '*':
            case '/':
            case '%': return arith(vm, op, l, r);
            case '&':
            case '|':
            case '^':
            case TK_SHIFTL:
            case TK_SHIFTR:
            case TK_USHIFTR: return bitwise(vm, op, l, r);
            case TK_EQ: return Value::boolean(equal(l, r));
            case TK_NE: return Value::boolean(!equal(l, r));
            case '<':
            case '>':
            case TK_LE:
            case TK_GE: return Value::boolean(relational(vm, op, l, r));
            case TK_3WAYSCMP: return Value::integer(compare(vm, l, r));
            case TK_IN: return Value::boolean(exists(vm, r, l));
            case TK_INSTANCEOF: return Value::boolean(instance_of(vm, l, r));
        }
        return Value();
    }

    Value eval_unary(Frame &f, UnaryExpr *u) {
        Value v = eval(f, u->e.get());
        switch (u->op) {
            case '-': return negate(vm, v);
            case '!': return Value::boolean(!truthy(v));
            case '~':
                if (v.type != OT_INTEGER)
                    raise_msg(vm, std::string("attempt to perform a bitwise op on a ") + type_name(v.type));
                return Value::integer(~v.u.i);
            case TK_TYPEOF: return type_of(vm, v);
            case TK_CLONE: return clone_value(vm, v);
            case TK_RESUME:
                raise_msg(vm, std::string("trying to resume a '") + type_name(v.type) +
                                  "',only genenerator can be resumed");
        }
        return Value();
    }

    Value eval_call(Frame &f, CallExpr *c) {
        Value fn;
        std::vector<Value> args;
        call_parts(f, c, fn, args);
        return call(vm, fn, args.data(), static_cast<int>(args.size()));
    }

    // The callee and the arguments (this first) of a call expression.
    void call_parts(Frame &f, CallExpr *c, Value &fn, std::vector<Value> &args) {
        Value self;
        Expr *fe = c->fn.get();
        if (fe->kind == EK::Index && !fe->paren && !static_cast<IndexExpr *>(fe)->of_base) {
            auto *ix = static_cast<IndexExpr *>(fe);
            self = eval(f, ix->obj.get());
            Value key = eval(f, ix->key.get());
            fn = get_or_raise(self, key);
        } else {
            fn = eval(f, fe);
            self = this_of(f);
        }
        args.reserve(c->args.size() + 1);
        args.push_back(std::move(self));
        for (auto &a : c->args) args.push_back(eval(f, a.get()));
    }

    // Object and key of a slot expression (a.b, a[b], or a bare name on this).
    void target_parts(Frame &f, Expr *t, Value &obj, Value &key) {
        if (t->kind == EK::Name) {
            obj = this_of(f);
            key = static_cast<NameExpr *>(t)->key;
        } else {
            auto *ix = static_cast<IndexExpr *>(t);
            obj = eval(f, ix->obj.get());
            key = eval(f, ix->key.get());
        }
    }

    static int compound_op(int op) {
        switch (op) {
            case TK_PLUSEQ: return '+';
            case TK_MINUSEQ: return '-';
            case TK_MULEQ: return '*';
            case TK_DIVEQ: return '/';
            default: return '%';
        }
    }

    Value eval_assign(Frame &f, AssignExpr *a) {
        Expr *t = a->target.get();
        if (t->kind == EK::Local || t->kind == EK::Outer) {
            Value v;
            if (a->op == '=') {
                v = eval(f, a->value.get());
            } else {
                Value cur = eval(f, t);
                Value r = eval(f, a->value.get());
                v = arith(vm, compound_op(a->op), cur, r);
            }
            if (t->kind == EK::Local) write_local(f, static_cast<LocalExpr *>(t)->info, v);
            else cell_of(f.cl->outers[static_cast<size_t>(static_cast<OuterExpr *>(t)->idx)])->v = v;
            return v;
        }
        if (t->kind == EK::Name) {
            const Value &key = static_cast<NameExpr *>(t)->key;
            if (a->op == TK_NEWSLOT) {
                Value v = eval(f, a->value.get());
                newslot(vm, this_of(f), key, v, false);
                return v;
            }
            Value v;
            if (a->op == '=') {
                v = eval(f, a->value.get());
            } else {
                Value cur = get_name(f, key);
                Value r = eval(f, a->value.get());
                v = arith(vm, compound_op(a->op), cur, r);
            }
            set_name(f, key, v);
            return v;
        }
        Value obj, key;
        target_parts(f, t, obj, key);
        Value v = eval(f, a->value.get());
        if (a->op == TK_NEWSLOT) {
            newslot(vm, obj, key, v, false);
            return v;
        }
        if (a->op != '=') {
            Value cur = get_or_raise(obj, key);
            v = arith(vm, compound_op(a->op), cur, v);
        }
        if (!set(vm, obj, key, v)) index_error(vm, key);
        return v;
    }

    Value eval_incdec(Frame &f, IncDecExpr *e) {
        Expr *t = e->target.get();
        Value one = Value::integer(e->delta);
        if (t->kind == EK::Local || t->kind == EK::Outer) {
            Value cur = eval(f, t);
            Value r = arith(vm, '+', cur, one);
            if (t->kind == EK::Local) write_local(f, static_cast<LocalExpr *>(t)->info, r);
            else cell_of(f.cl->outers[static_cast<size_t>(static_cast<OuterExpr *>(t)->idx)])->v = r;
            return e->prefix ? r : cur;
        }
        if (t->kind == EK::Name) {
            const Value &key = static_cast<NameExpr *>(t)->key;
            Value cur = get_name(f, key);
            Value r = arith(vm, '+', cur, one);
            set_name(f, key, r);
            return e->prefix ? r : cur;
        }
        Value obj, key;
        target_parts(f, t, obj, key);
        Value cur = get_or_raise(obj, key);
        Value r = arith(vm, '+', cur, one);
        if (!set(vm, obj, key, r)) index_error(vm, key);
        return e->prefix ? r : cur;
    }

    Value eval_table(Frame &f, TableExpr *t) {
        Value tab = new_table(vm, t->slots.size());
        for (auto &s : t->slots) {
            Value k = eval(f, s.first.get());
            Value v = eval(f, s.second.get());
            if (k.is_null()) raise_msg(vm, "null cannot be used as index");
            need_memory(vm, 64);
            table_of(tab)->set(k, v);
        }
        return tab;
    }

    Value eval_func(Frame &f, FuncExpr *fe) {
        Value cv = make_closure(vm, fe->proto, vm.root);
        ClosureObj *c = closure_of(cv);
        for (const auto &o : fe->proto->outers) {
            if (o.from_local) {
                Value &sv = vm.stack[static_cast<size_t>(f.base + o.index)];
                if (sv.type != OT_OUTER) {  // not declared yet on this path: capture it now
                    CellObj *cell = vm.heap.make<CellObj>();
                    cell->v = sv;
                    sv = Value(cell);
                }
                c->outers.push_back(sv);
            }
            else c->outers.push_back(f.cl->outers[static_cast<size_t>(o.index)]);
        }
        for (auto &d : fe->defaults) c->defaults.push_back(eval(f, d.get()));
        return cv;
    }

    Value eval_class(Frame &f, ClassExpr *ce) {
        Value base, attrs;
        if (ce->base) {
            base = eval(f, ce->base.get());
            if (base.type != OT_CLASS) raise_msg(vm, std::string("trying to inherit from a ") + type_name(base.type));
        }
        if (ce->attrs) attrs = eval_table(f, ce->attrs.get());
        Value cls = new_class(vm, base, attrs);
        ClassObj *c = class_of(cls);
        for (auto &m : ce->members) {
            Value mattrs;
            if (m.attrs) mattrs = eval_table(f, m.attrs.get());
            Value k = eval(f, m.key.get());
            Value v = eval(f, m.val.get());
            auto mm = c->meta.find(u"_newmember");
            if (mm != c->meta.end()) {
                Value fn = mm->second;
                Value args[4] = {k, v, mattrs, Value::boolean(m.is_static)};
                call_meta(vm, fn, cls, args, 4);
                continue;
            }
            class_newslot(vm, c, k, v, m.is_static);
            if (!mattrs.is_null())
                if (ClassMember *cm = c->find(k)) cm->attrs = mattrs;
        }
        return cls;
    }
};

Value call_closure(SQVM &vm, const Value &first, const Value *args, int nargs) {
    Value fnv = first;
    std::vector<Value> held;  // arguments of a tail call
    for (;;) {
        Frame f{};
        {
            ClosureObj *cl = closure_of(fnv);
            const FuncProto &p = *cl->proto;
            if (p.generator) raise_msg(vm, "generators are not supported");
            int nparams = static_cast<int>(p.params.size()) - (p.varargs ? 1 : 0);
            if (p.varargs ? nargs < nparams : (nargs > nparams || nargs < nparams - p.ndefaults))
                raise_msg(vm, "wrong number of parameters");
            int base = static_cast<int>(vm.stack.size());
            if (vm.stack.size() + static_cast<size_t>(p.nslots) > kMaxStack) raise_msg(vm, "stack overflow");
            Value varg;
            if (p.varargs) {
                varg = new_array(vm, 0);
                for (int i = nparams; i < nargs; ++i) array_of(varg)->items.push_back(args[i]);
                array_of(varg)->recharge();
            }
            CallGuard guard(vm, base);
            vm.stack.resize(static_cast<size_t>(base + p.nslots));
            int ncopy = nargs < nparams ? nargs : nparams;
            for (int i = 0; i < ncopy; ++i) vm.stack[static_cast<size_t>(base + i)] = args[i];
            for (int i = ncopy; i < nparams; ++i)
                vm.stack[static_cast<size_t>(base + i)] =
                    cl->defaults[static_cast<size_t>(i - (nparams - p.ndefaults))];
            if (p.varargs) vm.stack[static_cast<size_t>(base + nparams)] = varg;
            if (!cl->env.is_null()) vm.stack[static_cast<size_t>(base)] = cl->env;
            CallInfo &ci = vm.calls[guard.ci];
            ci.fn = fnv;
            ci.closure = cl;
            ci.base = base;
            ci.line = p.line;
            ci.active.assign(p.params.begin(), p.params.end());
            Interp in(vm);
            f.base = base;
            f.cl = cl;
            f.ci = guard.ci;
            for (LocalInfo *li : p.params)
                if (li->captured) {
                    Value v = vm.stack[static_cast<size_t>(base + li->slot)];
                    in.declare_local(f, li, v);
                }
            in.exec(f, p.body.get());
        }
        if (!f.tail) return f.ret;
        // `return g(...)`: this frame is gone; g runs in its place.
        fnv = std::move(f.tail_fn);
        held = std::move(f.tail_args);
        args = held.data();
        nargs = static_cast<int>(held.size());
        check_depth(vm);
    }
}

std::string mask_text(uint32_t mask) {
    static const struct {
        uint32_t t;
        const char *n;
    } names[] = {{OT_NULL, "null"},         {OT_INTEGER, "integer"},       {OT_FLOAT, "float"},
                 {OT_BOOL, "bool"},         {OT_STRING, "string"},         {OT_TABLE, "table"},
                 {OT_ARRAY, "array"},       {OT_USERDATA, "userdata"},     {OT_CLOSURE, "function"},
                 {OT_NATIVECLOSURE, "function"}, {OT_GENERATOR, "generator"}, {OT_USERPOINTER, "userdata"},
                 {OT_THREAD, "thread"},     {OT_FUNCPROTO, "function"},    {OT_CLASS, "class"},
                 {OT_INSTANCE, "instance"}};  // type names in bit order, as Squirrel lists them
    std::string out;
    for (const auto &n : names) {
        if (mask & (n.t & 0xFFFFFF)) {
            if (!out.empty()) out += "|";
            out += n.n;
        }
    }
    return out;
}

Value call_native(SQVM &vm, const Value &fnv, const Value *args, int nargs) {
    NativeObj *nc = native_of(fnv);
    if ((nc->nparamscheck > 0 && nargs != nc->nparamscheck) ||
        (nc->nparamscheck < 0 && nargs < -nc->nparamscheck))
        raise_msg(vm, "wrong number of parameters");
    for (size_t i = 0; i < nc->typecheck.size() && i < static_cast<size_t>(nargs); ++i) {
        uint32_t m = nc->typecheck[i];
        if (m != 0xFFFFFFFFu && !(args[i].type & 0xFFFFFF & m))
            raise_msg(vm, "parameter " + std::to_string(i) + " has an invalid type '" + type_name(args[i].type) +
                              "' ; expected: '" + mask_text(m) + "'");
    }
    int base = static_cast<int>(vm.stack.size());
    if (vm.stack.size() + static_cast<size_t>(nargs) + nc->freevars.size() + 64 > kMaxStack)
        raise_msg(vm, "stack overflow");
    Value result;
    bool failed = false;
    {
        CallGuard guard(vm, base);
        // Errors raised inside the native are reported where it was called.
        ExecGuard exec(vm, false);
        for (int i = 0; i < nargs; ++i) vm.stack.push_back(args[i]);
        for (auto &fv : nc->freevars) vm.stack.push_back(fv);
        if (!nc->env.is_null()) vm.stack[static_cast<size_t>(base)] = nc->env;
        CallInfo &ci = vm.calls[guard.ci];
        ci.fn = fnv;
        ci.native = nc;
        ci.base = base;
        try {
            SQInteger r = nc->fn(&vm);
            if (r < 0) failed = true;
            else if (r > 0 && vm.stack.size() > static_cast<size_t>(base)) result = vm.stack.back();
        } catch (ScriptError &) {
            // A nested call failed inside a library native: it fails here.
            failed = true;
        }
    }
    // Natives change arrays in place; their size is re-accounted here once.
    if (nargs > 0 && args[0].type == OT_ARRAY) array_of(args[0])->recharge();
    if (failed) raise(vm, vm.lasterror);
    if (result.type == OT_ARRAY) array_of(result)->recharge();
    return result;
}

}  // namespace

namespace {
// Half of the running thread's stack, at most kStackBudget: hosts may run
// scripts on worker threads with smaller stacks than the main thread.
ptrdiff_t stack_budget() {
    thread_local ptrdiff_t budget = [] {
        ptrdiff_t b = kStackBudget;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void *addr = nullptr;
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

bool stack_exhausted(SQVM &vm) {
    if (!vm.stack_anchor) return false;
    ptrdiff_t used = vm.stack_anchor - static_cast<const char *>(__builtin_frame_address(0));
    if (used < 0) used = -used;
    return used > stack_budget();
}

void check_depth(SQVM &vm) {
    // The error handler gets some headroom so that a stack overflow can
    // still be reported from the depth where it happened.
    ptrdiff_t base_budget = stack_budget();
    ptrdiff_t budget = vm.in_handler ? base_budget + (base_budget / 4) : base_budget;
    int max_depth = vm.in_handler ? kMaxDepth + 64 : kMaxDepth;
    const char *here = static_cast<const char *>(__builtin_frame_address(0));
    if (vm.stack_anchor) {
        ptrdiff_t used = vm.stack_anchor - here;
        if (used < 0) used = -used;
        if (used > budget) raise_msg(vm, "stack overflow");
    }
    if (vm.depth >= max_depth) raise_msg(vm, "stack overflow");
}

Value call(SQVM &vm, const Value &fn, const Value *args, int nargs) {
    check_depth(vm);
    switch (fn.type) {
        case OT_CLOSURE: return call_closure(vm, fn, args, nargs);
        case OT_NATIVECLOSURE: return call_native(vm, fn, args, nargs);
        case OT_CLASS: {
            Value inst = new_instance(vm, fn);
            ClassMember *ctor = class_of(fn)->find(name(vm, "constructor"));
            if (ctor) {
                std::vector<Value> a(args, args + nargs);
                a[0] = inst;
                Value c = ctor->val;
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

Value call_protected(SQVM &vm, const Value &fn, const Value *args, int nargs) {
    ExecGuard g(vm, false);
    return call(vm, fn, args, nargs);
}

Value call_meta(SQVM &vm, const Value &fn, const Value &self, const Value *args, int nargs) {
    std::vector<Value> a;
    a.reserve(static_cast<size_t>(nargs) + 1);
    a.push_back(self);
    for (int i = 0; i < nargs; ++i) a.push_back(args[i]);
    try {
        ExecGuard g(vm, false);
        return call(vm, fn, a.data(), nargs + 1);
    } catch (ScriptError &) {
    }
    // A metamethod's error is an error of the operation that invoked it.
    if (vm.lasterror.is_null()) throw ScriptError{};  // `throw null`: "not found" for _get/_set
    raise(vm, vm.lasterror);
}

Value make_closure(SQVM &vm, const std::shared_ptr<FuncProto> &proto, const Value &root) {
    ClosureObj *c = vm.heap.make<ClosureObj>();
    c->proto = proto;
    c->root = root;
    return Value(c);
}

}  // namespace sqi
