// Helpers for the library's own natives: direct access to the frame.
#pragma once

#include "script/sq_vm.h"
#include "script/squirrel.h"

namespace sqi {

inline int frame_base_of(HSQUIRRELVM v) { return v->calls.empty() ? 0 : v->calls.back().base; }
// Argument i of the running native (0 = this).  A copy: the stack may grow.
inline Value arg(HSQUIRRELVM v, int i) {
    size_t k = static_cast<size_t>(frame_base_of(v) + i);
    return k < v->stack.size() ? v->stack[k] : Value();
}
inline int nargs(HSQUIRRELVM v) { return static_cast<int>(v->stack.size()) - frame_base_of(v); }
inline SQInteger ret(HSQUIRRELVM v, Value x) {
    v->stack.push_back(std::move(x));
    return 1;
}

}  // namespace sqi
