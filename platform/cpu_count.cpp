/*
 * Counts the CPUs that work can be spread over: the size of the affinity mask, lowered to the
 * cgroup quota and, for the free count, by the other runnable tasks. The parsers take the text of
 * the kernel's files as an argument, so they need no file system, and give nothing for a form they
 * do not know. A source that cannot be read or parsed sets no limit, and both final counts are at
 * least 1.
 */
#include "platform/cpu_count.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// The whole text must be digits: a sign, a trailing character or a value beyond 64 bits gives
// nothing.
std::optional<uint64_t> Number(std::string_view text) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || last != end || text.empty()) return std::nullopt;
  return value;
}

// Each line of text, without its end.
template <class Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // A last line without a newline is visited too, as substr stops at the end of the text. Visit
    // returns false to end the walk early.
    if (!visit(text.substr(0, end))) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

#if defined(__linux__)

std::optional<std::string> FileText(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

unsigned AffinityCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // 0 stands for an unknown count; the call fails, for one, when the kernel's mask is larger than
  // cpu_set_t.
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&allowed));
}

// The tightest cpu.max from the process's cgroup up to the root: a parent's
// quota binds its children too.
std::optional<unsigned> CgroupLimit() {
  const std::optional<std::string> cgroup = FileText("/proc/self/cgroup");
  const std::optional<std::string> mounts = FileText("/proc/self/mountinfo");
  if (!cgroup || !mounts) return std::nullopt;
  const std::optional<std::string> path = CgroupV2Path(*cgroup);
  const std::optional<std::string> mount = CgroupV2Mount(*mounts);
  if (!path || !mount) return std::nullopt;
  std::optional<unsigned> limit;
  std::string dir = *path;
  for (;;) {
    // A level without a readable cpu.max, or with "max" in it, leaves the limit as it is.
    if (const std::optional<std::string> text = FileText(*mount + dir + "/cpu.max")) {
      if (const std::optional<unsigned> here = CpuMaxLimit(*text)) {
        limit = limit ? std::min(*limit, *here) : *here;
      }
    }
    // Tested after the read so that the root is looked at too: "/a/b" is followed by "/a" and then
    // by the empty path.
    if (dir.empty() || dir == "/") break;
    const size_t slash = dir.find_last_of('/');
    dir.resize(slash == std::string::npos ? 0 : slash);
  }
  return limit;
}

#endif

}  // namespace

std::optional<unsigned> CpuMaxLimit(std::string_view text) {
  text = Trimmed(text);
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view quota_text = text.substr(0, space);
  const std::optional<uint64_t> period = Number(Trimmed(text.substr(space + 1)));
  if (quota_text == "max" || !period || *period == 0) return std::nullopt;
  const std::optional<uint64_t> quota = Number(quota_text);
  if (!quota || *quota == 0) return std::nullopt;
  // The remainder is tested, rather than period - 1 added first, so that a huge quota cannot
  // overflow. 50000 over 100000 gives 0 + 1 = 1.
  const uint64_t cpus = *quota / *period + (*quota % *period != 0 ? 1 : 0);
  return static_cast<unsigned>(std::min<uint64_t>(cpus, std::numeric_limits<unsigned>::max()));
}

std::optional<std::string> CgroupV2Path(std::string_view proc_self_cgroup) {
  std::optional<std::string> path;
  ForEachLine(proc_self_cgroup, [&path](std::string_view line) {
    if (line.substr(0, 3) != "0::") return true;
    path = std::string(Trimmed(line.substr(3)));
    return false;
  });
  return path;
}

// A mountinfo line: "ID PARENT MAJ:MIN ROOT MOUNT_POINT OPTIONS [TAGS...] - FSTYPE ...".
std::optional<std::string> CgroupV2Mount(std::string_view mountinfo) {
  std::optional<std::string> mount;
  ForEachLine(mountinfo, [&mount](std::string_view line) {
    const size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) return true;
    const std::string_view rest = line.substr(dash + 3);
    if (rest.substr(0, rest.find(' ')) != "cgroup2") return true;
    std::string_view field = line;
    // Skips ID, PARENT, MAJ:MIN and ROOT, which leaves the mount point at the front of field.
    for (int skip = 0; skip < 4; ++skip) {
      const size_t space = field.find(' ');
      if (space == std::string_view::npos) return true;
      field.remove_prefix(space + 1);
    }
    mount = std::string(field.substr(0, field.find(' ')));
    return false;
  });
  return mount;
}

std::optional<unsigned> LoadavgRunnable(std::string_view text) {
  // Skips the three load averages; "0.50 0.40 0.30 3/512 9999" then gives 3.
  for (int skip = 0; skip < 3; ++skip) {
    const size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    text.remove_prefix(space + 1);
  }
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::optional<uint64_t> runnable = Number(text.substr(0, slash));
  if (!runnable || *runnable > std::numeric_limits<unsigned>::max()) return std::nullopt;
  return static_cast<unsigned>(*runnable);
}

namespace {
// A counter and not a flag, so that scopes may nest. It is per thread, so a scope must end on the
// thread that began it.
thread_local int other_tasks_ignored = 0;
}  // namespace

ScopedOtherTasksIgnored::ScopedOtherTasksIgnored() {
  ++other_tasks_ignored;
}

ScopedOtherTasksIgnored::~ScopedOtherTasksIgnored() {
  --other_tasks_ignored;
}

unsigned FreeCpus(unsigned usable, unsigned runnable) {
  // The caller is one of the runnable tasks (or was, as it read the count).
  const unsigned others = runnable > 0 ? runnable - 1 : 0;
  // Compared first because the unsigned subtraction would wrap. With 8 usable, 3 runnable tasks
  // leave 6 and 9 leave 1.
  return others >= usable ? 1u : std::max(usable - others, 1u);
}

unsigned FreeCpuCount() {
  const unsigned usable = UsableCpuCount();
#if defined(__linux__)
  // With one usable CPU the answer is 1 whatever the load, so the read is spared.
  if (usable < 2 || other_tasks_ignored > 0) return usable;
  // The file is small and made at each read: a few microseconds.
  char text[128];
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return usable;
  const ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  if (got <= 0) return usable;
  const std::optional<unsigned> runnable =
      LoadavgRunnable(std::string_view(text, static_cast<size_t>(got)));
  return runnable ? FreeCpus(usable, *runnable) : usable;
#else
  return usable;
#endif
}

unsigned UsableCpuCount() {
#if defined(__linux__)
  static const std::optional<unsigned> quota = CgroupLimit();
  unsigned count = AffinityCount();
  if (count == 0) count = std::thread::hardware_concurrency();
  if (quota) count = std::min(count, *quota);
  // hardware_concurrency may return 0 when it cannot tell.
  return std::max(count, 1u);
#else
  return std::max(std::thread::hardware_concurrency(), 1u);
#endif
}

}  // namespace platform
