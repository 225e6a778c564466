// Standard error handlers: the runtime error report with call stack and
// locals, and the compile error line, all through the VM's error function.
#include "script/sqstdlib.h"

namespace {

// A runaway recursion stops 150,000 frames deep. A call stack with at least
// two frames more than these lists only its innermost and outermost ones,
// and one line in place of those between.
constexpr SQInteger kInnermostFrames = 10;
constexpr SQInteger kOutermostFrames = 5;

}  // namespace

// Counts the frames first, because the omitted span depends on the total, then prints them
// innermost first. Levels start at 1 in both loops.
void sqstd_printcallstack(HSQUIRRELVM v) {
    SQPRINTFUNCTION pf = sq_geterrorfunc(v);
    if (!pf) return;
    SQStackInfos si;
    pf(v, _SC("\nCALLSTACK\n"));
    // From level 1: level 0 is the handler itself.
    SQInteger frames = 0;
    while (SQ_SUCCEEDED(sq_stackinfos(v, frames + 1, &si))) ++frames;
    // For example, 20 frames give 20 - 10 - 5 = 5 left out. Fewer than 15 frames make this
    // negative.
    const SQInteger left_out = frames - kInnermostFrames - kOutermostFrames;
    for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level) {
        // Omission needs at least two hidden frames. With 16 frames, left_out is 1, so that frame
        // is printed rather than replaced by a line.
        if (left_out > 1 && level == kInnermostFrames + 1) {
            pf(v, _SC("... %d frames left out ...\n"), static_cast<int>(left_out));
            // With 5 left out, level goes from 11 to 15, and the loop's increment resumes at 16.
            // Levels 16 to 20 are the five outermost frames.
            level += left_out - 1;
            continue;
        }
        const SQChar* fn = si.funcname ? si.funcname : _SC("unknown");
        const SQChar* src = si.source ? si.source : _SC("unknown");
        pf(v, _SC("*FUNCTION [%s()] %s line [%d]\n"), fn, src, static_cast<int>(si.line));
    }
    pf(v, _SC("\nLOCALS\n"));
    // Locals are listed for levels 0 through 9 only, whatever the call depth. Each level ends at
    // the first null name from sq_getlocal.
    for (SQUnsignedInteger level = 0; level < 10; ++level) {
        const SQChar* nm;
        for (SQUnsignedInteger seq = 0; (nm = sq_getlocal(v, level, seq)) != nullptr; ++seq) {
            // sq_getlocal pushed the local's value, so the top of the stack is the one being
            // printed. Types not listed here print nothing.
            switch (sq_gettype(v, -1)) {
                case OT_NULL: pf(v, _SC("[%s] NULL\n"), nm); break;
                case OT_INTEGER: {
                    SQInteger i = 0;
                    sq_getinteger(v, -1, &i);
                    pf(v, _SC("[%s] %d\n"), nm, static_cast<int>(i));
                    break;
                }
                case OT_FLOAT: {
                    SQFloat f = 0;
                    sq_getfloat(v, -1, &f);
                    pf(v, _SC("[%s] %.14g\n"), nm, static_cast<double>(f));
                    break;
                }
                case OT_USERPOINTER: pf(v, _SC("[%s] USERPOINTER\n"), nm); break;
                case OT_STRING: {
                    const SQChar* s = _SC("");
                    sq_getstring(v, -1, &s);
                    pf(v, _SC("[%s] \"%s\"\n"), nm, s);
                    break;
                }
                case OT_TABLE: pf(v, _SC("[%s] TABLE\n"), nm); break;
                case OT_ARRAY: pf(v, _SC("[%s] ARRAY\n"), nm); break;
                case OT_CLOSURE: pf(v, _SC("[%s] CLOSURE\n"), nm); break;
                case OT_NATIVECLOSURE: pf(v, _SC("[%s] NATIVECLOSURE\n"), nm); break;
                case OT_GENERATOR: pf(v, _SC("[%s] GENERATOR\n"), nm); break;
                case OT_USERDATA: pf(v, _SC("[%s] USERDATA\n"), nm); break;
                case OT_THREAD: pf(v, _SC("[%s] THREAD\n"), nm); break;
                case OT_CLASS: pf(v, _SC("[%s] CLASS\n"), nm); break;
                case OT_INSTANCE: pf(v, _SC("[%s] INSTANCE\n"), nm); break;
                case OT_WEAKREF: pf(v, _SC("[%s] WEAKREF\n"), nm); break;
                case OT_BOOL: {
                    SQBool b = SQFalse;
                    sq_getbool(v, -1, &b);
                    pf(v, _SC("[%s] %s\n"), nm, b ? _SC("true") : _SC("false"));
                    break;
                }
                default: break;
            }
            // Pops the value sq_getlocal pushed, so the stack is balanced before the next local is
            // read.
            sq_pop(v, 1);
        }
    }
}

namespace {

// Installed as the runtime error handler. Stack index 1 is `this` and index 2 is the error value.
SQInteger printerror(HSQUIRRELVM v) {
    SQPRINTFUNCTION pf = sq_geterrorfunc(v);
    if (!pf || sq_gettop(v) < 1) return 0;
    const SQChar* err = nullptr;
    // A non-string error, such as an instance or a number, fails this read and is reported as
    // unknown.
    if (SQ_SUCCEEDED(sq_getstring(v, 2, &err)))
        pf(v, _SC("\nAN ERROR HAS OCCURED [%s]\n"), err);
    else
        pf(v, _SC("\nAN ERROR HAS OCCURED [unknown]\n"));
    sqstd_printcallstack(v);
    return 0;
}

// Compile errors go through the same error function as runtime reports. Without one, they print
// nothing.
void compiler_error(HSQUIRRELVM v, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column) {
    SQPRINTFUNCTION pf = sq_geterrorfunc(v);
    if (pf)
        pf(v, _SC("%s line = (%d) column = (%d) : error %s\n"), source, static_cast<int>(line),
           static_cast<int>(column), desc);
}

}  // namespace

void sqstd_seterrorhandlers(HSQUIRRELVM v) {
    sq_setcompilererrorhandler(v, compiler_error);
    // sq_seterrorhandler takes its closure from the top of the stack, so the push must come right
    // before it.
    sq_newclosure(v, printerror, 0);
    sq_seterrorhandler(v);
}
