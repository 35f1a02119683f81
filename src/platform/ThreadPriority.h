#pragma once

// The window's drawing gives way to an import. A window drawn by Mesa's software rasteriser
// spends several cores on each frame for a moment, and the copying, hashing and history writes of
// an import, which go from thread to thread for every file, wait behind each frame; on a machine
// with two cores they get what the drawing leaves.
namespace ThreadPriority {

// Once the window's graphics are set up: lowers the software rasteriser's threads of this process
// (nice 10), which do the drawing's work. The render thread keeps its priority: a thread inherits
// its creator's, and the render thread starts threads of a pool that an import's work shares.
// Returns whether there were any (none: a graphics processor draws the window).
bool lowerSoftwareDrawing();

} // namespace ThreadPriority
