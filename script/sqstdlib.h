// Standard libraries of the script engine: error handlers and the io library.
// The base library (print, array, type, ...) is part of every VM: sq_open
// registers it; sqstd_register_baselib is kept for hosts that call it anyway.
#pragma once

#include <cstdio>

#include "script/squirrel.h"

// Installs the runtime error handler (error report with call stack and
// locals) and the compiler error handler, both printing through the VM's
// error function.
void sqstd_seterrorhandlers(HSQUIRRELVM v);
// Prints "CALLSTACK" and "LOCALS" of the current calls through the error function.
void sqstd_printcallstack(HSQUIRRELVM v);

// Registers dofile, loadfile, writeclosuretofile, the stream and file classes
// and stdin/stdout/stderr into the table on top of the stack.
SQRESULT sqstd_register_iolib(HSQUIRRELVM v);
// Registers the base library into the table on top of the stack (sq_open
// already did it for the root table).
SQRESULT sqstd_register_baselib(HSQUIRRELVM v);

// Compiles a file (plain bytes, UTF-8 with BOM, or UTF-16 with BOM) and pushes
// the closure.
SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* filename, SQBool printerror);
// Loads a file and calls it with the value on top of the stack as `this`
// (which stays there); pushes the result when retval is true.
SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* filename, SQBool retval, SQBool printerror);
// Closures cannot be serialised by this engine: always fails with an error.
SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar* filename);

// Pushes a file object wrapping f; own = close f when the object dies.
SQRESULT sqstd_createfile(HSQUIRRELVM v, FILE* f, SQBool own);
SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, FILE** f);
