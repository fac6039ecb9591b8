// Encodes a screen grab written by the Windows tests (a "WIDTHxHEIGHT\n" line, then BGRX
// rows) with the program's JPEG encoder, so a GDI grab made under Wine goes through the same
// encoding a Windows build does. MinGW has no libturbojpeg package here; the encoder's code
// is the same on both systems.
//
//   grab_to_jpeg GRAB_FILE JPEG_FILE
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/jpeg_encoder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: grab_to_jpeg GRAB_FILE JPEG_FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  int width = 0;
  int height = 0;
  char separator = 0;
  std::string line;
  if (!std::getline(in, line) ||
      std::sscanf(line.c_str(), "%dx%d%c", &width, &height, &separator) != 2 || width <= 0 ||
      height <= 0) {
    std::cerr << "grab_to_jpeg: not a grab file: " << argv[1] << "\n";
    return 1;
  }
  const std::vector<char> pixels((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  if (pixels.size() != static_cast<size_t>(width) * height * 4) {
    std::cerr << "grab_to_jpeg: " << pixels.size() << " bytes for " << width << "x" << height
              << "\n";
    return 1;
  }
  try {
    const std::string jpeg = quillon::encodeJpeg(reinterpret_cast<const uint8_t*>(pixels.data()),
                                                 width, height, width * 4);
    std::ofstream(argv[2], std::ios::binary) << jpeg;
  } catch (const std::exception& e) {
    std::cerr << "grab_to_jpeg: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
