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

// The threads the software rasteriser gets on `cores` usable cores: half of them, two at least.
// It would start one per core and wake them all for each frame. With a rasteriser thread on every
// core, each of the many hand-overs of an import's files from thread to thread waits behind the
// frame, whatever its priority: the scheduler lets a running thread end its time slice before a
// woken one takes the core. Half the cores still draw a frame of the window in 17 ms, against 13.
int softwareDrawingThreads(int cores);

// The software rasteriser's threads for Corvane's own drawing, through LP_NUM_THREADS, which
// Mesa reads once, as the process's first OpenGL context is made (other drivers do not read it).
// The variable is set while the share lives, unless it is set already: a count the user gave
// stands, for Corvane and for what it opens. Let the share go once that first context is made:
// the programs Corvane opens (a file manager through xdg-open, a browser) inherit its
// environment, and must draw with all their cores.
class SoftwareDrawingShare {
public:
    explicit SoftwareDrawingShare(int cores);
    ~SoftwareDrawingShare();
    SoftwareDrawingShare(const SoftwareDrawingShare&) = delete;
    SoftwareDrawingShare& operator=(const SoftwareDrawingShare&) = delete;

private:
    bool set_ = false;
};

} // namespace ThreadPriority
