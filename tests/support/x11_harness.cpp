// The X11 helpers over Xlib and XTest.
#include "tests/support/x11_harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <stdexcept>
#include <tuple>

namespace test_support {
namespace {

// Drives and observes programs on an X display from outside, as a user would. Windows are found by
// name, their geometry selects a part of the screen to grab, pixel classes judge the resulting
// image, and faked keys and clicks go back to the server. DismissBox runs that whole path.
// Displays should come from OpenDisplay, which installs this handler for the whole process: Xlib's
// default one exits on an error, while here a request on a vanished window merely fails and the
// caller sees it in the return value.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

Atom AtomNamed(Display* display, const char* name) { return XInternAtom(display, name, False); }

// The raw bytes of an 8-bit property of any type; nullopt when absent.
std::optional<std::string> TextProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 16384 bytes are read and a longer text is cut
    // there.
    const int status = XGetWindowProperty(display, window, property, 0, 4096, False, AnyPropertyType, &type, &format,
                                          &count, &after, &data);
    std::optional<std::string> out;
    if (status == Success && type != None && format == 8 && data != nullptr) {
        out.emplace(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    return out;
}

bool Viewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    // IsViewable requires every ancestor to be mapped too, so a mapped window inside an unmapped
    // frame does not count. A destroyed window fails the first test.
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Adds matching descendants of a window, parents before their children. XQueryTree lists siblings
// from bottom to top, so among siblings a later match is stacked higher, which PollForWindow
// relies on.
void Collect(Display* display, Window window, const NameMatch& match, MapState state, std::vector<Window>& out) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return;
    for (unsigned int i = 0; i < count; ++i) {
        const std::string name = WindowName(display, children[i]);
        if (!name.empty() && match(name) && (state == MapState::any || Viewable(display, children[i]))) {
            out.push_back(children[i]);
        }
        // Descends whether or not the window matched, because a window manager puts the program's
        // window inside a frame of its own.
        Collect(display, children[i], match, state, out);
    }
    if (children != nullptr) XFree(children);
}

Window TopLevelAncestor(Display* display, Window window) {
    for (;;) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return window;
        if (children != nullptr) XFree(children);
        // A parent equal to the root marks a top-level window; a parent of 0 means the root itself
        // was passed in.
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}

// Scales one colour channel to 0..255 whatever its width. With mask 0xF800 the shift is 11 and max
// is 31, so a raw value of 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
int Channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

void Sync(Display* display) { XSync(display, False); }

// Waits up to `timeout` for an event of `type` on `window`.
std::optional<XEvent> WaitEvent(Display* display, Window window, int type, Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    XEvent event;
    for (;;) {
        // Takes just the matching event and leaves others queued. As this comes before the clock
        // check, a zero timeout still finds an event that has already arrived.
        if (XCheckTypedWindowEvent(display, window, type, &event)) return event;
        const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        // Sleeps until the connection has data, but for 50 ms at most, so the queue and the
        // deadline are looked at again regularly.
        poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
        XEventsQueued(display, QueuedAfterReading);
    }
}

}  // namespace

// ---- X server -------------------------------------------------------------------------------

XServer StartXServer(const std::filesystem::path& log_dir) {
    XServer server;
    const char* existing = std::getenv("DISPLAY");
    // A display that is already set is used as it is, and no server is started. The returned xvfb
    // member then keeps its default state.
    if (existing != nullptr && *existing != '\0') {
        server.display = existing;
        return server;
    }
    server.xvfb = Xvfb({.no_reset = true, .log_dir = log_dir});
    server.display = server.xvfb.DisplayName();
    return server;
}

void StopXServer(XServer& server) { server.xvfb.Stop(); }

void EnsureXServer() {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return;
    // Static, so the server object lives until the process exits. Setting DISPLAY below makes
    // later calls return early and lets children started with the inherited environment find the
    // server.
    static Xvfb server;
    server = Xvfb(XvfbOptions{});
    setenv("DISPLAY", server.DisplayName().c_str(), 1);
}

Child StartWindowManager(const std::string& display, const std::filesystem::path& log_dir) {
    std::filesystem::create_directories(log_dir);
    Child manager = Launch(LaunchRequest{.argv = {"openbox", "--sm-disable"},
                                         .working_dir = log_dir,
                                         .env = {{"DISPLAY", display}},
                                         .log_dir = log_dir,
                                         .log_name = "openbox"});
    Display* connection = OpenDisplay(display);
    // A window manager following EWMH sets this property on the root window once it runs, so its
    // presence shows that openbox manages windows, not just that its process exists.
    const Atom check = AtomNamed(connection, "_NET_SUPPORTING_WM_CHECK");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool announced = false;
    // Also ends when openbox exits, so a failed start is reported without waiting out the 10
    // seconds.
    while (!announced && IsRunning(manager) && std::chrono::steady_clock::now() < deadline) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        announced = XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False, XA_WINDOW, &type,
                                       &format, &count, &remaining, &data) == Success &&
                    count == 1;
        if (data != nullptr) XFree(data);
        if (!announced) SleepFor(20ms);
    }
    CloseDisplay(connection);
    if (!announced) {
        std::ifstream log(manager.stderr_path);
        // Leaving by exception destroys manager, which stops an openbox that is still running.
        throw std::runtime_error("openbox did not start: " +
                                 std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()));
    }
    return manager;
}

Display* OpenDisplay(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) throw std::runtime_error("cannot open X display " + name);
    XSetErrorHandler(IgnoreXError);
    return display;
}

void CloseDisplay(Display* display) {
    if (display != nullptr) XCloseDisplay(display);
}

// ---- windows ------------------------------------------------------------------------------------

bool operator==(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::ostream& operator<<(std::ostream& out, const Rect& rect) { return out << ToString(rect); }

std::string ToString(const Rect& rect) {
    return std::to_string(rect.width) + "x" + std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
           std::to_string(rect.y);
}

std::string WindowName(Display* display, Window window) {
    // The EWMH name comes first, and the older WM_NAME is read only when that is absent. The bytes
    // are returned as stored, without conversion between encodings.
    if (auto name = TextProperty(display, window, AtomNamed(display, "_NET_WM_NAME"))) return *name;
    if (auto name = TextProperty(display, window, XA_WM_NAME)) return *name;
    return {};
}

namespace {

std::vector<Window> FindWindowsIn(Display* display, const NameMatch& match, MapState state) {
    std::vector<Window> out;
    // Other clients' requests are held up until the server is released, so match must not wait for
    // another client of this display.
    XGrabServer(display);  // a steady tree while walking it
    Collect(display, DefaultRootWindow(display), match, state, out);
    XUngrabServer(display);
    // Pushes the release out to the server; left in Xlib's buffer, it would keep every other
    // client blocked.
    Sync(display);
    return out;
}

std::optional<Window> PollForWindow(Display* display, const NameMatch& match, Millis timeout, MapState state) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::vector<Window> found = FindWindowsIn(display, match, state);
        // The last match of the walk, which among siblings of the same name is the one on top.
        if (!found.empty()) return found.back();
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        SleepFor(20ms);
    }
}

}  // namespace

std::vector<Window> FindWindows(Display* display, const NameMatch& match) {
    return FindWindowsIn(display, match, MapState::viewable);
}

std::optional<Window> WaitForWindow(Display* display, const std::string& name, Millis timeout) {
    return WaitForWindow(display, name, timeout, MapState::viewable);
}

std::optional<Window> WaitForWindow(Display* display, const NameMatch& match, Millis timeout) {
    return PollForWindow(display, match, timeout, MapState::viewable);
}

std::optional<Window> WaitForWindow(Display* display, const std::string& name, Millis timeout, MapState state) {
    // The whole name must be equal; callers wanting a looser test pass a NameMatch.
    return PollForWindow(
        display, [&](const std::string& candidate) { return candidate == name; }, timeout, state);
}

// Existing means viewable here: a window that is only hidden counts as gone, for WaitForWindowGone
// as well.
bool WindowExists(Display* display, Window window) {
    const bool result = Viewable(display, window);
    Sync(display);
    return result;
}

bool WaitForWindowGone(Display* display, Window window, Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (WindowExists(display, window)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        SleepFor(20ms);
    }
    return true;
}

Rect OuterGeometry(Display* display, Window window) {
    // The frame is a child of the root, so its position is already in screen coordinates. For a
    // window without a frame, this is the window itself.
    const Window frame = TopLevelAncestor(display, window);
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (XGetGeometry(display, frame, &root, &x, &y, &width, &height, &border, &depth) == 0) return {};
    // X reports the size without the border but the position of the border's outer corner. A
    // 300x200 window with border 1 therefore covers 302x202.
    return {x, y, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border)};
}

Rect InnerGeometry(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return {};
    int x = 0;
    int y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a frame, so the window's
    // own corner is translated to the root to get screen coordinates.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

bool operator==(const FrameExtents& a, const FrameExtents& b) {
    return std::tie(a.left, a.right, a.top, a.bottom) == std::tie(b.left, b.right, b.top, b.bottom);
}

std::optional<FrameExtents> FrameExtentsOf(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::optional<FrameExtents> extents;
    if (XGetWindowProperty(display, window, AtomNamed(display, "_NET_FRAME_EXTENTS"), 0, 4, False, XA_CARDINAL,
                           &type, &format, &count, &remaining, &data) == Success &&
        count == 4) {
        // Xlib delivers 32-bit property items as an array of C long, even where long has 64 bits,
        // so reading them as int would pick the wrong values. EWMH orders them left, right, top,
        // bottom.
        const long* values = reinterpret_cast<const long*>(data);
        extents = FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                               static_cast<int>(values[3])};
    }
    if (data != nullptr) XFree(data);
    return extents;
}

void DestroyOthersWindow(Display* display, Window window) {
    // Destroys the window without asking its client, unlike SendCloseRequest.
    XDestroyWindow(display, window);
    Sync(display);
}

// ---- pixels -------------------------------------------------------------------------------------

Image GrabScreen(Display* display, Rect rect) {
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    const int screen_height = DisplayHeight(display, DefaultScreen(display));
    // XGetImage fails for an area reaching off the screen, so the rectangle is cut to it first. A
    // rect at x -10 with width 50 gives an image 40 wide whose column 0 is screen column 0. One
    // wholly outside gives an empty image.
    const int x0 = std::clamp(rect.x, 0, screen_width);
    const int y0 = std::clamp(rect.y, 0, screen_height);
    const int x1 = std::clamp(rect.x + rect.width, 0, screen_width);
    const int y1 = std::clamp(rect.y + rect.height, 0, screen_height);
    Image image;
    if (x1 <= x0 || y1 <= y0) return image;
    // Reading from the root captures what is visible there, so GrabWindow also gets any window
    // lying over the one asked for.
    XImage* shot = XGetImage(display, DefaultRootWindow(display), x0, y0, static_cast<unsigned>(x1 - x0),
                             static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (shot == nullptr) return image;
    image.width = x1 - x0;
    image.height = y1 - y0;
    image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            image.pixels.push_back({static_cast<std::uint8_t>(Channel(pixel, shot->red_mask)),
                                    static_cast<std::uint8_t>(Channel(pixel, shot->green_mask)),
                                    static_cast<std::uint8_t>(Channel(pixel, shot->blue_mask))});
        }
    }
    XDestroyImage(shot);
    return image;
}

Image GrabWindow(Display* display, Window window) { return GrabScreen(display, OuterGeometry(display, window)); }

PixelClass Grey(int value, int tolerance) {
    return [=](Rgb p) {
        return std::abs(p.r - value) <= tolerance && std::abs(p.g - value) <= tolerance &&
               std::abs(p.b - value) <= tolerance;
    };
}

PixelClass GreyRange(int low, int high) {
    return [=](Rgb p) {
        const int lo = std::min({p.r, p.g, p.b});
        const int hi = std::max({p.r, p.g, p.b});
        // The channels may differ by 2 at most, so (100,101,102) is grey and (100,100,103) is not.
        // Both ends of the range are included.
        return hi - lo <= 2 && lo >= low && hi <= high;
    };
}

// An empty list matches no pixel here, while in NoneOf it matches every pixel. The classes are
// moved into the result, so the caller's list need not outlive it.
PixelClass AnyOf(std::vector<PixelClass> classes) {
    return [classes = std::move(classes)](Rgb p) {
        return std::any_of(classes.begin(), classes.end(), [&](const PixelClass& c) { return c(p); });
    };
}

PixelClass NoneOf(std::vector<PixelClass> classes) {
    return [classes = std::move(classes)](Rgb p) {
        return std::none_of(classes.begin(), classes.end(), [&](const PixelClass& c) { return c(p); });
    };
}

std::size_t CountPixels(const Image& image, const PixelClass& which) {
    return CountPixels(image, which, {0, 0, image.width, image.height});
}

std::size_t CountPixels(const Image& image, const PixelClass& which, Rect region) {
    // The region is cut to the image, and one lying outside leaves the loops without a step and
    // the count at 0.
    const int x0 = std::max(region.x, 0);
    const int y0 = std::max(region.y, 0);
    const int x1 = std::min(region.x + region.width, image.width);
    const int y1 = std::min(region.y + region.height, image.height);
    std::size_t count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) count += which(image.At(x, y)) ? 1 : 0;
    }
    return count;
}

std::size_t CountDifferences(const Image& a, const Image& b) {
    // Images of different size have no pixel-by-pixel match, so the larger pixel count is
    // returned: two equal images alone give 0, apart from empty ones.
    if (a.width != b.width || a.height != b.height) return std::max(a.pixels.size(), b.pixels.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const Rgb p = a.pixels[i];
        const Rgb q = b.pixels[i];
        count += (p.r != q.r || p.g != q.g || p.b != q.b) ? 1 : 0;
    }
    return count;
}

Image Crop(const Image& image, Rect region) {
    const int x0 = std::clamp(region.x, 0, image.width);
    const int y0 = std::clamp(region.y, 0, image.height);
    // The lower limit x0 keeps the width from going negative. A region at x -5 with width 20 on an
    // image 100 wide gives columns 0 to 14.
    const int x1 = std::clamp(region.x + region.width, x0, image.width);
    const int y1 = std::clamp(region.y + region.height, y0, image.height);
    Image out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) out.pixels.push_back(image.At(x, y));
    }
    return out;
}

std::optional<Rgb> MostCommonColour(const Image& image, Rect region, const PixelClass& skip) {
    std::map<std::tuple<int, int, int>, int> counts;
    for (int y = std::max(region.y, 0); y < std::min(region.y + region.height, image.height); ++y) {
        for (int x = std::max(region.x, 0); x < std::min(region.x + region.width, image.width); ++x) {
            const Rgb p = image.At(x, y);
            // An empty skip function means that no colour is left out.
            if (!skip || !skip(p)) ++counts[{p.r, p.g, p.b}];
        }
    }
    if (counts.empty()) return std::nullopt;
    // The map is sorted by red, green, blue and the first maximum wins, so a tie goes to the
    // lowest colour and the result is repeatable.
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto [r, g, b] = best->first;
    return Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
}

std::string ToString(std::optional<Rgb> colour) {
    if (!colour) return "nothing";
    return "rgb(" + std::to_string(colour->r) + "," + std::to_string(colour->g) + "," + std::to_string(colour->b) + ")";
}

// Finds the box spanned by rows and columns that are mostly of one class, so scattered matching
// pixels elsewhere do not stretch it. In an image 10 wide and 8 high with fraction 0.5, a row
// needs 5 matches and a column 4; a solid 6x5 block passes both and comes back as its own
// rectangle.
std::optional<Rect> DominantRect(const Image& image, const PixelClass& which, double fraction) {
    std::vector<int> rows(static_cast<std::size_t>(image.height), 0);
    std::vector<int> columns(static_cast<std::size_t>(image.width), 0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (which(image.At(x, y))) {
                ++rows[static_cast<std::size_t>(y)];
                ++columns[static_cast<std::size_t>(x)];
            }
        }
    }
    auto span = [](const std::vector<int>& counts, double needed) -> std::optional<std::pair<int, int>> {
        int first = -1;
        int last = -1;
        for (int i = 0; i < static_cast<int>(counts.size()); ++i) {
            // Only the first and last index that pass are kept, so weaker rows between them, such
            // as lines of text, still belong to the span.
            if (counts[static_cast<std::size_t>(i)] >= needed) {
                if (first < 0) first = i;
                last = i;
            }
        }
        if (first < 0) return std::nullopt;
        return std::pair{first, last};
    };
    const auto ys = span(rows, fraction * image.width);
    const auto xs = span(columns, fraction * image.height);
    if (!ys || !xs) return std::nullopt;
    return Rect{xs->first, ys->first, xs->second - xs->first + 1, ys->second - ys->first + 1};
}

void SavePpm(const Image& image, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    // The header of a binary PPM; the pixels follow as three raw bytes each, top row first.
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (const Rgb& p : image.pixels) {
        const char bytes[3] = {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b)};
        out.write(bytes, 3);
    }
}

// ---- input --------------------------------------------------------------------------------------

namespace {

unsigned int Keycode(Display* display, unsigned long keysym) {
    // A keycode names a physical key, so the keysyms for "a" and "A" usually give the same one.
    // Shift has to be pressed separately, as TapChord does with its modifier.
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) throw std::runtime_error("no key for keysym " + std::to_string(keysym));
    return code;
}

}  // namespace

void PressKey(Display* display, unsigned long keysym) {
    // XTest events pass through the server like those of a real keyboard, so the key goes to
    // whatever has the focus; no window is named here.
    XTestFakeKeyEvent(display, Keycode(display, keysym), True, CurrentTime);
    Sync(display);
}

void ReleaseKey(Display* display, unsigned long keysym) {
    XTestFakeKeyEvent(display, Keycode(display, keysym), False, CurrentTime);
    Sync(display);
}

void TapKey(Display* display, unsigned long keysym, Millis hold) {
    // If ReleaseKey is not reached, the key stays down on the server for all clients.
    PressKey(display, keysym);
    SleepFor(hold);
    ReleaseKey(display, keysym);
}

void HoldKey(Display* display, unsigned long keysym, Millis duration) { TapKey(display, keysym, duration); }

void TapChord(Display* display, unsigned long modifier, unsigned long keysym) {
    // The modifier goes down first and up last, so it is held for the whole stroke.
    PressKey(display, modifier);
    SleepFor(20ms);
    TapKey(display, keysym);
    SleepFor(20ms);
    ReleaseKey(display, modifier);
}

void MovePointer(Display* display, int x, int y) {
    // Screen -1 stands for the screen the pointer is on; x and y are absolute there.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    Sync(display);
}

void Click(Display* display, unsigned int button) {
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    Sync(display);
    SleepFor(40ms);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    Sync(display);
}

void ClickAt(Display* display, int x, int y, unsigned int button) {
    MovePointer(display, x, y);
    // Gives the program time to handle the motion before the button goes down.
    SleepFor(60ms);
    Click(display, button);
}

void PointInto(Display* display, Window window) {
    // A client that set the focus itself (SDL does) leaves it on None or the root when its window
    // goes; PointerRoot is the server's own setting, under which the focus follows the pointer.
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    const Rect rect = OuterGeometry(display, window);
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    const int screen_height = DisplayHeight(display, DefaultScreen(display));
    // A point off the window: the screen corner farthest from it.
    const int off_x = rect.x + rect.width / 2 < screen_width / 2 ? screen_width - 1 : 0;
    const int off_y = rect.y + rect.height / 2 < screen_height / 2 ? screen_height - 1 : 0;
    // Moving out and back in makes the pointer cross the window's edge even if it was inside
    // already. On a 1280x1024 screen, a 400x300 window at 100,100 has its centre at 300,250, so
    // the pointer first goes to 1279,1023.
    MovePointer(display, off_x, off_y);
    SleepFor(50ms);
    MovePointer(display, rect.x + rect.width / 2, rect.y + rect.height / 2);
    SleepFor(100ms);
}

void SendCloseRequest(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = AtomNamed(display, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(AtomNamed(display, "WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. It only asks:
    // the program may put up a question or stay open.
    XSendEvent(display, window, False, NoEventMask, &event);
    Sync(display);
}

namespace {

// A server time stamp: the time of a property change on a scratch window.
Time ServerTime(Display* display) {
    const Window scratch = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Must come before the property change, or the server would not report it.
    XSelectInput(display, scratch, PropertyChangeMask);
    // Appending nothing leaves the value alone but still produces a PropertyNotify, which carries
    // the server's time.
    XChangeProperty(display, scratch, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(display);
    const std::optional<XEvent> event = WaitEvent(display, scratch, PropertyNotify, 2s);
    XDestroyWindow(display, scratch);
    Sync(display);
    // Without an event in 2 seconds, CurrentTime leaves the choice of time to the server.
    return event ? event->xproperty.time : CurrentTime;
}

bool HasProtocol(Display* display, Window window, Atom protocol) {
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(display, window, &protocols, &count) != 0) {
        // When the protocol is absent, find returns the end of the array.
        found = std::find(protocols, protocols + count, protocol) != protocols + count;
        XFree(protocols);
    }
    return found;
}

}  // namespace

void TakeFocus(Display* display, Window window) {
    const Atom take = AtomNamed(display, "WM_TAKE_FOCUS");
    // ICCCM wants a real time stamp in WM_TAKE_FOCUS, not CurrentTime, since the client passes it
    // on when it sets the focus.
    const Time now = ServerTime(display);
    // A client that lists the protocol is asked to take the focus itself and may choose which of
    // its windows gets it; otherwise the focus is set from here.
    if (HasProtocol(display, window, take)) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = AtomNamed(display, "WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(take);
        event.xclient.data.l[1] = static_cast<long>(now);
        XSendEvent(display, window, False, NoEventMask, &event);
    } else {
        XSetInputFocus(display, window, RevertToPointerRoot, now);
    }
    Sync(display);
    SleepFor(100ms);
}

// ---- message boxes ------------------------------------------------------------------------------

std::pair<int, int> BoxButtonPoint(Display* display, Window box) {
    const Rect rect = OuterGeometry(display, box);
    const Image image = GrabScreen(display, rect);
    const std::pair<int, int> fallback{rect.x + rect.width / 2, rect.y + rect.height - 25};
    if (image.width < 40 || image.height < 40) return fallback;
    // The button sits in the lower part of the box, below the text: there, whatever differs from
    // the box's own colour is the button, except rows that differ all across (bands, frames).
    const int top = image.height * 3 / 5;
    const int bottom = image.height - 5;
    const int left = 5;
    const int right = image.width - 5;
    const Rgb body = MostCommonColour(image, {left, top, right - left, bottom - top}).value_or(Rgb{});
    // The three channel differences are summed and must exceed 60, so faint shading counts as body
    // colour.
    auto differs = [&](Rgb p) { return std::abs(p.r - body.r) + std::abs(p.g - body.g) + std::abs(p.b - body.b) > 60; };
    int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
    for (int y = top; y < bottom; ++y) {
        std::vector<int> hits;
        for (int x = left; x < right; ++x) {
            if (differs(image.At(x, y))) hits.push_back(x);
        }
        // Skips rows where more than four fifths of the columns differ: with 390 columns, those
        // with 313 or more hits. A button row stays below that, so bands do not widen the button's
        // box.
        if (hits.empty() || hits.size() * 5 > static_cast<std::size_t>(right - left) * 4) continue;
        x0 = std::min(x0, hits.front());
        x1 = std::max(x1, hits.back());
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    if (x1 < 0) return fallback;
    // The middle of the differing area, moved from image to screen coordinates.
    return {rect.x + (x0 + x1) / 2, rect.y + (y0 + y1) / 2};
}

bool DismissBox(Display* display, Window box, Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Measured once, before anything is pressed; the second click below reuses the point.
    const auto [x, y] = BoxButtonPoint(display, box);
    PointInto(display, box);
    ClickAt(display, x, y);
    if (WaitForWindowGone(display, box, 1500ms)) return true;
    // The click did not close the box, so Return is tried, which needs the keyboard focus first.
    TakeFocus(display, box);
    TapKey(display, XK_Return);
    if (WaitForWindowGone(display, box, 1000ms)) return true;
    ClickAt(display, x, y);
    const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    // Waits for what remains of the timeout, but at least 500 ms, so the last click has time to
    // act even when the earlier waits used it all up.
    return WaitForWindowGone(display, box, std::max(left, Millis(500)));
}

// ---- captions -----------------------------------------------------------------------------------

std::vector<CaptionChange> WatchCaption(Display* display, Window window, Millis duration) {
    const Atom net_name = AtomNamed(display, "_NET_WM_NAME");
    // Replaces this connection's event selection on the window; it is cleared again at the end.
    // Changes made before this point are not recorded.
    XSelectInput(display, window, PropertyChangeMask);
    Sync(display);
    std::vector<CaptionChange> plain;
    std::vector<CaptionChange> net;
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<XEvent> event =
            WaitEvent(display, window, PropertyNotify,
                      std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now()));
        if (!event) break;
        // Deleting the property also raises an event, but sets no new caption.
        if (event->xproperty.state != PropertyNewValue) continue;
        if (event->xproperty.atom == XA_WM_NAME) {
            // The text is read when the event is handled, so quick successive changes may show the
            // later caption twice.
            plain.push_back({std::chrono::steady_clock::now(), WindowName(display, window)});
        } else if (event->xproperty.atom == net_name) {
            net.push_back({std::chrono::steady_clock::now(), WindowName(display, window)});
        }
    }
    XSelectInput(display, window, NoEventMask);
    Sync(display);
    // A program that sets both names for one caption would otherwise be counted twice, so the
    // _NET_WM_NAME changes serve only when WM_NAME had none.
    return plain.empty() ? net : plain;
}

}  // namespace test_support
