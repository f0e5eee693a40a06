#include "common/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <vector>

#include "common/write_error.h"

namespace tarvelo {
namespace {

// libpng reports errors by calling back and never returning; the callback keeps the text
// and jumps back into WritePng.
struct ErrorState {
  std::jmp_buf jump;
  char message[200] = "";
  int systemError = 0;  // errno when the failure was the stream's
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
  state->systemError = errno;
  std::snprintf(state->message, sizeof state->message, "%s", message ? message : "unknown");
  std::longjmp(state->jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

bool WritePng(std::FILE* out, const std::uint32_t* pixels, int width, int height, int pitch,
              std::string* error) {
  if (width <= 0 || height <= 0 || pitch < width) {
    *error = "bad picture shape for PNG";
    return false;
  }
  // Everything with a destructor is made before setjmp, so a jump back skips no clean-up.
  std::vector<png_byte> row(std::size_t(width) * 3);
  ErrorState state;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
  if (!png) {
    *error = "cannot start PNG writer";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    *error = "cannot start PNG writer";
    return false;
  }
  if (setjmp(state.jump)) {
    png_destroy_write_struct(&png, &info);
    // A stream that would not take the bytes (a full disk) is told as the system tells it.
    *error = state.systemError ? WriteErrorText(state.systemError)
                               : std::string("PNG write failed: ") + state.message;
    return false;
  }
  errno = 0;
  png_init_io(png, out);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  png_byte* const rowData = row.data();
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* src = pixels + std::ptrdiff_t(y) * pitch;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = src[x];
      rowData[x * 3 + 0] = png_byte(p >> 16);
      rowData[x * 3 + 1] = png_byte(p >> 8);
      rowData[x * 3 + 2] = png_byte(p);
    }
    png_write_row(png, rowData);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace tarvelo
