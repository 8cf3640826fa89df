/*
 * Encodes a generated two-colour checkerboard as a PNG or a JPEG wholly in memory and returns the
 * encoded bytes in a string. Both encoders take their pixels from one shared pattern function, as
 * tightly packed 8-bit RGB rows, and hand them to libpng or libjpeg from top to bottom. No state
 * outlives a call, so equal arguments draw equal pixels.
 */
#include "tests/fakes/weibo_sso/pictures.h"

#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fakes::weibo_sso {
namespace {

std::vector<unsigned char> rgb_rows(int width, int height, int seed) {
    std::vector<unsigned char> rgb(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division groups the pixels into 10 x 10 cells, and the parity of cell column
            // + cell row + seed picks the colour. With seed 1, pixel (0, 0) sums to 1 and is
            // light, while pixel (10, 0) sums to 2 and is dark.
            const bool dark = ((x / 10) + (y / 10) + seed) % 2 == 0;
            unsigned char* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            p[0] = dark ? static_cast<unsigned char>(seed * 40 % 256) : 250;
            p[1] = dark ? 20 : 250;
            p[2] = dark ? 60 : 250;
        }
    }
    return rgb;
}

void append_png(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

}  // namespace

std::string make_png(int width, int height, int seed) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a later error by jumping back to this setjmp, so one branch covers failed
    // creation and failed encoding alike. It aborts, so no caller has to handle a broken picture.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::abort();
    }
    png_set_write_fn(png, &out, append_png, nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> rgb = rgb_rows(width, height, seed);
    for (int y = 0; y < height; ++y)
        png_write_row(png, &rgb[std::size_t(y) * std::size_t(width) * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string make_jpeg(int width, int height, int seed) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and regrows this buffer itself; both values are final after
    // jpeg_finish_compress, and the caller has to free the memory.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> rgb = rgb_rows(width, height, seed);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &rgb[std::size_t(cinfo.next_scanline) * std::size_t(width) * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

}  // namespace fakes::weibo_sso
