// Surface saving (JPEG through libjpeg, PNG through libpng, BMP) and window capture.
#include "gfx/gfx_internal.h"

#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace gfx {

// Encodes 32-bit BGRA pixel rows as JPEG, PNG or 24-bit BMP files, decodes a JPEG into packed RGB,
// and turns the front texture into a bottom-up 24-bit image in memory. SaveSurfaceToFile and
// CaptureFront both first pull the surface into a tight BGRA block through ReadSurfaceBgra, which
// locks system-memory surfaces directly and fetches others through a temporary one.
// SaveSurfaceToFile then picks a writer and passes it a start pointer and a pitch, so a
// sub-rectangle needs no further copy.
bool WriteJpeg(const char* path, const uint8_t* bgra, uint32_t w, uint32_t h, uint32_t pitch, int quality) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(w) * 3);
  while (c.next_scanline < h) {
    const uint8_t* s = bgra + size_t(c.next_scanline) * pitch;
    for (uint32_t x = 0; x < w; ++x) {
      row[x * 3 + 0] = s[x * 4 + 2];
      row[x * 3 + 1] = s[x * 4 + 1];
      row[x * 3 + 2] = s[x * 4 + 0];
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

bool ReadJpeg(const char* path, std::vector<uint8_t>* rgb, uint32_t* w, uint32_t* h) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  // Must stand between the header read, which sets a default here, and the start of decompression.
  // RGB output makes greyscale files come out with three bytes per pixel too, as the buffer size
  // below assumes.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  *w = d.output_width;
  *h = d.output_height;
  rgb->resize(size_t(*w) * *h * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = rgb->data() + size_t(d.output_scanline) * *w * 3;
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return true;
}

bool WritePng(const char* path, const uint8_t* bgra, uint32_t w, uint32_t h, uint32_t pitch) {
  png_image img;
  std::memset(&img, 0, sizeof(img));
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_BGRA;
  // libpng counts the row stride in components; with 8-bit channels a component is a byte, so the
  // byte pitch fits as it is.
  return png_image_write_to_file(&img, path, 0, bgra, png_int_32(pitch), nullptr) != 0;
}

bool WriteBmp(const char* path, const uint8_t* bgra, uint32_t w, uint32_t h, uint32_t pitch) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  // Rows are padded to four bytes: a width of 5 needs 15 bytes and gets 16. With a height of 2 the
  // file size is then 54 + 32 = 86.
  uint32_t stride = (w * 3 + 3) & ~3u;
  uint32_t size = 54 + stride * h;
  uint8_t hdr[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) hdr[at + i] = uint8_t(v >> (8 * i)); };
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  hdr[26] = 1;
  hdr[28] = 24;
  put32(34, stride * h);
  std::fwrite(hdr, 1, 54, f);
  std::vector<uint8_t> row(stride, 0);
  for (uint32_t y = 0; y < h; ++y) {
    // A positive height in the header means bottom-up rows, so the last source row is written
    // first.
    const uint8_t* s = bgra + size_t(h - 1 - y) * pitch;
    for (uint32_t x = 0; x < w; ++x) std::memcpy(&row[x * 3], s + x * 4, 3);
    std::fwrite(row.data(), 1, stride, f);
  }
  return std::fclose(f) == 0;
}

namespace {
// Reads a surface into 32-bit BGRA rows.
bool ReadSurfaceBgra(Device* device, Surface* s, std::vector<uint8_t>* out) {
  Format f = s->format();
  if (f != Format::A8R8G8B8 && f != Format::X8R8G8B8) return false;
  uint32_t w = s->width(), h = s->height();
  out->resize(size_t(w) * h * 4);
  if (s->pool() == Pool::SystemMem) {
    LockedRect lr;
    if (s->LockRect(&lr, nullptr, LockReadOnly) != Result::Ok) return false;
    for (uint32_t y = 0; y < h; ++y) std::memcpy(out->data() + size_t(y) * w * 4, static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, w * 4);
    s->UnlockRect();
  } else {
    // A GPU surface is read into a temporary of the same size and format. The single memcpy relies
    // on that temporary having rows of exactly w * 4 bytes.
    Surface* tmp = nullptr;
    if (device->CreateOffscreenSurface(w, h, f, Pool::SystemMem, &tmp) != Result::Ok) return false;
    Result r = device->GetRenderTargetData(s, tmp);
    if (r == Result::Ok) {
      LockedRect lr;
      tmp->LockRect(&lr, nullptr, LockReadOnly);
      std::memcpy(out->data(), lr.bits, out->size());
      tmp->UnlockRect();
    }
    tmp->Release();
    if (r != Result::Ok) return false;
  }
  // The X byte carries no defined alpha; 255 keeps a PNG of such a surface opaque.
  if (f == Format::X8R8G8B8)
    for (size_t i = 3; i < out->size(); i += 4) (*out)[i] = 255;
  return true;
}
}  // namespace

Result SaveSurfaceToFile(const char* path, ImageFile format, Surface* surface, const Rect* rect) {
  if (!path || !surface || !surface->device()) return Result::InvalidCall;
  std::vector<uint8_t> px;
  if (!ReadSurfaceBgra(surface->device(), surface, &px)) return Result::Fail;
  uint32_t w = surface->width(), h = surface->height();
  const uint8_t* base = px.data();
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(w) || rect->bottom > int32_t(h) ||
        rect->left >= rect->right || rect->top >= rect->bottom)
      return Result::InvalidCall;
    // Only the start moves; the pitch stays that of the full surface. With w = 100 and a rectangle
    // of 10, 20, 30, 50 the offset is (20 * 100 + 10) * 4 = 8040 bytes, and 20 x 30 pixels are
    // written.
    base += (size_t(rect->top) * w + size_t(rect->left)) * 4;
  }
  uint32_t rw = rect ? uint32_t(rect->right - rect->left) : w, rh = rect ? uint32_t(rect->bottom - rect->top) : h;
  bool ok = false;
  switch (format) {
    case ImageFile::Jpeg: ok = WriteJpeg(path, base, rw, rh, w * 4, 90); break;
    case ImageFile::Png: ok = WritePng(path, base, rw, rh, w * 4); break;
    case ImageFile::Bmp: ok = WriteBmp(path, base, rw, rh, w * 4); break;
  }
  return ok ? Result::Ok : Result::Fail;
}

// Returns an empty vector, with the out values untouched, when there is no front texture or it
// cannot be read. Each of the three out pointers may be null.
std::vector<uint8_t> CaptureFront(Device* device, uint32_t* width, uint32_t* height, uint32_t* stride) {
  std::vector<uint8_t> dib;
  Texture* front = device ? device->FrontTexture() : nullptr;
  if (!front) return dib;
  std::vector<uint8_t> px;
  if (!ReadSurfaceBgra(device, front->level(0, 0), &px)) return dib;
  uint32_t w = front->width(), h = front->height();
  uint32_t s = (w * 3 + 3) & ~3u;
  dib.assign(size_t(s) * h, 0);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* src = px.data() + size_t(h - 1 - y) * w * 4;   // bottom-up
    uint8_t* dst = dib.data() + size_t(y) * s;
    for (uint32_t x = 0; x < w; ++x) std::memcpy(dst + x * 3, src + x * 4, 3);
  }
  if (width) *width = w;
  if (height) *height = h;
  if (stride) *stride = s;
  return dib;
}

}  // namespace gfx
