#include "platform/image/image.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace platform::image {

namespace {

bool size_acceptable(std::size_t width, std::size_t height) {
    return width > 0 && height > 0 && width <= (1u << 16) && height <= (1u << 16) &&
           width * height <= kMaxPixels;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(error->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

// The decoding proper. Everything that must survive a longjmp lives in `out` and `row`,
// which the caller owns; no object with a destructor is made in this frame after setjmp.
bool decode_jpeg_into(std::string_view bytes, Picture* out, std::vector<std::uint8_t>* row) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    error.manager.emit_message = jpeg_quiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_calc_output_dimensions(&info);
    if (!size_acceptable(info.output_width, info.output_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    const std::size_t width = info.output_width;
    const std::size_t height = info.output_height;
    const int channels = info.output_components;
    if ((cmyk && channels != 4) || (!cmyk && channels != 3)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    out->rgba.assign(width * height * 4, 0);
    row->assign(width * static_cast<std::size_t>(channels), 0);
    while (info.output_scanline < info.output_height) {
        const std::size_t y = info.output_scanline;
        JSAMPROW rows[1] = {row->data()};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        std::uint8_t* target = out->rgba.data() + y * width * 4;
        const std::uint8_t* source = row->data();
        for (std::size_t x = 0; x < width; ++x, target += 4) {
            if (cmyk) {
                // Adobe writes CMYK inverted: each value is already 255 - ink.
                const unsigned k = source[x * 4 + 3];
                target[0] = static_cast<std::uint8_t>(source[x * 4 + 0] * k / 255);
                target[1] = static_cast<std::uint8_t>(source[x * 4 + 1] * k / 255);
                target[2] = static_cast<std::uint8_t>(source[x * 4 + 2] * k / 255);
            } else {
                std::memcpy(target, source + x * 3, 3);
            }
            target[3] = 255;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    return true;
}

}  // namespace

Picture decode_png(std::string_view bytes) {
    Picture picture;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    if (!size_acceptable(image.width, image.height)) {
        png_image_free(&image);
        return {};
    }
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

Picture decode_jpeg(std::string_view bytes) {
    if (bytes.size() < 4) return {};
    Picture picture;
    std::vector<std::uint8_t> row;
    if (!decode_jpeg_into(bytes, &picture, &row)) return {};
    // A truncated stream ends early: libjpeg fills what is missing, which we keep.
    return picture;
}

Picture decode_picture(std::string_view bytes) {
    static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return decode_png(bytes);
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8 &&
        static_cast<unsigned char>(bytes[2]) == 0xFF)
        return decode_jpeg(bytes);
    return {};
}

}  // namespace platform::image
