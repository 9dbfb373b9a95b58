// Prints the version of the suite; the run command shows it until the service provider exists.
#include <cstdio>

int main() {
  std::printf("Veldra client suite %s\n", VELDRA_VERSION);
  return 0;
}
