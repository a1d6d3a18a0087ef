// The floor for the million-name benchmark: the least that a renamer that checks its files must
// do, read the paths and ask the file system about each one (statx, without following a
// symbolic link), nothing else. Reads paths, one a line (NUL-separated with -0), from standard
// input, relative to the current folder, and says how many could not be seen.
//
//   stat_floor [-0] < paths

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const char separator = argc > 1 && std::strcmp(argv[1], "-0") == 0 ? '\0' : '\n';
  std::string input;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0) {
      std::perror("stat_floor: standard input");
      return 2;
    }
    if (got == 0) break;
    input.append(buffer, static_cast<std::size_t>(got));
  }
  if (!input.empty() && input.back() != separator) input.push_back(separator);
  std::size_t missing = 0;
  for (std::size_t at = 0, end = 0; at < input.size(); at = end + 1) {
    end = input.find(separator, at);
    input[end] = '\0';
    struct statx file {};
    if (statx(AT_FDCWD, input.c_str() + at, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
              STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_SIZE | STATX_MTIME,
              &file) != 0) {
      ++missing;
    }
  }
  if (missing != 0) std::fprintf(stderr, "stat_floor: %zu paths could not be seen\n", missing);
  return missing == 0 ? 0 : 1;
}
