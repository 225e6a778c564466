// The io library: file streams, dofile and loadfile.
#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/linux/files.h"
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

// Files are opened only when they are regular files or, with O_CREAT, not
// there yet: an open of a FIFO waits for its other end, and a read of a
// device may never end, while no stop request reaches a script inside a
// native. The program's own files follow the same rule, through the same
// call; not_regular tells a refusal from a failure.
int open_regular(const std::string& path, int flags, bool& not_regular) {
    return platform::files::open_regular(path, flags, 0666, &not_regular);
}

// The open flags of an fopen mode as the C library reads it: r, w or a, then
// '+' for reading and writing and 'x' for a file that must be new; other
// letters change nothing here. false for a mode fopen refuses.
bool mode_flags(const std::string& mode, int& flags) {
    int access = O_WRONLY, extra = 0;
    switch (mode.empty() ? '\0' : mode[0]) {
        case 'r': access = O_RDONLY; break;
        case 'w': extra = O_CREAT | O_TRUNC; break;
        case 'a': extra = O_CREAT | O_APPEND; break;
        default: return false;
    }
    for (size_t i = 1; i < mode.size() && i < 7 && mode[i] != ','; ++i) {
        if (mode[i] == '+') access = O_RDWR;
        if (mode[i] == 'x' && (extra & O_CREAT)) extra |= O_EXCL;
    }
    flags = access | extra;
    return true;
}

FILE* open_file(HSQUIRRELVM v, const std::string& path, const std::string& mode) {
    int flags = 0;
    if (!mode_flags(mode, flags)) raise_msg(*v, "cannot open file");
    bool not_regular = false;
    const int fd = open_regular(path, flags, not_regular);
    if (not_regular) raise_msg(*v, "cannot open file: not a regular file");
    if (fd < 0) raise_msg(*v, "cannot open file");
    FILE* f = ::fdopen(fd, mode.c_str());
    if (!f) {
        ::close(fd);
        raise_msg(*v, "cannot open file");
    }
    // fopen starts "a" at the end (tell() is the length), "a+" at the start.
    if ((flags & O_APPEND) && (flags & O_ACCMODE) == O_WRONLY) std::fseek(f, 0, SEEK_END);
    return f;
}

SQInteger file_constructor(HSQUIRRELVM v) {
    Value self = arg(v, 0);
    if (arg(v, 1).type != OT_STRING || arg(v, 2).type != OT_STRING || self.type != OT_INSTANCE)
        raise_msg(*v, "wrong parameter");
    FILE* f = open_file(v, path_of(arg(v, 1)), path_of(arg(v, 2)));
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

// Whether f has bytes read from its descriptor that it has not handed out.
bool has_buffered_input(FILE* f) {
#if defined(__GLIBC__)
    return f->_IO_read_ptr < f->_IO_read_end;
#else
#error "has_buffered_input needs the C library's stream layout"
#endif
}

// A read of a stream that is no regular file (stdin, a host's pipe) can
// wait for ever, and no stop request reaches a script inside a native.
bool read_may_wait(FILE* f) {
    if (!__freadable(f)) return false;  // the read fails at once
    const int fd = ::fileno(f);
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode);
}

// Waits until f has a byte or its descriptor is ready (data, the end, or an
// error the read then reports), in slices that check the VM's interrupt
// flag, so that a stop request ends the wait with "interrupted".
void wait_readable(SQVM& vm, FILE* f) {
    constexpr int kSliceMs = 100;
    const int fd = ::fileno(f);
    while (!has_buffered_input(f)) {
        if (vm.interrupt && vm.interrupt->load(std::memory_order_relaxed)) raise_msg(vm, "interrupted");
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, kSliceMs);
        if (r > 0 || (r < 0 && errno != EINTR)) return;
    }
}

// A stream that may wait is read a byte at a time, each once it is there, so
// no read waits beyond a slice; the bytes read before the end are consumed
// either way, as fread consumes them.
template <class T>
T read_raw(HSQUIRRELVM v, FILE* f) {
    T x;
    if (!read_may_wait(f)) {
        if (std::fread(&x, sizeof x, 1, f) != 1) raise_msg(*v, "io error");
        return x;
    }
    unsigned char bytes[sizeof x];
    for (unsigned char& b : bytes) {
        wait_readable(*v, f);
        const int c = std::getc(f);
        if (c == EOF) raise_msg(*v, "io error");
        b = static_cast<unsigned char>(c);
    }
    std::memcpy(&x, bytes, sizeof x);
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

enum class Source { read, cannot_open, not_regular, too_large, io_error, bytecode };

// The memory the VM has room for, in bytes, cycles collected first if that
// helps toward wanted.
size_t memory_room(SQVM& vm, size_t wanted) {
    if (vm.heap.bytes + wanted > vm.memlimit) vm.heap.collect_cycles();
    return vm.memlimit > vm.heap.bytes ? vm.memlimit - vm.heap.bytes : 0;
}

// Reads a script file: UTF-8 or UTF-16 with a byte-order mark, otherwise one
// character per byte. The text is held as 16-bit units, which must fit in
// the VM's room: a larger file is refused by its size, and reading stops at
// that bound anyway, as the size may be wrong (/proc) or the file growing.
Source read_source(SQVM& vm, const std::string& path, String16& out) {
    bool not_regular = false;
    const int fd = open_regular(path, O_RDONLY, not_regular);
    if (not_regular) return Source::not_regular;
    if (fd < 0) return Source::cannot_open;
    struct stat st {};
    const size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    const size_t most = memory_room(vm, size > SIZE_MAX / 2 ? SIZE_MAX : size * 2) / sizeof(char16_t);
    if (size > most) {
        ::close(fd);
        return Source::too_large;
    }
    std::string data;
    data.reserve(size);
    char buf[65536];
    Source result = Source::read;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = Source::io_error;
        if (n <= 0) break;
        if (data.size() + static_cast<size_t>(n) > most) {
            result = Source::too_large;
            break;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (result != Source::read) return result;
    const unsigned char* d = reinterpret_cast<const unsigned char*>(data.data());
    size_t len = data.size();
    if (len >= 2 && d[0] == 0xFA && d[1] == 0xFA) return Source::bytecode;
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
    return Source::read;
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
    const char* error = nullptr;
    switch (read_source(*v, to8(String16(filename)), src)) {
        case Source::read: break;
        case Source::cannot_open: error = "cannot open the file"; break;
        case Source::not_regular: error = "cannot open the file: not a regular file"; break;
        case Source::too_large: error = "not enough memory"; break;
        case Source::io_error: error = "io error"; break;
        case Source::bytecode: error = "bytecode files are not supported"; break;
    }
    if (error) {
        v->lasterror = new_string(*v, error);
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
