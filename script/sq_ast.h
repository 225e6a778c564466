// Syntax tree produced by the parser and compiled to instructions.  Names
// are resolved while parsing: locals to frame slots, free variables to the
// closure's captured cells, constants to literals.
#pragma once

#include <memory>
#include <vector>

#include "script/sq_code.h"
#include "script/sq_object.h"

namespace sqi {

struct LocalInfo {
    Value name;  // string
    int slot = 0;
    bool captured = false;  // lives in a CellObj shared with closures
};

enum class EK : uint8_t {
    Literal,
    Local,
    Outer,
    Name,  // unqualified non-local: this, then the root table
    RootTable,
    Base,
    Index,
    Call,
    Unary,
    Binary,
    And,
    Or,
    Assign,
    IncDec,
    Delete,
    Ternary,
    Comma,
    Array,
    Table,
    Func,
    Class,
};

struct Expr;
// Destroys e without recursion: long operator chains make deep trees.
void defer_delete(std::unique_ptr<Expr> e);

struct Expr {
    EK kind;
    int line;
    bool paren = false;  // parenthesised: never an assignment target
    Expr(EK k, int l) : kind(k), line(l) {}
    virtual ~Expr() = default;
};
using ExprP = std::unique_ptr<Expr>;

struct LiteralExpr : Expr {
    Value v;
    LiteralExpr(int l, Value val) : Expr(EK::Literal, l), v(std::move(val)) {}
};
struct LocalExpr : Expr {
    LocalInfo* info;
    LocalExpr(int l, LocalInfo* i) : Expr(EK::Local, l), info(i) {}
};
struct OuterExpr : Expr {
    int idx;
    OuterExpr(int l, int i) : Expr(EK::Outer, l), idx(i) {}
};
struct NameExpr : Expr {
    Value key;
    NameExpr(int l, Value k) : Expr(EK::Name, l), key(std::move(k)) {}
};
struct IndexExpr : Expr {
    ExprP obj, key;
    bool of_base = false;  // base.x: a plain value, calls keep the current this
    IndexExpr(int l, ExprP o, ExprP k) : Expr(EK::Index, l), obj(std::move(o)), key(std::move(k)) {}
    ~IndexExpr() override {
        defer_delete(std::move(obj));
        defer_delete(std::move(key));
    }
};
struct CallExpr : Expr {
    ExprP fn;
    std::vector<ExprP> args;
    CallExpr(int l, ExprP f) : Expr(EK::Call, l), fn(std::move(f)) {}
    ~CallExpr() override {
        defer_delete(std::move(fn));
        for (auto& a : args) defer_delete(std::move(a));
    }
};
struct UnaryExpr : Expr {
    int op;  // '-', '!', '~', TK_TYPEOF, TK_CLONE, TK_RESUME
    ExprP e;
    UnaryExpr(int l, int o, ExprP x) : Expr(EK::Unary, l), op(o), e(std::move(x)) {}
    ~UnaryExpr() override { defer_delete(std::move(e)); }
};
struct BinaryExpr : Expr {
    int op;  // arithmetic, bitwise, comparison, TK_IN, TK_INSTANCEOF; And/Or use EK::And/Or
    ExprP l, r;
    BinaryExpr(EK k, int line, int o, ExprP a, ExprP b) : Expr(k, line), op(o), l(std::move(a)), r(std::move(b)) {}
    ~BinaryExpr() override {
        defer_delete(std::move(l));
        defer_delete(std::move(r));
    }
};
struct AssignExpr : Expr {
    int op;  // '=', TK_NEWSLOT, TK_PLUSEQ, ...
    ExprP target, value;
    AssignExpr(int l, int o, ExprP t, ExprP v)
        : Expr(EK::Assign, l), op(o), target(std::move(t)), value(std::move(v)) {}
    ~AssignExpr() override {
        defer_delete(std::move(target));
        defer_delete(std::move(value));
    }
};
struct IncDecExpr : Expr {
    bool prefix;
    int delta;
    ExprP target;
    IncDecExpr(int l, bool p, int d, ExprP t) : Expr(EK::IncDec, l), prefix(p), delta(d), target(std::move(t)) {}
    ~IncDecExpr() override { defer_delete(std::move(target)); }
};
struct DeleteExpr : Expr {
    ExprP target;  // IndexExpr or NameExpr
    DeleteExpr(int l, ExprP t) : Expr(EK::Delete, l), target(std::move(t)) {}
};
struct TernaryExpr : Expr {
    ExprP c, a, b;
    TernaryExpr(int l, ExprP x, ExprP y, ExprP z)
        : Expr(EK::Ternary, l), c(std::move(x)), a(std::move(y)), b(std::move(z)) {}
    ~TernaryExpr() override {
        defer_delete(std::move(c));
        defer_delete(std::move(a));
        defer_delete(std::move(b));
    }
};
struct ListExpr : Expr {  // comma expression and array literal
    std::vector<ExprP> items;
    ListExpr(EK k, int l) : Expr(k, l) {}
};
struct TableExpr : Expr {
    std::vector<std::pair<ExprP, ExprP>> slots;
    explicit TableExpr(int l) : Expr(EK::Table, l) {}
};
struct FuncProto;
struct FuncExpr : Expr {
    std::shared_ptr<FuncProto> proto;
    std::vector<ExprP> defaults;
    FuncExpr(int l, std::shared_ptr<FuncProto> p) : Expr(EK::Func, l), proto(std::move(p)) {}
};
struct ClassMemberDecl {
    ExprP key, val;
    std::unique_ptr<TableExpr> attrs;
    bool is_static = false;
};
struct ClassExpr : Expr {
    ExprP base;
    std::unique_ptr<TableExpr> attrs;
    std::vector<ClassMemberDecl> members;
    explicit ClassExpr(int l) : Expr(EK::Class, l) {}
};

// ---------------------------------------------------------------- statements

enum class SK : uint8_t {
    Expr,
    Local,
    Block,
    If,
    While,
    DoWhile,
    For,
    Foreach,
    Switch,
    Break,
    Continue,
    Return,
    Yield,
    Try,
    Throw,
    Empty,
};

struct Stmt {
    SK kind;
    int line;
    Stmt(SK k, int l) : kind(k), line(l) {}
    virtual ~Stmt() = default;
};
using StmtP = std::unique_ptr<Stmt>;

struct ExprStmt : Stmt {  // also return, yield and throw
    ExprP e;
    bool tail = false;  // `return f(...)` outside try: the call replaces the frame
    ExprStmt(SK k, int l, ExprP x) : Stmt(k, l), e(std::move(x)) {}
};
struct LocalStmt : Stmt {
    struct Decl {
        LocalInfo* info;
        ExprP init;
    };
    std::vector<Decl> decls;
    explicit LocalStmt(int l) : Stmt(SK::Local, l) {}
};
struct BlockStmt : Stmt {  // a scope: locals declared inside end with it
    std::vector<StmtP> body;
    explicit BlockStmt(int l) : Stmt(SK::Block, l) {}
};
struct IfStmt : Stmt {
    ExprP cond;
    StmtP then, els;
    std::vector<const LocalInfo*> declares;  // by a body without braces, in scope after the statement
    explicit IfStmt(int l) : Stmt(SK::If, l) {}
};
struct LoopStmt : Stmt {  // while, do-while, for
    StmtP init;
    ExprP cond, step;
    StmtP body;
    LoopStmt(SK k, int l) : Stmt(k, l) {}
};
struct ForeachStmt : Stmt {
    ExprP container;
    LocalInfo *key = nullptr, *val = nullptr, *iter = nullptr;
    StmtP body;
    explicit ForeachStmt(int l) : Stmt(SK::Foreach, l) {}
};
struct SwitchStmt : Stmt {
    ExprP e;
    struct Case {
        ExprP v;  // null for default
        std::unique_ptr<BlockStmt> body;
    };
    std::vector<Case> cases;
    explicit SwitchStmt(int l) : Stmt(SK::Switch, l) {}
};
struct TryStmt : Stmt {
    StmtP body;
    LocalInfo* var = nullptr;
    StmtP handler;
    explicit TryStmt(int l) : Stmt(SK::Try, l) {}
};

struct OuterSrc {
    Value name;
    bool from_local;  // parent's local slot, else parent's outer index
    int index;
};

struct FuncProto {
    Value name;                      // string or null
    Value source;                    // string
    std::vector<LocalInfo*> params;  // this, declared params, then vargv
    int ndefaults = 0;
    bool varargs = false;
    bool generator = false;
    int nslots = 0;
    int line = 0;
    std::vector<OuterSrc> outers;
    StmtP body;  // dropped once compiled
    Bytecode bc;
    std::vector<std::unique_ptr<LocalInfo>> infos;
    std::vector<Value> defparam_names;
};

}  // namespace sqi
