// Recursive-descent parser: Squirrel source to a syntax tree with resolved
// names.  Statement separation, operator levels and messages follow the
// reference compiler so that scripts are accepted and rejected alike.
#include <algorithm>
#include <cstdio>

#include "script/sq_lexer.h"
#include "script/sq_vm.h"

namespace sqi {

namespace {

// Classifies an expression as a possible assignment target. E_EXPR cannot be written. E_LOCAL and
// E_OUTER refer to variables of this function or of an enclosing one. E_OBJECT is a slot reached
// by name or index. E_BASE is the base keyword. Assignment, ++/--, delete and class statements all
// check this value through etype.
enum EType { E_EXPR, E_LOCAL, E_OUTER, E_OBJECT, E_BASE };

// Parse state for one function, linked through parent to the state of the enclosing function so
// find_outer can search outward. vlocals is the stack of visible locals: scopes record its size
// and resize back to it on exit, while each LocalInfo stays owned by proto->infos so pointers in
// the tree remain valid.
struct FuncState {
    FuncProto* proto;
    FuncState* parent;
    std::vector<LocalInfo*> vlocals;
    // Raised on entry to a loop or switch and lowered on exit; statement() rejects break while it
    // is zero.
    int breaks = 0;  // enclosing loops and switches
    int loops = 0;   // enclosing loops
    // Nonzero while a try body is parsed; a return there is never marked as a tail call.
    int traps = 0;   // enclosing try blocks
};

// Single-pass parser: tok_ holds the current, not yet consumed token, and lex_.prevtok the one
// before it, which the statement-separator checks read.
class Parser {
public:
    // The source value is stored in every prototype the parser creates and is also returned for
    // TK_FILE.
    Parser(SQVM& vm, const String16& src, Value source) : vm_(vm), lex_(src), source_(std::move(source)) {}

    // Builds the top-level function "main" with the implicit parameters this and vargv in slots 0
    // and 1, marks it varargs and parses statements until the token is no longer positive.
    std::shared_ptr<FuncProto> parse_main() {
        auto proto = std::make_shared<FuncProto>();
        proto->name = name(vm_, "main");
        proto->source = source_;
        proto->varargs = true;
        // fs_ points at this stack object only while this call runs; create_function swaps in
        // child states and restores it afterwards.
        FuncState fs{proto.get(), nullptr, {}};
        fs_ = &fs;
        proto->params.push_back(push_local(name(vm_, "this")));
        proto->params.push_back(push_local(name(vm_, "vargv")));
        auto body = std::make_unique<BlockStmt>(1);
        // Primes the first token; every routine expects tok_ to hold the next unconsumed token on
        // entry.
        next();
        while (tok_ > 0) {
            body->body.push_back(statement());
            // A statement that ended in } or ; needs no separator; otherwise a ;, newline, } or
            // end of input must follow, so `a = 1 b = 2` on one line is rejected.
            if (lex_.prevtok != '}' && lex_.prevtok != ';') optional_semicolon();
        }
        proto->body = std::move(body);
        return proto;
    }

private:
    SQVM& vm_;
    Lexer lex_;
    Value source_;
    FuncState* fs_ = nullptr;
    int tok_ = 0;
    int nesting_ = 0;

    // Depth guard placed in statement, expression and prefixed_expr: it reports an error once more
    // than 1000 are active or stack_exhausted reports the native stack running short, and the
    // destructor gives the level back.
    struct Nest {
        Parser& p;
        explicit Nest(Parser& x) : p(x) {
            if (++p.nesting_ > 1000 || stack_exhausted(p.vm_)) p.lex_.error("script too deeply nested");
        }
        ~Nest() { --p.nesting_; }
    };

    void next() { tok_ = lex_.lex(); }
    int line() const { return lex_.line; }
    // Marked noreturn, so code after a call to it never runs.
    [[noreturn]] void error(const std::string& m) { lex_.error(m); }

    Value str(const String16& s) { return new_string(vm_, s); }

    // Requires the current token to be t, returns its value for identifiers, strings, integers and
    // floats (an empty Value otherwise) and then advances. The constructor keyword is accepted
    // where an identifier is required and yields the name "constructor".
    Value expect(int t) {
        if (tok_ != t) {
            if (!(t == TK_IDENTIFIER && tok_ == TK_CONSTRUCTOR)) {
                // Multi-character tokens are named in the message by a fixed label or their
                // keyword text.
                if (t >= TK_FIRST) {
                    const char* n = nullptr;
                    switch (t) {
                        case TK_IDENTIFIER: n = "IDENTIFIER"; break;
                        case TK_STRING_LITERAL: n = "STRING_LITERAL"; break;
                        case TK_INTEGER: n = "INTEGER"; break;
                        case TK_FLOAT: n = "FLOAT"; break;
                        default: n = Lexer::keyword_text(t);
                    }
                    error(std::string("expected '") + (n ? n : "?") + "'");
                }
                // Tokens below TK_FIRST are single characters, so t itself is printed: expect(')')
                // reports "expected ')'".
                error(std::string("expected '") + to8(String16(1, static_cast<char16_t>(t))) + "'");
            }
        }
        Value ret;
        switch (t) {
            case TK_IDENTIFIER: ret = tok_ == TK_CONSTRUCTOR ? name(vm_, "constructor") : str(lex_.svalue); break;
            case TK_STRING_LITERAL: ret = str(lex_.svalue); break;
            case TK_INTEGER: ret = Value::integer(lex_.nvalue); break;
            case TK_FLOAT: ret = Value::flt(lex_.fvalue); break;
            default: break;
        }
        next();
        return ret;
    }

    // A statement may end at a newline before the current token, at end of input, at } or at ;.
    // The ; is not consumed here.
    bool end_of_statement() const { return lex_.prevtok == '\n' || tok_ == TK_EOB || tok_ == '}' || tok_ == ';'; }
    // Consumes a ; if present; otherwise requires end_of_statement, so `return x }` is accepted
    // but `x = 1 y = 2` is not.
    void optional_semicolon() {
        if (tok_ == ';') {
            next();
            return;
        }
        if (!end_of_statement()) error("end of statement expected (; or lf)");
    }

    // ------------------------------------------------------------ scopes
    LocalInfo* push_local(const Value& nm) {
        // The slot is the current depth of vlocals, so slots are reused after a scope closes. In
        // main (this=0, vargv=1), `{local a} {local b}` gives both a and b slot 2, and nslots
        // stays at the maximum, 3.
        auto info = std::make_unique<LocalInfo>();
        info->name = nm;
        info->slot = static_cast<int>(fs_->vlocals.size());
        LocalInfo* p = info.get();
        fs_->proto->infos.push_back(std::move(info));
        fs_->vlocals.push_back(p);
        fs_->proto->nslots = std::max(fs_->proto->nslots, static_cast<int>(fs_->vlocals.size()));
        return p;
    }
    // Searches from the newest local back, so an inner declaration shadows an outer one of the
    // same name.
    static LocalInfo* find_local(FuncState* fs, const Value& nm) {
        for (auto it = fs->vlocals.rbegin(); it != fs->vlocals.rend(); ++it)
            if (raw_equal((*it)->name, nm)) return *it;
        return nullptr;
    }
    // Returns an index into this function's outers, adding entries on demand; a name already
    // captured reuses its entry. A local of the parent is marked captured and recorded with true
    // and its slot. Otherwise the parent's own outer index is recorded with false. Example: a
    // grandparent local g in slot 3 used in a grandchild gives the parent {g,true,3} and the
    // grandchild {g,false,0}. At the top level, -1 means an unresolved name.
    static int find_outer(FuncState* fs, const Value& nm) {
        auto& outs = fs->proto->outers;
        for (size_t i = 0; i < outs.size(); ++i)
            if (raw_equal(outs[i].name, nm)) return static_cast<int>(i);
        if (!fs->parent) return -1;
        if (LocalInfo* l = find_local(fs->parent, nm)) {
            l->captured = true;
            outs.push_back({nm, true, l->slot});
            return static_cast<int>(outs.size() - 1);
        }
        int pi = find_outer(fs->parent, nm);
        if (pi < 0) return -1;
        outs.push_back({nm, false, pi});
        return static_cast<int>(outs.size() - 1);
    }

    static EType etype(const Expr* e) {
        // A parenthesized expression is never a target, so `(a) = 1` is rejected.
        if (e->paren) return E_EXPR;
        switch (e->kind) {
            case EK::Local: return E_LOCAL;
            case EK::Outer: return E_OUTER;
            case EK::Name: return E_OBJECT;
            // An index on base, such as base.x, counts as a plain expression, so it cannot be
            // assigned or deleted.
            case EK::Index: return static_cast<const IndexExpr*>(e)->of_base ? E_EXPR : E_OBJECT;
            case EK::Base: return E_BASE;
            default: return E_EXPR;
        }
    }

    // Reads parameter 0 ("this") of the current function; it is the implicit target of function
    // statements.
    ExprP this_expr(int l) { return std::make_unique<LocalExpr>(l, fs_->proto->params[0]); }

    // ------------------------------------------------------------ statements
    StmtP statement() {
        Nest guard(*this);
        int l = line();
        switch (tok_) {
            case ';': next(); return std::make_unique<Stmt>(SK::Empty, l);
            case TK_IF: return if_statement();
            case TK_WHILE: return while_statement();
            case TK_DO: return do_statement();
            case TK_FOR: return for_statement();
            case TK_FOREACH: return foreach_statement();
            case TK_SWITCH: return switch_statement();
            case TK_LOCAL: return local_statement();
            case TK_RETURN:
            case TK_YIELD: {
                SK k = tok_ == TK_RETURN ? SK::Return : SK::Yield;
                // Any yield in the body marks the whole current function as a generator.
                if (k == SK::Yield) fs_->proto->generator = true;
                next();
                ExprP e;
                // A return or yield with nothing before the statement end carries a null
                // expression.
                if (!end_of_statement()) e = comma_expr();
                // Only a direct, unparenthesized call outside any try is a tail call: `return
                // f(x)` is marked, while `return (f(x))` and a return inside try are not.
                bool tail = k == SK::Return && e && e->kind == EK::Call && !e->paren && fs_->traps == 0;
                auto st = std::make_unique<ExprStmt>(k, l, std::move(e));
                st->tail = tail;
                return st;
            }
            case TK_BREAK:
                // breaks also counts switches, so break is legal in a switch, while continue below
                // requires a loop.
                if (fs_->breaks <= 0) error("'break' has to be in a loop block");
                next();
                return std::make_unique<Stmt>(SK::Break, l);
            case TK_CONTINUE:
                if (fs_->loops <= 0) error("'continue' has to be in a loop block");
                next();
                return std::make_unique<Stmt>(SK::Continue, l);
            case TK_FUNCTION: return function_statement();
            case TK_CLASS: return class_statement();
            case TK_ENUM: return enum_statement();
            case '{': {
                // Locals declared inside the braces are dropped by resizing back to this mark
                // after the }.
                size_t mark = fs_->vlocals.size();
                next();
                auto b = std::make_unique<BlockStmt>(l);
                statements(b->body);
                expect('}');
                fs_->vlocals.resize(mark);
                return b;
            }
            case TK_TRY: return try_statement();
            case TK_THROW: {
                next();
                return std::make_unique<ExprStmt>(SK::Throw, l, comma_expr());
            }
            case TK_CONST: return const_statement();
            // An expression statement uses comma_expr, so `a = 1, b = 2` forms one statement.
            default: return std::make_unique<ExprStmt>(SK::Expr, l, comma_expr());
        }
    }

    void statements(std::vector<StmtP>& out) {
        // Stops at }, default or case, so the same routine serves blocks and switch arms; the
        // caller consumes the terminator.
        while (tok_ != '}' && tok_ != TK_DEFAULT && tok_ != TK_CASE) {
            out.push_back(statement());
            if (lex_.prevtok != '}' && lex_.prevtok != ';') optional_semicolon();
        }
    }

    // A statement in its own scope.
    StmtP scoped_statement() {
        // Wraps the statement in a block only if it declared locals: `while (c) local x = 1;` gets
        // a one-statement block. Its locals are popped either way.
        size_t mark = fs_->vlocals.size();
        StmtP s = statement();
        bool declares = fs_->vlocals.size() > mark;
        fs_->vlocals.resize(mark);
        if (declares) {
            auto b = std::make_unique<BlockStmt>(s->line);
            b->body.push_back(std::move(s));
            return b;
        }
        return s;
    }

    // A body without braces opens no scope: its locals stay declared after
    // the statement, as in the reference.
    StmtP if_statement() {
        auto s = std::make_unique<IfStmt>(line());
        next();
        expect('(');
        s->cond = comma_expr();
        expect(')');
        size_t mark = fs_->vlocals.size();
        s->then = statement();
        // A statement may follow a closing brace on the same line.
        if (tok_ != '}' && tok_ != TK_ELSE && lex_.prevtok != '}') optional_semicolon();
        if (tok_ == TK_ELSE) {
            next();
            s->els = statement();
            // After an else branch that did not end in }, a separator is required before the next
            // statement.
            if (lex_.prevtok != '}') optional_semicolon();
        }
        // Records every local added by either branch since mark: `if (c) local a = 1; else local b
        // = 2;` gives [a, b], and both stay visible afterwards.
        s->declares.assign(fs_->vlocals.begin() + static_cast<ptrdiff_t>(mark), fs_->vlocals.end());
        return s;
    }

    // Raises both counters so break and continue inside are legal, and gives the body its own
    // scope.
    StmtP loop_body() {
        ++fs_->breaks;
        ++fs_->loops;
        StmtP b = scoped_statement();
        --fs_->breaks;
        --fs_->loops;
        return b;
    }

    StmtP while_statement() {
        auto s = std::make_unique<LoopStmt>(SK::While, line());
        next();
        expect('(');
        s->cond = comma_expr();
        expect(')');
        s->body = loop_body();
        return s;
    }

    StmtP do_statement() {
        auto s = std::make_unique<LoopStmt>(SK::DoWhile, line());
        next();
        // The body is parsed before the while condition, matching the source order of do ...
        // while.
        s->body = loop_body();
        expect(TK_WHILE);
        expect('(');
        s->cond = comma_expr();
        expect(')');
        return s;
    }

    StmtP for_statement() {
        auto s = std::make_unique<LoopStmt>(SK::For, line());
        next();
        // Locals from the init clause stay visible in the condition, the step and the body, and
        // are popped only after the body.
        size_t mark = fs_->vlocals.size();
        expect('(');
        if (tok_ == TK_LOCAL)
            s->init = local_statement();
        else if (tok_ != ';')
            s->init = std::make_unique<ExprStmt>(SK::Expr, line(), comma_expr());
        expect(';');
        if (tok_ != ';') s->cond = comma_expr();
        expect(';');
        if (tok_ != ')') s->step = comma_expr();
        expect(')');
        s->body = loop_body();
        fs_->vlocals.resize(mark);
        return s;
    }

    // With one name it binds the value and uses a hidden index name. With two, as in `foreach (k,
    // v in t)`, the first is the index and the second the value.
    StmtP foreach_statement() {
        auto s = std::make_unique<ForeachStmt>(line());
        next();
        expect('(');
        Value valname = expect(TK_IDENTIFIER), idxname;
        if (tok_ == ',') {
            idxname = valname;
            next();
            valname = expect(TK_IDENTIFIER);
        } else {
            idxname = name(vm_, "@INDEX@");
        }
        expect(TK_IN);
        size_t mark = fs_->vlocals.size();
        // The container is parsed before the loop locals are pushed, so it cannot see them. It
        // uses expression, not comma_expr.
        s->container = expression();
        expect(')');
        // Key, value and a hidden iterator local take three consecutive slots.
        s->key = push_local(idxname);
        s->val = push_local(valname);
        s->iter = push_local(name(vm_, "@ITERATOR@"));
        s->body = loop_body();
        fs_->vlocals.resize(mark);
        return s;
    }

    StmtP switch_statement() {
        auto s = std::make_unique<SwitchStmt>(line());
        next();
        expect('(');
        s->e = comma_expr();
        expect(')');
        expect('{');
        ++fs_->breaks;
        // Case values are single expressions, and each arm's statements get their own block and
        // scope. At most one default is read, and only after all cases; it is stored as a case
        // with no value.
        while (tok_ == TK_CASE) {
            next();
            SwitchStmt::Case c;
            c.v = expression();
            expect(':');
            c.body = std::make_unique<BlockStmt>(line());
            size_t mark = fs_->vlocals.size();
            statements(c.body->body);
            fs_->vlocals.resize(mark);
            s->cases.push_back(std::move(c));
        }
        if (tok_ == TK_DEFAULT) {
            next();
            expect(':');
            SwitchStmt::Case c;
            c.body = std::make_unique<BlockStmt>(line());
            size_t mark = fs_->vlocals.size();
            statements(c.body->body);
            fs_->vlocals.resize(mark);
            s->cases.push_back(std::move(c));
        }
        expect('}');
        --fs_->breaks;
        return s;
    }

    StmtP local_statement() {
        auto s = std::make_unique<LocalStmt>(line());
        next();
        // For `local function f(...)` the body is parsed before f is pushed, so a reference to f
        // inside the body does not resolve to this local.
        if (tok_ == TK_FUNCTION) {
            next();
            Value nm = expect(TK_IDENTIFIER);
            expect('(');
            int l = line();
            ExprP f = create_function(nm, false, l);
            s->decls.push_back({push_local(nm), std::move(f)});
            return s;
        }
        // Each initializer is parsed before its own name is pushed, so `local x = x` reads an
        // earlier x, and later declarations see earlier ones: `local a = 1, b = a`.
        for (;;) {
            Value nm = expect(TK_IDENTIFIER);
            ExprP init;
            if (tok_ == '=') {
                next();
                init = expression();
            }
            s->decls.push_back({push_local(nm), std::move(init)});
            if (tok_ != ',') break;
            next();
        }
        return s;
    }

    // `function a::b::c(...)` becomes a new slot c on this.a.b. Trace: id=a, target=this; at ::,
    // target=this.a and id=b; at the next ::, target=this.a.b and id=c.
    StmtP function_statement() {
        int l = line();
        next();
        Value id = expect(TK_IDENTIFIER);
        ExprP target = this_expr(l);
        while (tok_ == TK_DOUBLE_COLON) {
            next();
            target = std::make_unique<IndexExpr>(l, std::move(target), lit(id));
            id = expect(TK_IDENTIFIER);
        }
        expect('(');
        ExprP f = create_function(id, false, l);
        auto slot = std::make_unique<IndexExpr>(l, std::move(target), lit(id));
        return std::make_unique<ExprStmt>(SK::Expr, l,
                                          std::make_unique<AssignExpr>(l, TK_NEWSLOT, std::move(slot), std::move(f)));
    }

    StmtP class_statement() {
        int l = line();
        next();
        // The target must reach a slot: `class Foo` resolves to a name (E_OBJECT), while a Foo
        // declared as a local gives E_LOCAL and the second error.
        ExprP target = prefixed_expr();
        EType t = etype(target.get());
        if (t == E_EXPR) error("invalid class name");
        if (t != E_OBJECT && t != E_BASE) error("cannot create a class in a local with the syntax(class <local>)");
        ExprP c = class_expr(l);
        return std::make_unique<ExprStmt>(SK::Expr, l,
                                          std::make_unique<AssignExpr>(l, TK_NEWSLOT, std::move(target), std::move(c)));
    }

    // Reads a literal for enum and const values; a '-' is accepted only directly before an integer
    // or float literal.
    Value expect_scalar() {
        Value v;
        switch (tok_) {
            case TK_INTEGER: v = Value::integer(lex_.nvalue); break;
            case TK_FLOAT: v = Value::flt(lex_.fvalue); break;
            case TK_STRING_LITERAL: v = str(lex_.svalue); break;
            case TK_TRUE:
            case TK_FALSE: v = Value::boolean(tok_ == TK_TRUE); break;
            case '-':
                next();
                switch (tok_) {
                    case TK_INTEGER:
                        v = Value::integer(static_cast<SQInteger>(0u - static_cast<uint32_t>(lex_.nvalue)));
                        break;
                    case TK_FLOAT: v = Value::flt(-lex_.fvalue); break;
                    default: error("scalar expected : integer,float");
                }
                break;
            default: error("scalar expected : integer,float or string");
        }
        next();
        return v;
    }

    // Builds the enum table during parsing. Members without a value take the counter, which only
    // those members advance: `enum E { A, B = 10, C }` gives A=0, B=10, C=1. Commas between
    // members are optional.
    StmtP enum_statement() {
        int l = line();
        next();
        Value id = expect(TK_IDENTIFIER);
        expect('{');
        Value table = new_table(vm_);
        SQInteger nval = 0;
        while (tok_ != '}') {
            Value key = expect(TK_IDENTIFIER);
            Value val;
            if (tok_ == '=') {
                next();
                val = expect_scalar();
            } else {
                val = Value::integer(nval++);
            }
            table_of(table)->set(key, val);
            if (tok_ == ',') next();
        }
        // Registered only when consts is a table; factor later folds `E.B` into a literal.
        // Consuming the } follows.
        if (vm_.consts.type == OT_TABLE) table_of(vm_.consts)->set(id, table);
        next();
        // The statement itself produces no code: an empty node.
        return std::make_unique<Stmt>(SK::Empty, l);
    }

    // The value is registered when the const is parsed, so only source after it folds the name
    // into a literal; earlier uses stay runtime names.
    StmtP const_statement() {
        int l = line();
        next();
        Value id = expect(TK_IDENTIFIER);
        expect('=');
        Value val = expect_scalar();
        // Consumes its own separator. The caller then sees prevtok ';' or finds end_of_statement
        // still true, so no second separator is demanded.
        optional_semicolon();
        if (vm_.consts.type == OT_TABLE) table_of(vm_.consts)->set(id, val);
        return std::make_unique<Stmt>(SK::Empty, l);
    }

    StmtP try_statement() {
        auto s = std::make_unique<TryStmt>(line());
        next();
        // Raised only while the try body is parsed, so returns in the catch handler can still be
        // tail calls.
        ++fs_->traps;
        s->body = scoped_statement();
        --fs_->traps;
        expect(TK_CATCH);
        expect('(');
        Value id = expect(TK_IDENTIFIER);
        expect(')');
        size_t mark = fs_->vlocals.size();
        // The catch variable is a local visible only in the handler, popped after it.
        s->var = push_local(id);
        s->handler = statement();
        fs_->vlocals.resize(mark);
        return s;
    }

    // ------------------------------------------------------------ functions
    ExprP create_function(const Value& nm, bool lambda, int l) {
        auto proto = std::make_shared<FuncProto>();
        proto->name = nm;
        proto->source = source_;
        proto->line = l;
        auto fe = std::make_unique<FuncExpr>(l, proto);
        FuncState child{proto.get(), fs_, {}};
        FuncState* parent = fs_;
        // Switches fs_ to the child only for push_local, so the parameter gets the child's next
        // slot.
        auto add_param = [&](const Value& pn) {
            fs_ = &child;
            proto->params.push_back(push_local(pn));
            fs_ = parent;
        };
        add_param(name(vm_, "this"));
        while (tok_ != ')') {
            // ... must be the last parameter and cannot follow defaults; it adds the vargv
            // parameter.
            if (tok_ == TK_VARPARAMS) {
                if (proto->ndefaults > 0)
                    error("function with default parameters cannot have variable number of parameters");
                add_param(name(vm_, "vargv"));
                proto->varargs = true;
                next();
                if (tok_ != ')') error("expected ')'");
                break;
            }
            Value pn = expect(TK_IDENTIFIER);
            add_param(pn);
            if (tok_ == '=') {
                next();
                fe->defaults.push_back(expression());
                proto->defparam_names.push_back(pn);
                ++proto->ndefaults;
            } else if (proto->ndefaults > 0) {
                error("expected '='");
            }
            if (tok_ == ',')
                next();
            else if (tok_ != ')')
                error("expected ')' or ','");
        }
        expect(')');
        fs_ = &child;
        // A lambda `@(x) x * x` has a single expression as its body, wrapped in a return inside a
        // block.
        if (lambda) {
            int bl = line();
            auto b = std::make_unique<BlockStmt>(bl);
            b->body.push_back(std::make_unique<ExprStmt>(SK::Return, bl, expression()));
            proto->body = std::move(b);
        } else {
            proto->body = statement();
        }
        fs_ = parent;
        return fe;
    }

    // ------------------------------------------------------------ expressions
    static ExprP lit(const Value& v, int l = 0) { return std::make_unique<LiteralExpr>(l, v); }

    // A single expression is returned as is; two or more become a list in source order that takes
    // the first item's line. Call arguments and slot values use expression, so there commas
    // separate items instead.
    ExprP comma_expr() {
        ExprP e = expression();
        if (tok_ != ',') return e;
        auto list = std::make_unique<ListExpr>(EK::Comma, e->line);
        list->items.push_back(std::move(e));
        while (tok_ == ',') {
            next();
            list->items.push_back(expression());
        }
        return list;
    }

    // The lowest level: a logical_or, optionally followed by an assignment or ternary whose right
    // side is again an expression, so `a = b = c` groups as a = (b = c). The node's line is that
    // of the operator token.
    ExprP expression() {
        Nest guard(*this);
        ExprP e = logical_or();
        int l = line();
        switch (tok_) {
            case '=':
            case TK_NEWSLOT:
            case TK_MINUSEQ:
            case TK_PLUSEQ:
            case TK_MULEQ:
            case TK_DIVEQ:
            case TK_MODEQ: {
                int op = tok_;
                EType t = etype(e.get());
                // The target is checked before the right side is parsed; only the new-slot check
                // waits until after it.
                if (t == E_EXPR) error("can't assign expression");
                if (t == E_BASE) error("'base' cannot be modified");
                next();
                ExprP v = expression();
                if (op == TK_NEWSLOT && t != E_OBJECT && t != E_BASE) error("can't 'create' a local slot");
                return std::make_unique<AssignExpr>(l, op, std::move(e), std::move(v));
            }
            case '?': {
                next();
                ExprP a = expression();
                expect(':');
                ExprP b = expression();
                return std::make_unique<TernaryExpr>(l, std::move(e), std::move(a), std::move(b));
            }
            default: return e;
        }
    }

    // A binary node takes the line of its left operand.
    ExprP bin(EK k, int op, ExprP a, ExprP b) {
        int l = a->line;
        return std::make_unique<BinaryExpr>(k, l, op, std::move(a), std::move(b));
    }

    ExprP logical_or() {
        ExprP e = logical_and();
        while (tok_ == TK_OR) {
            next();
            // The right side recurses into logical_or itself, so `a || b || c` groups as a || (b
            // || c) and the loop body runs at most once.
            e = bin(EK::Or, TK_OR, std::move(e), logical_or());
        }
        return e;
    }
    ExprP logical_and() {
        ExprP e = bitwise_or();
        while (tok_ == TK_AND) {
            next();
            // Same right-grouping as logical_or: `a && b && c` becomes a && (b && c).
            e = bin(EK::And, TK_AND, std::move(e), logical_and());
        }
        return e;
    }
    // From here down, each level loops and so groups left: `a - b - c` is (a - b) - c. Levels bind
    // tighter going down: |, ^, &, equality, comparison, shift, additive, multiplicative, then
    // prefixed.
    ExprP bitwise_or() {
        ExprP e = bitwise_xor();
        while (tok_ == '|') {
            next();
            e = bin(EK::Binary, '|', std::move(e), bitwise_xor());
        }
        return e;
    }
    ExprP bitwise_xor() {
        ExprP e = bitwise_and();
        while (tok_ == '^') {
            next();
            e = bin(EK::Binary, '^', std::move(e), bitwise_and());
        }
        return e;
    }
    ExprP bitwise_and() {
        ExprP e = eq_exp();
        while (tok_ == '&') {
            next();
            e = bin(EK::Binary, '&', std::move(e), eq_exp());
        }
        return e;
    }
    ExprP eq_exp() {
        ExprP e = comp_exp();
        while (tok_ == TK_EQ || tok_ == TK_NE || tok_ == TK_3WAYSCMP) {
            int op = tok_;
            next();
            e = bin(EK::Binary, op, std::move(e), comp_exp());
        }
        return e;
    }
    ExprP comp_exp() {
        ExprP e = shift_exp();
        // in and instanceof share the comparison level: `k in t == true` is (k in t) == true.
        while (tok_ == '<' || tok_ == '>' || tok_ == TK_LE || tok_ == TK_GE || tok_ == TK_IN || tok_ == TK_INSTANCEOF) {
            int op = tok_;
            next();
            e = bin(EK::Binary, op, std::move(e), shift_exp());
        }
        return e;
    }
    ExprP shift_exp() {
        ExprP e = plus_exp();
        while (tok_ == TK_SHIFTL || tok_ == TK_SHIFTR || tok_ == TK_USHIFTR) {
            int op = tok_;
            next();
            e = bin(EK::Binary, op, std::move(e), plus_exp());
        }
        return e;
    }
    ExprP plus_exp() {
        // Multiplicative operands bind tighter: `1 + 2 * 3` gives + with operands 1 and (2 * 3).
        ExprP e = mult_exp();
        while (tok_ == '+' || tok_ == '-') {
            int op = tok_;
            next();
            e = bin(EK::Binary, op, std::move(e), mult_exp());
        }
        return e;
    }
    ExprP mult_exp() {
        ExprP e = prefixed_expr();
        while (tok_ == '*' || tok_ == '/' || tok_ == '%') {
            int op = tok_;
            next();
            e = bin(EK::Binary, op, std::move(e), prefixed_expr());
        }
        return e;
    }

    // A factor followed by a left-to-right chain of member access, indexing, calls and postfix
    // ++/--: `a.b[c](d)` is a call on ((a.b)[c]). of_base is set when the object is an
    // unparenthesized base.
    ExprP prefixed_expr() {
        Nest guard(*this);
        ExprP e = factor();
        for (;;) {
            int l = line();
            switch (tok_) {
                case '.': {
                    next();
                    Value id = expect(TK_IDENTIFIER);
                    bool ofbase = e->kind == EK::Base && !e->paren;
                    auto ix = std::make_unique<IndexExpr>(l, std::move(e), lit(id));
                    ix->of_base = ofbase;
                    e = std::move(ix);
                    break;
                }
                case '[': {
                    // A [ that starts a new line is rejected, not read as indexing the expression
                    // on the previous line.
                    if (lex_.prevtok == '\n')
                        error("cannot brake deref/or comma needed after [exp]=exp slot declaration");
                    next();
                    ExprP k = expression();
                    expect(']');
                    bool ofbase = e->kind == EK::Base && !e->paren;
                    auto ix = std::make_unique<IndexExpr>(l, std::move(e), std::move(k));
                    ix->of_base = ofbase;
                    e = std::move(ix);
                    break;
                }
                case TK_MINUSMINUS:
                case TK_PLUSPLUS: {
                    // A ++ or -- after a newline is left unconsumed for the next statement: `a`
                    // then `++b` on the next line is not read as `a++`.
                    if (end_of_statement()) return e;
                    int d = tok_ == TK_PLUSPLUS ? 1 : -1;
                    EType t = etype(e.get());
                    next();  // the check comes after the operator, as Squirrel's columns show
                    if (t == E_EXPR || t == E_BASE) error("can't '++' or '--' an expression");
                    // Returns at once, so the chain ends after a postfix ++ or --.
                    return std::make_unique<IncDecExpr>(l, false, d, std::move(e));
                }
                case '(': {
                    next();
                    auto c = std::make_unique<CallExpr>(l, std::move(e));
                    while (tok_ != ')') {
                        c->args.push_back(expression());
                        if (tok_ == ',') {
                            next();
                            // A trailing comma in a call, as in `f(a,)`, is rejected.
                            if (tok_ == ')') error("expression expected, found ')'");
                        }
                    }
                    next();
                    e = std::move(c);
                    break;
                }
                default: return e;
            }
        }
    }

    // The operand is a prefixed expression, so unary operators bind tighter than any binary one:
    // `!a == b` is (!a) == b.
    ExprP unary(int op, int l) {
        next();
        ExprP x = prefixed_expr();
        return std::make_unique<UnaryExpr>(l, op, std::move(x));
    }

    // Parses one primary expression. Identifiers, this and constructor resolve in order: local of
    // the current function, captured outer, constant table, else a runtime name lookup.
    ExprP factor() {
        int l = line();
        switch (tok_) {
            case TK_STRING_LITERAL: {
                ExprP e = lit(str(lex_.svalue), l);
                next();
                return e;
            }
            case TK_BASE: next(); return std::make_unique<Expr>(EK::Base, l);
            case TK_IDENTIFIER:
            case TK_CONSTRUCTOR:
            case TK_THIS: {
                Value id =
                    tok_ == TK_IDENTIFIER ? str(lex_.svalue) : name(vm_, tok_ == TK_THIS ? "this" : "constructor");
                next();
                if (LocalInfo* li = find_local(fs_, id)) return std::make_unique<LocalExpr>(l, li);
                int oi = find_outer(fs_, id);
                if (oi >= 0) return std::make_unique<OuterExpr>(l, oi);
                Value* cv = vm_.consts.type == OT_TABLE ? table_of(vm_.consts)->find(id) : nullptr;
                if (cv) {
                    Value c = *cv;
                    // A constant table such as an enum must be followed by .member and folds to
                    // that member's literal: `E.B` with the enum above becomes 10.
                    if (c.type == OT_TABLE) {
                        expect('.');
                        Value cid = expect(TK_IDENTIFIER);
                        Value* m = table_of(c)->find(cid);
                        if (!m) error("invalid constant [" + to8(str_of(id)->s) + "." + to8(str_of(cid)->s) + "]");
                        return lit(*m, l);
                    }
                    return lit(c, l);
                }
                return std::make_unique<NameExpr>(l, id);
            }
            case TK_DOUBLE_COLON: {
                // `::x` is the root table followed by `.x`.
                tok_ = '.';
                return std::make_unique<Expr>(EK::RootTable, l);
            }
            case TK_NULL: next(); return lit(Value(), l);
            case TK_INTEGER: {
                ExprP e = lit(Value::integer(lex_.nvalue), l);
                next();
                return e;
            }
            case TK_FLOAT: {
                ExprP e = lit(Value::flt(lex_.fvalue), l);
                next();
                return e;
            }
            case TK_TRUE:
            case TK_FALSE: {
                ExprP e = lit(Value::boolean(tok_ == TK_TRUE), l);
                next();
                return e;
            }
            case '[': {
                next();
                auto a = std::make_unique<ListExpr>(EK::Array, l);
                // Commas between items are optional and a trailing comma is allowed: `[1, 2,]` has
                // two items.
                while (tok_ != ']') {
                    a->items.push_back(expression());
                    if (tok_ == ',') next();
                }
                next();
                return a;
            }
            case '{': {
                next();
                auto t = std::make_unique<TableExpr>(l);
                parse_table(t.get());
                return t;
            }
            case TK_FUNCTION:
            case '@': {
                bool lambda = tok_ == '@';
                next();
                expect('(');
                return create_function(Value(), lambda, l);
            }
            case TK_CLASS: next(); return class_expr(l);
            // A '-' directly before a numeric literal folds into a negative literal; otherwise it
            // is unary minus on a prefixed expression, so `-x.y` is -(x.y).
            case '-':
                next();
                switch (tok_) {
                    case TK_INTEGER: {
                        ExprP e =
                            lit(Value::integer(static_cast<SQInteger>(0u - static_cast<uint32_t>(lex_.nvalue))), l);
                        next();
                        return e;
                    }
                    case TK_FLOAT: {
                        ExprP e = lit(Value::flt(-lex_.fvalue), l);
                        next();
                        return e;
                    }
                    default: {
                        ExprP x = prefixed_expr();
                        return std::make_unique<UnaryExpr>(l, '-', std::move(x));
                    }
                }
            case '!': return unary('!', l);
            case '~': return unary('~', l);
            case TK_TYPEOF: return unary(TK_TYPEOF, l);
            case TK_RESUME: return unary(TK_RESUME, l);
            case TK_CLONE: return unary(TK_CLONE, l);
            case TK_MINUSMINUS:
            case TK_PLUSPLUS: {
                int d = tok_ == TK_PLUSPLUS ? 1 : -1;
                next();
                ExprP x = prefixed_expr();
                EType t = etype(x.get());
                // The operand is checked after it is parsed: `++(a)` is rejected because of its
                // parentheses.
                if (t == E_EXPR || t == E_BASE) error("can't '++' or '--' an expression");
                return std::make_unique<IncDecExpr>(l, true, d, std::move(x));
            }
            case TK_DELETE: {
                next();
                ExprP x = prefixed_expr();
                EType t = etype(x.get());
                if (t == E_EXPR) error("can't delete an expression");
                // Only slots can be deleted: `delete x` fails for a local or outer x and works for
                // a name or index.
                if (t != E_OBJECT) error("cannot delete an (outer) local");
                return std::make_unique<DeleteExpr>(l, std::move(x));
            }
            case '(': {
                next();
                ExprP e = comma_expr();
                expect(')');
                // The flag turns the expression into a non-target for etype and prevents a
                // tail-call mark on return.
                e->paren = true;
                return e;
            }
            case TK_LINE: next(); return lit(Value::integer(l), l);
            case TK_FILE: next(); return lit(source_, l);
            default: error("expression expected");
        }
    }

    // Slots up to the closing token, which is consumed.
    void parse_table(TableExpr* t, int close = '}') {
        while (tok_ != close) {
            int l = line();
            ExprP key, val;
            switch (tok_) {
                case TK_FUNCTION: {
                    next();
                    Value id = expect(TK_IDENTIFIER);
                    expect('(');
                    key = lit(id, l);
                    val = create_function(id, false, l);
                    break;
                }
                case '[':
                    next();
                    key = comma_expr();
                    expect(']');
                    expect('=');
                    val = expression();
                    break;
                case TK_STRING_LITERAL:
                    key = lit(expect(TK_STRING_LITERAL), l);
                    expect(':');
                    val = expression();
                    break;
                default:
                    key = lit(expect(TK_IDENTIFIER), l);
                    expect('=');
                    val = expression();
            }
            if (tok_ == ',') next();
            t->slots.emplace_back(std::move(key), std::move(val));
        }
        next();
    }

    // Reads an optional extends expression and class attributes, then members until }. Each member
    // has optional attributes and static, then a function, constructor, `[key] = v` or `ident =
    // v`. Members are separated by an optional ; rather than a comma, and the closing } is
    // consumed.
    ExprP class_expr(int l) {
        auto c = std::make_unique<ClassExpr>(l);
        if (tok_ == TK_EXTENDS) {
            next();
            c->base = expression();
        }
        if (tok_ == TK_ATTR_OPEN) {
            next();
            c->attrs = attr_table();
        }
        expect('{');
        while (tok_ != '}') {
            int ml = line();
            ClassMemberDecl m;
            if (tok_ == TK_ATTR_OPEN) {
                next();
                m.attrs = attr_table();
            }
            if (tok_ == TK_STATIC) {
                m.is_static = true;
                next();
            }
            switch (tok_) {
                case TK_FUNCTION:
                case TK_CONSTRUCTOR: {
                    bool ctor = tok_ == TK_CONSTRUCTOR;
                    next();
                    // A constructor member takes no identifier after the keyword and is keyed by
                    // the name "constructor".
                    Value id = ctor ? name(vm_, "constructor") : expect(TK_IDENTIFIER);
                    expect('(');
                    m.key = lit(id, ml);
                    m.val = create_function(id, false, ml);
                    break;
                }
                case '[':
                    next();
                    m.key = comma_expr();
                    expect(']');
                    expect('=');
                    m.val = expression();
                    break;
                default:
                    m.key = lit(expect(TK_IDENTIFIER), ml);
                    expect('=');
                    m.val = expression();
            }
            if (tok_ == ';') next();
            c->members.push_back(std::move(m));
        }
        next();
        return c;
    }

    // Attributes `</ k = v, ... />` take the table literal's slot forms.
    std::unique_ptr<TableExpr> attr_table() {
        auto t = std::make_unique<TableExpr>(line());
        parse_table(t.get(), TK_ATTR_CLOSE);
        return t;
    }
};

}  // namespace

// Each call uses a fresh parser and returns main's prototype; nested prototypes hang off function
// nodes in its tree, and const and enum values are written into vm.consts as they are parsed.
std::shared_ptr<FuncProto> compile(SQVM& vm, const String16& src, const Value& sourcename) {
    Parser p(vm, src, sourcename);
    return p.parse_main();
}

}  // namespace sqi
