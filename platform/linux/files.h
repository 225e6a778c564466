// Plain POSIX file steps, with no Qt and nothing else of ours beneath them, so
// that the script engine and the tools use the same rules as the program's
// own files. Each gives -1 with the system's reason in errno on failure.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace platform::files {

// A temporary is named after its target followed by a dot and six letters;
// where the target's name leaves less room than that below the system's
// limit, the temporary takes only as much of it as fits.
constexpr long kTemporarySuffix = 7;

// Opens path only when it names a regular file, or, with O_CREAT in flags,
// nothing yet; a FIFO, a device node or a folder is refused before any open
// (EISDIR for a folder, EINVAL otherwise), and *not_regular, when given, tells
// that refusal from a failure. The open never waits (O_NONBLOCK, which a
// regular file ignores and the descriptor keeps), so a FIFO or device put in
// place after the check is refused by the fstat of the descriptor.
int open_regular(const std::string& path, int flags, mode_t mode = 0, bool* not_regular = nullptr);

// Replaces the file at path with count bytes of data, or creates it: the
// bytes go to a temporary beside the file, which takes the old file's owner,
// group, mode, access ACL and user attributes as far as the process and the
// file system allow, is synced and closed, and only then renamed over the
// old file. No one may open the temporary, even where it has a name while the
// data is written, who could not open the old file: until it is in the old
// file's group, its group and others get only what the old file gave both,
// and so they stay where the process may not give that group (in an ACL, the
// entries of the owning group and others; named users and groups keep
// theirs). Where it is not the old owner's, which only root can make it, the
// old owner is one of its group or others, and neither class gets more than
// the old owner had. User attributes are kept as far as they can be listed,
// read and set. Symbolic links are followed, as the kernel's fs.protected_symlinks
// rule would follow them: the file they lead to is replaced. Refused before
// anything is written: an existing target that is no regular file, that the
// process may not write, whose access ACL cannot be read, or whose rename a
// sticky folder would refuse, a name past the system's limit, a link that
// rule refuses (EACCES), and a folder that keeps every entry made in it
// (append-only or immutable, EPERM). Any failure before the rename removes
// the temporary and leaves the old file as it was. 0 on success.
int replace_file(const std::string& path, const void* data, std::size_t count);

// Whether replace_file could replace path now: the same refusals, the old
// file's ACL and user attributes read as the replace reads them, and a trial
// temporary made and named as the replace would, an ACL it took from the
// folder removed as the replace removes it, then the trial removed; a folder
// where it cannot be removed is refused, and the empty trial stays there
// under a temporary's name. The target is not touched. 0 when it could.
int check_replace(const std::string& path);

}  // namespace platform::files
