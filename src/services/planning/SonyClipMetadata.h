#pragma once

#include "CaptureMetadata.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>

// Reads the clip XML (NonRealTimeMeta) that some video cameras write, either inside the clip as
// an "xml " box or in a sidecar named after it.
namespace SonyClipMetadata {

const QSet<QString>& supportedExtensions();
const QSet<QByteArray>& containerBoxTypes();

constexpr int maximumDepth = 5;
constexpr qint64 maximumXmlBytes = 4194304;

// The clip's metadata; absent when the extension is not a clip's, no XML is found, or it gives no field.
std::optional<CaptureMetadata> read(const QString& clipPath);

// The metadata in XML bytes; absent when they give no field.
std::optional<CaptureMetadata> parse(const QByteArray& xml);

// The content of the first "xml " box found in the clip's box tree.
std::optional<QByteArray> embeddedXML(const QString& clipPath);
// The first readable sidecar: <stem>M01.XML, <stem>M01.xml, <stem>.XML, <stem>.xml.
std::optional<QByteArray> sidecarXML(const QString& clipPath);

} // namespace SonyClipMetadata
