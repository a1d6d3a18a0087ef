// replace_file PATTERN TEMPLATE < input > output
// Reads all of standard input as one subject, runs ReplaceAll and writes the rewritten subject:
// the whole-process counterpart of `perl -0777 -pe 's/PATTERN/TEMPLATE/g'`.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/Stack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: replace_file PATTERN TEMPLATE < input > output\n");
    return 2;
  }
  // Read in one piece when the size is known, as perl does: growing a string step by step
  // would touch fresh memory several times over.
  std::string subject;
  struct stat info;
  if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode))
    subject.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[1 << 16];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) subject.append(chunk, n);

  TDuzeZavId re(nullptr);
  re.SetRegEx(argv[1]);
  re.SetReplacement(argv[2]);
  re.SetSubject(subject);
  try {
    re.ReplaceAll();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fwrite(re.Subject().data(), 1, re.Subject().size(), stdout);
  return 0;
}
