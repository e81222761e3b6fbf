// The QR code of a text as a sharp grey picture (every module a square of whole pixels).
#pragma once

#include <QByteArray>
#include <QImage>

// Encodes the bytes as a QR code (byte mode, error correction M) with a four-module quiet zone
// and scales it with nearest-neighbour sampling so that its longer side is `size` pixels.
// A null image when the bytes are empty or the encoder refuses them.
QImage QrImageForBytes(const QByteArray& bytes, int size = 150);

// Nearest-neighbour scaling of a picture of w x h pixels by min(size / w, size / h) into an
// 8-bit grey picture of (w * scale) x (h * scale) pixels (truncated).
QImage createNonInterpolatedUIImageFormCIImage(const QImage& image, int size);
