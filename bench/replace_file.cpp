// replace_file PATTERN TEMPLATE < input > output
// Reads all of standard input as one subject, runs ReplaceAll and writes the rewritten subject:
// the whole-process counterpart of `perl -0777 -pe 's/PATTERN/TEMPLATE/g'`.

#include <cstdio>
#include <string>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/Stack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: replace_file PATTERN TEMPLATE < input > output\n");
    return 2;
  }
  std::string subject;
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
