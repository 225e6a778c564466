// The io library: file streams, dofile and loadfile.
#include <cstdio>
#include <cstring>

#include "script/sq_native.h"
#include "script/sqstdlib.h"

using namespace sqi;

namespace {

struct FileHandle {
    FILE* f;
    bool own;
};

void release_file(SQUserPointer p) {
    auto* h = static_cast<FileHandle*>(p);
    if (h->f && h->own) std::fclose(h->f);
    delete h;
}

const char kFileTag[] = "std_file";

FileHandle* tagged_file(HSQUIRRELVM v) {
    Value self = arg(v, 0);
    if (self.type != OT_INSTANCE || instance_of(self)->release_hook != release_file) raise_msg(*v, "invalid type tag");
    return static_cast<FileHandle*>(instance_of(self)->up);
}

FileHandle* self_file(HSQUIRRELVM v) {
    FileHandle* h = tagged_file(v);
    if (!h || !h->f) raise_msg(*v, "the stream is invalid");
    return h;
}

void attach(InstanceObj* in, FILE* f, bool own) {
    in->up = new FileHandle{f, own};
    in->release_hook = release_file;
}

std::string path_of(const Value& s) { return to8(str_of(s)->s); }

SQInteger file_constructor(HSQUIRRELVM v) {
    Value self = arg(v, 0);
    if (arg(v, 1).type != OT_STRING || arg(v, 2).type != OT_STRING || self.type != OT_INSTANCE)
        raise_msg(*v, "wrong parameter");
    FILE* f = std::fopen(path_of(arg(v, 1)).c_str(), path_of(arg(v, 2)).c_str());
    if (!f) raise_msg(*v, "cannot open file");
    InstanceObj* in = instance_of(self);
    if (in->release_hook) in->release_hook(in->up);
    attach(in, f, true);
    return 0;
}
// Closing twice does nothing; stdin, stdout and stderr are not ours to close.
SQInteger file_close(HSQUIRRELVM v) {
    FileHandle* h = tagged_file(v);
    if (h && h->f && h->own) {
        std::fclose(h->f);
        h->f = nullptr;
    }
    return 0;
}
SQInteger file_typeof(HSQUIRRELVM v) { return ret(v, name(*v, "file")); }
SQInteger stream_cloned(HSQUIRRELVM v) { raise_msg(*v, "this object cannot be cloned"); }

// The length of f, which keeps its position.
long file_length(FILE* f) {
    long pos = std::ftell(f);
    std::fseek(f, 0, SEEK_END);
    long len = std::ftell(f);
    std::fseek(f, pos, SEEK_SET);
    return len;
}

SQInteger stream_len(HSQUIRRELVM v) {
    return ret(v, Value::integer(static_cast<SQInteger>(file_length(self_file(v)->f))));
}
SQInteger stream_tell(HSQUIRRELVM v) {
    return ret(v, Value::integer(static_cast<SQInteger>(std::ftell(self_file(v)->f))));
}
SQInteger stream_eos(HSQUIRRELVM v) {
    FILE* f = self_file(v)->f;
    if (std::ftell(f) == file_length(f)) return ret(v, Value::integer(1));
    return 0;
}
SQInteger stream_flush(HSQUIRRELVM v) {
    if (std::fflush(self_file(v)->f) == 0) return ret(v, Value::integer(1));
    return 0;
}
SQInteger stream_seek(HSQUIRRELVM v) {
    FILE* f = self_file(v)->f;
    long off = arg(v, 1).as_int();
    int origin = SEEK_SET;
    if (nargs(v) > 2) {
        switch (arg(v, 2).as_int()) {
            case 'b': origin = SEEK_SET; break;
            case 'c': origin = SEEK_CUR; break;
            case 'e': origin = SEEK_END; break;
            default: raise_msg(*v, "invalid origin");
        }
    }
    return ret(v, Value::integer(std::fseek(f, off, origin)));
}

template <class T>
T read_raw(HSQUIRRELVM v, FILE* f) {
    T x;
    if (std::fread(&x, sizeof x, 1, f) != 1) raise_msg(*v, "io error");
    return x;
}
SQInteger stream_readn(HSQUIRRELVM v) {
    FILE* f = self_file(v)->f;
    switch (arg(v, 1).as_int()) {
        case 'l':
        case 'i': return ret(v, Value::integer(read_raw<int32_t>(v, f)));
        case 's': return ret(v, Value::integer(read_raw<int16_t>(v, f)));
        case 'w': return ret(v, Value::integer(read_raw<uint16_t>(v, f)));
        case 'c': return ret(v, Value::integer(read_raw<int8_t>(v, f)));
        case 'b': return ret(v, Value::integer(read_raw<uint8_t>(v, f)));
        case 'f': return ret(v, Value::flt(read_raw<float>(v, f)));
        case 'd': return ret(v, Value::flt(double_to_float(read_raw<double>(v, f))));
        default: raise_msg(*v, "invalid format");
    }
}
template <class T>
void write_raw(HSQUIRRELVM v, FILE* f, T x) {
    if (std::fwrite(&x, sizeof x, 1, f) != 1) raise_msg(*v, "io error");
}
SQInteger stream_writen(HSQUIRRELVM v) {
    FILE* f = self_file(v)->f;
    Value n = arg(v, 1);
    SQInteger i = n.as_int();
    switch (arg(v, 2).as_int()) {
        case 'l':
        case 'i': write_raw<int32_t>(v, f, i); break;
        case 's': write_raw<int16_t>(v, f, static_cast<int16_t>(i)); break;
        case 'w': write_raw<uint16_t>(v, f, static_cast<uint16_t>(i)); break;
        case 'c': write_raw<int8_t>(v, f, static_cast<int8_t>(i)); break;
        case 'b': write_raw<uint8_t>(v, f, static_cast<uint8_t>(i)); break;
        case 'f': write_raw<float>(v, f, n.as_float()); break;
        case 'd': write_raw<double>(v, f, static_cast<double>(n.as_float())); break;
        default: raise_msg(*v, "invalid format");
    }
    return 0;
}
SQInteger stream_blob(HSQUIRRELVM v) { raise_msg(*v, "the blob library is not supported"); }

// Reads a script file: UTF-8 or UTF-16 with a byte-order mark, otherwise one
// character per byte.
bool read_source(const std::string& path, String16& out, bool& bytecode) {
    bytecode = false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string data;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    std::fclose(f);
    const unsigned char* d = reinterpret_cast<const unsigned char*>(data.data());
    size_t len = data.size();
    if (len >= 2 && d[0] == 0xFA && d[1] == 0xFA) {
        bytecode = true;
        return true;
    }
    out.clear();
    if (len >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) {
        out = to16(data.c_str() + 3);
    } else if (len >= 2 && ((d[0] == 0xFF && d[1] == 0xFE) || (d[0] == 0xFE && d[1] == 0xFF))) {
        bool le = d[0] == 0xFF;
        for (size_t i = 2; i + 1 < len; i += 2)
            out.push_back(static_cast<char16_t>(le ? (d[i] | (d[i + 1] << 8)) : ((d[i] << 8) | d[i + 1])));
    } else {
        for (size_t i = 0; i < len; ++i) out.push_back(static_cast<char16_t>(d[i]));
    }
    return true;
}

SQInteger io_loadfile(HSQUIRRELVM v) {
    Value path = arg(v, 1);
    bool raise = nargs(v) > 2 && truthy(arg(v, 2));
    if (SQ_FAILED(sqstd_loadfile(v, str_of(path)->s.c_str(), raise))) return SQ_ERROR;
    return 1;
}
SQInteger io_dofile(HSQUIRRELVM v) {
    Value path = arg(v, 1);
    bool raise = nargs(v) > 2 && truthy(arg(v, 2));
    sq_push(v, 1);
    if (SQ_FAILED(sqstd_dofile(v, str_of(path)->s.c_str(), SQTrue, raise))) return SQ_ERROR;
    return 1;
}
SQInteger io_writeclosuretofile(HSQUIRRELVM v) { raise_msg(*v, "writeclosuretofile is not supported"); }

struct Reg {
    const char* n;
    SQFUNCTION f;
    SQInteger np;
    const char* mask;
};

Value make_class(SQVM& vm, const Value& base, const Reg* regs, size_t n) {
    Value cls = new_class(vm, base, Value());
    for (size_t i = 0; i < n; ++i) {
        Value tmp = new_table(vm);
        register_native(vm, tmp, regs[i].n, regs[i].f, regs[i].np, regs[i].mask);
        Value key = name(vm, regs[i].n);
        Value fn = *table_of(tmp)->find(key);
        class_newslot(vm, class_of(cls), key, fn, false);
    }
    return cls;
}

Value make_std_file(SQVM& vm, const Value& cls, FILE* f) {
    Value inst = new_instance(vm, cls);
    attach(instance_of(inst), f, false);
    return inst;
}

}  // namespace

SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* filename, SQBool printerror) {
    String16 src;
    bool bytecode;
    if (!read_source(to8(String16(filename)), src, bytecode)) {
        v->lasterror = new_string(*v, "cannot open the file");
        return SQ_ERROR;
    }
    if (bytecode) {
        v->lasterror = new_string(*v, "bytecode files are not supported");
        return SQ_ERROR;
    }
    return compile_push(*v, src, String16(filename), printerror != 0) ? SQ_OK : SQ_ERROR;
}

SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* filename, SQBool retval, SQBool printerror) {
    if (SQ_FAILED(sqstd_loadfile(v, filename, printerror))) return SQ_ERROR;
    sq_push(v, -2);
    if (SQ_SUCCEEDED(sq_call(v, 1, retval, SQTrue))) {
        sq_remove(v, retval ? -2 : -1);
        return SQ_OK;
    }
    sq_pop(v, 1);
    return SQ_ERROR;
}

SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar* filename) {
    (void)filename;
    v->lasterror = new_string(*v, "writeclosuretofile is not supported");
    return SQ_ERROR;
}

SQRESULT sqstd_createfile(HSQUIRRELVM v, FILE* f, SQBool own) {
    Value cls;
    Value key = name(*v, kFileTag);
    if (Value* p = table_of(v->registry)->find(key)) cls = *p;
    if (cls.type != OT_CLASS) {
        v->lasterror = new_string(*v, "io library not registered");
        return SQ_ERROR;
    }
    Value inst = new_instance(*v, cls);
    attach(instance_of(inst), f, own != 0);
    v->stack.push_back(inst);
    return SQ_OK;
}

SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, FILE** f) {
    const Value& x = stack_at(*v, idx);
    if (x.type != OT_INSTANCE || instance_of(x)->release_hook != release_file) return SQ_ERROR;
    *f = static_cast<FileHandle*>(instance_of(x)->up)->f;
    return SQ_OK;
}

SQRESULT sqstd_register_iolib(HSQUIRRELVM v) {
    Value t = stack_at(*v, -1);
    if (t.type != OT_TABLE) return SQ_ERROR;
    SQVM& vm = *v;
    static const Reg stream_methods[] = {{"readblob", stream_blob, 2, "xn"},   {"readn", stream_readn, 2, "xn"},
                                         {"writeblob", stream_blob, -2, "xx"}, {"writen", stream_writen, 3, "xnn"},
                                         {"seek", stream_seek, -2, "xnn"},     {"tell", stream_tell, 1, "x"},
                                         {"len", stream_len, 1, "x"},          {"eos", stream_eos, 1, "x"},
                                         {"flush", stream_flush, 1, "x"},      {"_cloned", stream_cloned, 0, nullptr}};
    static const Reg file_methods[] = {
        {"constructor", file_constructor, 3, nullptr}, {"_typeof", file_typeof, 1, "x"}, {"close", file_close, 1, "x"}};
    Value stream = make_class(vm, Value(), stream_methods, std::size(stream_methods));
    Value file = make_class(vm, stream, file_methods, std::size(file_methods));
    table_of(vm.registry)->set(name(vm, kFileTag), file);
    TableObj* tt = table_of(t);
    tt->set(name(vm, "stream"), stream);
    tt->set(name(vm, "file"), file);
    register_native(vm, t, "loadfile", io_loadfile, -2, ".sb");
    register_native(vm, t, "dofile", io_dofile, -2, ".sb");
    register_native(vm, t, "writeclosuretofile", io_writeclosuretofile, 3, ".sc");
    tt->set(name(vm, "stdin"), make_std_file(vm, file, stdin));
    tt->set(name(vm, "stdout"), make_std_file(vm, file, stdout));
    tt->set(name(vm, "stderr"), make_std_file(vm, file, stderr));
    return SQ_OK;
}
