// Compiled form of a function: register instructions the interpreter runs.
//
// A frame's registers are its stack slots from `this` up: parameters and
// locals first (the parser's slot numbers), temporaries above them.  An
// operand marked "rk" is a register when >= 0 and the constant ~n when < 0.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "script/sq_object.h"

namespace sqi {

struct LocalInfo;

enum Op : uint8_t {
    OP_NOP,
    OP_MOVE,         // a = rk b
    OP_LOADNULL,     // a = null
    OP_LOADROOT,     // a = the closure's root table
    OP_LOADBASE,     // a = the closure's base class
    OP_GETCELL,      // a = value of the local in register b (captured or not)
    OP_SETCELL,      // local in register a = rk b
    OP_NEWCELL,      // a = a new captured variable holding rk b
    OP_GETOUTER,     // a = free variable b
    OP_SETOUTER,     // free variable a = rk b
    OP_GETNAME,      // a = name K[b] looked up on this, then the root table
    OP_SETNAME,      // name K[a] = rk b
    OP_NEWSLOTNAME,  // this.K[a] <- rk b
    OP_GET,          // a = b[rk c]
    OP_SET,          // a[rk b] = rk c
    OP_NEWSLOT,      // a[rk b] <- rk c
    OP_DELETE,       // a = delete b[rk c]
    OP_ADD,          // a = rk b + rk c, and so on
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_EQ,
    OP_NE,
    OP_LT,
    OP_LE,
    OP_GT,
    OP_GE,
    OP_BINARY,       // a = rk b (token x) rk c: bitwise, <=>, in, instanceof
    OP_UNARY,        // a = (token x) rk b
    OP_JMP,          // to c
    OP_JMPF,         // to c when a is false
    OP_JMPT,         // to c when a is true
    OP_JCMP,         // to c when (rk a (comparison x & 0xFF) rk b) == (x >> 8)
    OP_CALL,         // a = call of register b with c arguments from b + 1 (this first)
    OP_TAILCALL,     // return the call of register b with c arguments
    OP_RETURN,       // return rk a; x = 1: return null
    OP_NEWTABLE,     // a = {}, b slots follow
    OP_TABLESLOT,    // literal slot a[rk b] = rk c
    OP_NEWARRAY,     // a = [], b items follow
    OP_APPEND,       // a.append(rk b)
    OP_CLOSURE,      // a = closure of child function x, defaults in c registers from b
    OP_NEWCLASS,     // a = class extending rk b, attributes rk c
    OP_CLASSMEMBER,  // member of class a: key b, value b + 1, attributes b + 2; x = 1 static
    OP_NEXT,         // next element of foreach x over register a (a cell: its value), or to c at the end
    OP_PUSHTRAP,     // try: errors go to c, the error into register a
    OP_POPTRAP,      // leave a try blocks
    OP_THROW,        // throw rk a
    OP_RAISE,        // runtime error with message K[a]
};

struct Instr {
    uint8_t op;
    uint8_t ops;  // statements starting here, for the operation limit
    uint16_t x;
    int32_t a, b, c;
};

// A local variable's live range, in the order the reference compiler writes
// them: each scope's locals as it closes, the newest first.
struct LocalRange {
    const LocalInfo* info;
    int start, end;  // instructions [start, end)
};

// Registers of a foreach loop's variables.
struct ForeachRegs {
    int key, val, iter;
    bool key_captured, val_captured;
};

struct FuncProto;

struct Bytecode {
    std::vector<Instr> code;
    std::vector<int> lines;  // per instruction
    std::vector<Value> consts;
    std::vector<LocalRange> locals;
    std::vector<ForeachRegs> loops;
    std::vector<std::shared_ptr<FuncProto>> children;
    int frame = 0;  // registers the frame needs
};

}  // namespace sqi
