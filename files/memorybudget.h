// SPDX-License-Identifier: GPL-3.0-or-later
// The one answer to "is there memory for this?", asked before anything that
// can make the program grow by much: opening a file, pasting, an edit, an
// undo or a redo, encoding a text for a save. Under a control group a lack of
// memory gives no std::bad_alloc to catch: the kernel kills the process. So
// the question is asked beforehand, and its answer must hold at the edge.
//
// What it reads (Linux), the tightest room of all:
// - the system's available memory (MemAvailable in /proc/meminfo);
// - the limits of the address space (RLIMIT_AS) and of the data segment
//   (RLIMIT_DATA), against VmSize and VmData in /proc/self/status;
// - every memory control group the process is in, version 1 (limit_in_bytes
//   less usage_in_bytes) or 2 (memory.max less memory.current), and every
//   group above it, each found where /proc/self/mountinfo says its hierarchy
//   is mounted. The file cache a group may drop at once (inactive file
//   pages neither waiting to be written nor mapped) counts as room.
// Elsewhere: the physical pages available and RLIMIT_AS.
//
// Limits: the answer is the state of one moment; what another process takes
// after it is not foreseen. memory.high (version 2) slows a group down but
// kills nothing, and is not read; swap is not counted as room. A caller's
// estimate must count every copy its operation holds at its peak: the budget
// adds only the margin, what the allocator, Qt and the kernel take beside.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ulmeno {

// Bytes of memory the process can still take before a limit stops it.
qint64 availableMemory();

// What an operation takes beside what its own estimate counts: the
// allocator's rounding and its arenas, Qt's work on the way (a progress
// window, the lines laid out anew), the page tables and the kernel's own
// accounting of the pages touched. Measured by test_memory, whose probes run
// in a memory control group of their own and print the group's peak growth
// beside the step's estimate: opening a 64 MiB file took 0.7 to 1.1 MiB more
// than TextBuffer::memoryToOpen(), pasting 24 Mi characters from 0.4 MiB
// less to 0.1 MiB more than memoryToPaste() (2026-12-14, this machine,
// control groups version 1, six runs each).
// Eight times the worst of them: a font or a locale of another machine may
// take more on the way, and the refusal it costs is small beside a kill.
inline constexpr qint64 MemoryMargin = qint64(8) << 20;

// Whether an operation that takes `bytes` more fits, with the margin to spare.
bool memoryAllows(qint64 bytes);

namespace testing {
// Stands in for availableMemory(); nullopt restores the real one.
void setAvailableMemory(std::optional<qint64> bytes);
// The room the control groups named in procCgroup (as /proc/self/cgroup
// reads) leave, their version 1 hierarchy mounted at groups/memory and
// version 2 at groups (as /sys/fs/cgroup often holds them).
qint64 controlGroupRoom(const QByteArray &procCgroup, const QString &groups);
// Where /proc/self/mountinfo (as `mountinfo`) says the control groups'
// memory hierarchies are: version 1 then version 2, each empty when none.
struct ControlGroupMounts
{
    QString version1;
    QString version2;
    // The group at the mount's root, as /proc/self/cgroup names it ("/" but
    // where a mount shows a group below the top).
    QByteArray version1Root = "/";
    QByteArray version2Root = "/";
};
ControlGroupMounts controlGroupMounts(const QByteArray &mountinfo);
} // namespace testing

} // namespace ulmeno
