// Driving programs under X11 the way a person would: an X server, finding windows by caption,
// reading what they show, typing, clicking, closing, and dismissing message boxes.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace test_support {

// ---- X server -------------------------------------------------------------------------------

struct XServer {
    std::string display;  // e.g. ":3"
    Xvfb xvfb;            // not running when an existing DISPLAY is used
};

// Uses $DISPLAY when it is set; otherwise starts Xvfb on a free display (1024x768x24, no TCP,
// -noreset, its output in log_dir/xvfb.stdout.txt and xvfb.stderr.txt) and waits until it accepts
// connections. Throws when Xvfb cannot be started.
XServer StartXServer(const std::filesystem::path& log_dir);
void StopXServer(XServer& server);

// Makes sure DISPLAY names a running X server, for this process and its children: when it is not
// set, starts Xvfb on a free display and sets DISPLAY; the server is stopped when the process
// ends. Throws when Xvfb cannot be started.
void EnsureXServer();

// Starts a window manager (openbox) on the display, its output in log_dir/openbox.*.txt, and waits
// up to 10 s until it announces itself (_NET_SUPPORTING_WM_CHECK on the root). Throws when it does
// not. It frames, places and focuses top-level windows from then on, as on a desktop.
Child StartWindowManager(const std::string& display, const std::filesystem::path& log_dir);

// Opens a connection (throws on failure). X errors, such as a window that vanished between two
// requests, are ignored rather than fatal: the calls then report nothing found.
Display* OpenDisplay(const std::string& name);
void CloseDisplay(Display* display);

// ---- windows ------------------------------------------------------------------------------------

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

bool operator==(const Rect& a, const Rect& b);
std::string ToString(const Rect& rect);  // "800x600+0+0"
std::ostream& operator<<(std::ostream& out, const Rect& rect);

using NameMatch = std::function<bool(const std::string& name)>;

// _NET_WM_NAME when present, else WM_NAME; "" when the window has neither or is gone.
std::string WindowName(Display* display, Window window);

// Every viewable window in the whole tree whose name matches, in stacking order.
std::vector<Window> FindWindows(Display* display, const NameMatch& match);

// Polls until a viewable window with the exact name (or a matching name) appears.
std::optional<Window> WaitForWindow(Display* display, const std::string& name, Millis timeout);
std::optional<Window> WaitForWindow(Display* display, const NameMatch& match, Millis timeout);

// Which windows a search takes: only the viewable ones, or also those not shown (yet) or hidden.
enum class MapState { viewable, any };

// Polls until a window with the exact name appears, viewable or, with MapState::any, not.
std::optional<Window> WaitForWindow(Display* display, const std::string& name, Millis timeout, MapState state);

bool WindowExists(Display* display, Window window);  // exists and is viewable
bool WaitForWindowGone(Display* display, Window window, Millis timeout);

// The window's outer rectangle relative to the root: that of its top-level frame (the window
// itself when there is no window manager), border included.
Rect OuterGeometry(Display* display, Window window);

// The window's own rectangle relative to the root, without border or frame.
Rect InnerGeometry(Display* display, Window window);

struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};
bool operator==(const FrameExtents& a, const FrameExtents& b);

// The frame a window manager put around a top-level window (_NET_FRAME_EXTENTS); nullopt when none.
std::optional<FrameExtents> FrameExtentsOf(Display* display, Window window);

// Destroys a window of another client, as `xdotool windowclose` does.
void DestroyOthersWindow(Display* display, Window window);

// ---- pixels -------------------------------------------------------------------------------------

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // row by row, top row first

    Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

using PixelClass = std::function<bool(Rgb)>;

// What the screen shows in the rectangle (clipped to the screen), as a person would see it.
Image GrabScreen(Display* display, Rect rect);
// What the screen shows over the window's outer rectangle.
Image GrabWindow(Display* display, Window window);

// Pixel classes: a neutral grey of value v (each channel within `tolerance`), and near-black.
PixelClass Grey(int value, int tolerance = 1);
PixelClass GreyRange(int low, int high);  // neutral (channels within 2 of each other), in range
PixelClass AnyOf(std::vector<PixelClass> classes);
PixelClass NoneOf(std::vector<PixelClass> classes);

std::size_t CountPixels(const Image& image, const PixelClass& which);
std::size_t CountPixels(const Image& image, const PixelClass& which, Rect region);
std::size_t CountDifferences(const Image& a, const Image& b);  // pixels that differ at all
Image Crop(const Image& image, Rect region);  // clipped to the image

// The colour most pixels of the region have, leaving out those of class `skip`; nullopt when no
// pixel is left.
std::optional<Rgb> MostCommonColour(const Image& image, Rect region, const PixelClass& skip = nullptr);
std::string ToString(std::optional<Rgb> colour);  // "rgb(178,178,178)", or "nothing"

// The smallest rectangle holding every row and column in which at least `fraction` of the
// pixels are of the class: the client area when the class is its clear colour.
std::optional<Rect> DominantRect(const Image& image, const PixelClass& which, double fraction = 0.5);

// Writes a binary PPM (for failure reports).
void SavePpm(const Image& image, const std::filesystem::path& path);

// ---- input --------------------------------------------------------------------------------------

void PressKey(Display* display, unsigned long keysym);
void ReleaseKey(Display* display, unsigned long keysym);
void TapKey(Display* display, unsigned long keysym, Millis hold = 30ms);
void HoldKey(Display* display, unsigned long keysym, Millis duration);  // the server autorepeats it
void TapChord(Display* display, unsigned long modifier, unsigned long keysym);

void MovePointer(Display* display, int x, int y);  // root coordinates
void Click(Display* display, unsigned int button = 1);
void ClickAt(Display* display, int x, int y, unsigned int button = 1);

// With no window manager keyboard focus follows the pointer: puts the focus back to PointerRoot,
// then moves the pointer off the window and onto its centre, so the window sees it arrive and
// takes the keys.
void PointInto(Display* display, Window window);

// ClientMessage WM_PROTOCOLS / WM_DELETE_WINDOW, as a window manager's close button sends.
void SendCloseRequest(Display* display, Window window);

// What a window manager does on a click: WM_TAKE_FOCUS (with a server time stamp) when the window
// takes part in that protocol, as Wine's windows do, else XSetInputFocus.
void TakeFocus(Display* display, Window window);

// ---- message boxes ------------------------------------------------------------------------------

// The centre of a box's button, in root coordinates: what stands out from the box's colour in its
// lower part; a fixed offset from the bottom centre when nothing does.
std::pair<int, int> BoxButtonPoint(Display* display, Window box);

// Clicks the box's button (pointer moved onto the box first); if it stays, gives it the focus and
// presses Return, then clicks once more. True once the box window is gone.
bool DismissBox(Display* display, Window box, Millis timeout = 5s);

// ---- captions -----------------------------------------------------------------------------------

struct CaptionChange {
    std::chrono::steady_clock::time_point when;
    std::string caption;
};

// Every write of the window's name during `duration` (a rewrite with the same text counts too),
// read from PropertyNotify events for WM_NAME, or _NET_WM_NAME when WM_NAME is never written.
std::vector<CaptionChange> WatchCaption(Display* display, Window window, Millis duration);

}  // namespace test_support
