// The floor for the renamer's benchmark: plain rename(2) calls in a loop, nothing else. Reads
// pairs "old NUL new NUL" from standard input, renames each old name to its new name in the
// current folder, and says how many calls failed.
//
//   rename_floor < pairs

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

int main() {
  std::ios::sync_with_stdio(false);
  const std::string input((std::istreambuf_iterator<char>(std::cin)),
                          std::istreambuf_iterator<char>());
  std::size_t failed = 0;
  std::size_t at = 0;
  while (at < input.size()) {
    const std::size_t oldEnd = input.find('\0', at);
    if (oldEnd == std::string::npos) break;
    const std::size_t newEnd = input.find('\0', oldEnd + 1);
    if (newEnd == std::string::npos) break;
    if (std::rename(input.c_str() + at, input.c_str() + oldEnd + 1) != 0) ++failed;
    at = newEnd + 1;
  }
  if (failed != 0) std::fprintf(stderr, "rename_floor: %zu renames failed\n", failed);
  return failed == 0 ? 0 : 1;
}
