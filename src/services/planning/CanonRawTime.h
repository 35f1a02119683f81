#pragma once

#include <QString>
#include <optional>

namespace Exiv2 {
class BasicIo;
}

// Canon's first raw format (CIFF, ".CRW") keeps the capture time as a count of seconds read off
// the camera's clock, not as Exif text. The metadata library turns that count into text in the
// computer's time zone, which moves the photo by the zone's offset; this reads the count itself.
namespace CanonRawTime {

// The camera clock's reading in the Exif text form ("2003:11:10 17:39:26"); absent when the
// file is no CIFF file or holds no readable capture time.
std::optional<QString> captureText(Exiv2::BasicIo& io);

} // namespace CanonRawTime
