// SPDX-License-Identifier: GPL-3.0-or-later
// A slow disk for the journal's benchmark, preloaded (LD_PRELOAD): every
// fdatasync takes a second before it syncs.
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int fdatasync(int fd)
{
    ::usleep(1'000'000);
    return int(::syscall(SYS_fdatasync, fd));
}
