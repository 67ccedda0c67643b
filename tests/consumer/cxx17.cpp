// Compiled as C++17 by the consumer test: the library's headers must stop
// with their own message, first, naming the standard they need.
#include <pngcanvas/png/pixels.h>

int main() {
  return 0;
}
