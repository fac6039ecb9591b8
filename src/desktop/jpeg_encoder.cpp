#include "desktop/jpeg_encoder.h"

#include <turbojpeg.h>

#include <memory>
#include <stdexcept>

namespace quillon {
namespace {

struct HandleDestroyer {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct BufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

constexpr int quality = 80;

}  // namespace

std::string encodeJpeg(const uint8_t* bgrx, int width, int height, int stride) {
  // libjpeg writes a JFIF 1.01 APP0 with density 1:1 and no thumbnail for YCbCr output,
  // and nothing else unless asked; flags 0 keep the default baseline, non-progressive form.
  std::unique_ptr<void, HandleDestroyer> handle(tjInitCompress());
  if (!handle) throw std::runtime_error(std::string("JPEG encoder: ") + tjGetErrorStr2(nullptr));
  unsigned char* raw = nullptr;
  unsigned long size = 0;
  const int result = tjCompress2(handle.get(), bgrx, width, stride, height, TJPF_BGRX, &raw, &size,
                                 TJSAMP_444, quality, 0);
  std::unique_ptr<unsigned char, BufferFree> buffer(raw);
  if (result != 0)
    throw std::runtime_error(std::string("JPEG encoder: ") + tjGetErrorStr2(handle.get()));
  return std::string(reinterpret_cast<const char*>(buffer.get()), size);
}

}  // namespace quillon
