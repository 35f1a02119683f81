#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// When and with what a file was shot; each field absent when it could not be read.
struct CaptureMetadata {
    std::optional<QDateTime> captureDate;
    std::optional<QString> cameraMake;
    std::optional<QString> cameraModel;
    std::optional<QString> lensModel;

    static CaptureMetadata empty() { return {}; }

    // Fills absent fields from the other value; present fields are kept.
    void fill(const CaptureMetadata& other);
    bool isComplete() const { return captureDate && cameraMake && cameraModel && lensModel; }

    bool operator==(const CaptureMetadata&) const = default;
};
