#include "tools/png_image.h"

#include <png.h>

#include <cstdio>

#include "tools/errors.h"

void WritePng(const RgbImage &image, const std::string &path)
{
    png_image info = {};
    info.version = PNG_IMAGE_VERSION;
    info.width = static_cast<png_uint_32>(image.Width());
    info.height = static_cast<png_uint_32>(image.Height());
    info.format = PNG_FORMAT_RGB;
    const std::string temporary = path + ".tmp";
    static_assert(sizeof(Rgb) == 3, "pixels are packed RGB");
    if (!png_image_write_to_file(&info, temporary.c_str(), 0, image.Data(), 0, nullptr)) {
        std::remove(temporary.c_str());
        throw FileError("cannot write '" + path + "': " + info.message);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw FileError("cannot write '" + path + "'");
    }
}
