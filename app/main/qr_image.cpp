/*
 * Bytes become a picture in three steps: libqrencode builds the module matrix, ModuleImage draws
 * it at one pixel per module, and the scaler enlarges that small picture to the requested size.
 */
#include "app/main/qr_image.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kQuietZone = 4;

struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

// One grey pixel per module, black on white, with the quiet zone around it.
QImage ModuleImage(const QRcode& code) {
    const int side = code.width + 2 * kQuietZone;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code.width; ++y) {
        // Qt may pad rows to a 4-byte boundary, so each row's address comes from scanLine.
        uchar* line = image.scanLine(y + kQuietZone);
        for (int x = 0; x < code.width; ++x) {
            // Bit 0 of each byte is the module's colour (1 = dark).
            if (code.data[y * code.width + x] & 1) line[x + kQuietZone] = 0;
        }
    }
    return image;
}

}  // namespace

QImage createNonInterpolatedUIImageFormCIImage(const QImage& image, int size) {
    if (image.isNull() || size <= 0) return QImage();
    // The smaller ratio makes both sides fit: 200 x 100 at size 150 gives min(0.75, 1.5) = 0.75,
    // so 150 x 75.
    const double scale =
        std::min(static_cast<double>(size) / image.width(), static_cast<double>(size) / image.height());
    const int w = static_cast<int>(image.width() * scale);
    const int h = static_cast<int>(image.height() * scale);
    if (w <= 0 || h <= 0) return QImage();
    return image.convertToFormat(QImage::Format_Grayscale8)
        .scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QImage QrImageForBytes(const QByteArray& bytes, int size) {
    if (bytes.isEmpty()) return QImage();
    // Version 0 lets the library pick the smallest symbol that fits; the pointer frees it on every
    // return.
    std::unique_ptr<QRcode, QrFree> code(
        QRcode_encodeData(static_cast<int>(bytes.size()),
                          reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M));
    if (!code || code->width <= 0) return QImage();
    return createNonInterpolatedUIImageFormCIImage(ModuleImage(*code), size);
}
