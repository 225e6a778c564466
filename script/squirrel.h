// Embedding API of the project's own interpreter for the Squirrel 3.1 language.
//
// Build choices (fixed, not configurable):
//  - SQInteger is a 32-bit signed integer, SQFloat a 32-bit float.
//  - SQChar is char16_t: every script string is a sequence of 16-bit code
//    units, and every text crossing this API (names, messages, print output)
//    is zero-terminated UTF-16.  The mapper-script host works on 16-bit wide
//    text, so the engine speaks it natively instead of converting at the edge.
//  - Print and error functions receive a printf-style format in SQChar text.
//    Conversions used by the engine: %s (const SQChar*), %d (int), %.14g and
//    %g (double), %c (int) and %%.  scvsprintf() below formats them.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

typedef int32_t SQInteger;
typedef uint32_t SQUnsignedInteger;
typedef int32_t SQInt32;
typedef uint32_t SQHash;
typedef float SQFloat;
typedef char16_t SQChar;
typedef unsigned int SQBool;
typedef SQInteger SQRESULT;
typedef void* SQUserPointer;

#define _SC(a) u##a

#define SQTrue 1
#define SQFalse 0
#define SQ_OK 0
#define SQ_ERROR (-1)
#define SQ_FAILED(res) ((res) < 0)
#define SQ_SUCCEEDED(res) ((res) >= 0)

#define SQOBJECT_REF_COUNTED 0x08000000
#define SQOBJECT_NUMERIC 0x04000000
#define SQOBJECT_DELEGABLE 0x02000000
#define SQOBJECT_CANBEFALSE 0x01000000

enum SQObjectType : uint32_t {
    OT_NULL = 0x01000001,
    OT_INTEGER = 0x05000002,
    OT_FLOAT = 0x05000004,
    OT_BOOL = 0x01000008,
    OT_STRING = 0x08000010,
    OT_TABLE = 0x0A000020,
    OT_ARRAY = 0x08000040,
    OT_USERDATA = 0x0A000080,
    OT_CLOSURE = 0x08000100,
    OT_NATIVECLOSURE = 0x08000200,
    OT_GENERATOR = 0x08000400,
    OT_USERPOINTER = 0x00000800,
    OT_THREAD = 0x08001000,
    OT_FUNCPROTO = 0x08002000,
    OT_CLASS = 0x08004000,
    OT_INSTANCE = 0x0A008000,
    OT_WEAKREF = 0x08010000,
    OT_OUTER = 0x08020000,
};

struct SQVM;
typedef SQVM* HSQUIRRELVM;

typedef SQInteger (*SQFUNCTION)(HSQUIRRELVM);
typedef void (*SQPRINTFUNCTION)(HSQUIRRELVM, const SQChar*, ...);
typedef void (*SQCOMPILERERROR)(HSQUIRRELVM, const SQChar* /*desc*/, const SQChar* /*source*/, SQInteger /*line*/,
                                SQInteger /*column*/);
// Returns the next character of the source, 0 at the end.
typedef SQInteger (*SQLEXREADFUNC)(SQUserPointer);

struct SQStackInfos {
    const SQChar* funcname;
    const SQChar* source;
    SQInteger line;
};

// sq_setparamscheck: as many parameters as the type mask has entries.
#define SQ_MATCHTYPEMASKSTRING (-99999)

#define SQUIRREL_VERSION _SC("Squirrel 3.1 stable")
#define SQUIRREL_VERSION_NUMBER 310

// --- virtual machine
HSQUIRRELVM sq_open(SQInteger initialstacksize);
void sq_close(HSQUIRRELVM v);
void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p);
SQUserPointer sq_getforeignptr(HSQUIRRELVM v);
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc, SQPRINTFUNCTION errfunc);
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v);
SQPRINTFUNCTION sq_geterrorfunc(HSQUIRRELVM v);
void sq_seterrorhandler(HSQUIRRELVM v);
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f);
SQInteger sq_getvmstate(HSQUIRRELVM v);

// --- compiler
SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename, SQBool raiseerror);
SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename, SQBool raiseerror);
void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable);
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable);

// --- stack operations
void sq_push(HSQUIRRELVM v, SQInteger idx);
void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop);
void sq_poptop(HSQUIRRELVM v);
void sq_remove(HSQUIRRELVM v, SQInteger idx);
SQInteger sq_gettop(HSQUIRRELVM v);
void sq_settop(HSQUIRRELVM v, SQInteger newtop);
SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize);
SQInteger sq_cmp(HSQUIRRELVM v);

// --- object creation and handling
void sq_newtable(HSQUIRRELVM v);
void sq_newarray(HSQUIRRELVM v, SQInteger size);
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars);
SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask);
SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name);
void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len);
void sq_pushfloat(HSQUIRRELVM v, SQFloat f);
void sq_pushinteger(HSQUIRRELVM v, SQInteger n);
void sq_pushbool(HSQUIRRELVM v, SQBool b);
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p);
void sq_pushnull(HSQUIRRELVM v);
SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_typeof(HSQUIRRELVM v, SQInteger idx);
SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx);
void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b);
SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c);
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i);
SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f);
SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b);
SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p);
SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger* nparams, SQUnsignedInteger* nfreevars);
SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx);

// --- object manipulation
void sq_pushroottable(HSQUIRRELVM v);
void sq_pushregistrytable(HSQUIRRELVM v);
void sq_pushconsttable(HSQUIRRELVM v);
SQRESULT sq_setroottable(HSQUIRRELVM v);
SQRESULT sq_setconsttable(HSQUIRRELVM v);
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic);
SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval);
SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval);
SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx);

// --- calls
SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror);
SQRESULT sq_getlasterror(HSQUIRRELVM v);
void sq_reseterror(HSQUIRRELVM v);
SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err);
SQRESULT sq_throwobject(HSQUIRRELVM v);
const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx);
SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si);

// --- garbage collection
SQInteger sq_collectgarbage(HSQUIRRELVM v);

// --- limits of this engine (not part of the 3.1 API)
// Memory a VM may hold before scripts get "not enough memory" (default 64 MiB).
void sq_setmemorylimit(HSQUIRRELVM v, size_t bytes);
// Statements a VM may execute before scripts get "operation limit exceeded"
// (0 = unlimited, the default).
void sq_setoperationlimit(HSQUIRRELVM v, uint64_t operations);
// The host's stop request for this VM (nullptr = none, the default).  While
// *flag is true, every statement and loop iteration raises "interrupted", so
// a script that catches the error is stopped again at its next statement.
// The flag may be set from any thread; it must outlive the VM's use of it.
void sq_setinterruptflag(HSQUIRRELVM v, const std::atomic<bool>* flag);

// printf for SQChar text: writes at most size-1 units and a terminating zero,
// returns the length the full output would have.  Supports %s (const SQChar*),
// %c, %d, %i, %u, %x, %X, %o (int), %f, %e, %g (double), %p and %%, with flags,
// width and precision.
int scvsprintf(SQChar* buf, size_t size, const SQChar* fmt, va_list args);
int scsprintf(SQChar* buf, size_t size, const SQChar* fmt, ...);
