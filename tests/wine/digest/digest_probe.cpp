// Test-only: prints the SignatureText of the file named by its argument, as
// the removal program computes it with the real services.
#include <cstdio>

#include "digest/file_digest.h"
#include "platform/win32_services.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: digest_probe <file>\n");
    return 2;
  }
  platform::Text text = digest::DigestToText(digest::DigestFile(platform::RealServices(), argv[1]));
  std::printf("%s\n", text.c_str());
  return 0;
}
