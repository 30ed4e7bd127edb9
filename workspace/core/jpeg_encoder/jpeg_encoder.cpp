#include "workspace/core/jpeg_encoder/jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace velk::workspace {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not
// return. Unwinding C++ exceptions through the C library is not safe, so the
// encoder jumps back instead; the function that sets the jump point holds
// only plain C values.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

// Fills `output`/`size` with a malloc'd stream; false on failure.
bool compressRows(const unsigned char* rgb, int width, int height, qsizetype stride, int quality,
                  JpegSampling sampling, unsigned char** output, unsigned long* size)
{
    jpeg_compress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    failure.manager.emit_message = jpegQuiet;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, output, size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.optimize_coding = TRUE;
    const int luma = sampling == JpegSampling::full ? 1 : 2;
    info.comp_info[0].h_samp_factor = luma;
    info.comp_info[0].v_samp_factor = luma;
    for (int component = 1; component < 3; ++component) {
        info.comp_info[component].h_samp_factor = 1;
        info.comp_info[component].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPLE*>(rgb + qsizetype(info.next_scanline) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

QByteArray encodeBaselineJpeg(const unsigned char* rgb, int width, int height, qsizetype stride, int quality,
                              JpegSampling sampling)
{
    if (!rgb || width <= 0 || height <= 0 || stride < qsizetype(width) * 3)
        return {};
    unsigned char* output = nullptr;
    unsigned long size = 0;
    const bool done = compressRows(rgb, width, height, stride, qBound(1, quality, 100), sampling, &output, &size);
    QByteArray bytes;
    if (done && output)
        bytes = QByteArray(reinterpret_cast<const char*>(output), qsizetype(size));
    std::free(output);
    return bytes;
}

} // namespace velk::workspace
