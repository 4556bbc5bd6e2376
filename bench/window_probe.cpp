// Watches a running Kelvara window from outside, as a user sees it, on an X display:
// "painted" is read from the window's pixels, and the input latency is the time from a click
// on the first menu of the menu bar to its menu being shown (the probe also prints the same
// measure taken while the program idles, before the clock starts).
//
//   kelvara_bench_probe [--no-clicks] <window id> [seconds]
//   kelvara_bench_probe --viewer <title> <seconds> <command>...   (see probeViewer)
//   kelvara_bench_probe --watch <window id> <left> <right> <seconds> [file] (see probeWatch)
//   kelvara_bench_probe --watch-change <window id> <left> <right> <seconds> (see probeWatch)
//
// Prints "ready" once it has measured the idle latency and starts its clock then; prints,
// when the window has stayed unchanged for five seconds:
//   cells <n> painted <s> latency_max <ms> latency_median <ms> clicks <n> latency_idle <ms>
// where n estimates the cells showing a picture at the end (their coloured area over that of
// one thumbnail) and `painted` is the time at which 99 % of that area first showed. With
// --no-clicks, for the measures of a load alone, the probe clicks nothing and prints only
// "cells <n> painted <s>".
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGridLeft = 300;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Pixels of a thumbnail: strongly coloured (the generated photographs are; the program's
// own controls, the grey placeholder squares and the labels are not).
bool pictureColoured(const uint8_t* bgrx)
{
    const int b = bgrx[0], g = bgrx[1], r = bgrx[2];
    return std::max({r, g, b}) - std::min({r, g, b}) > 40;
}

// The coloured pixels of the window right of x = left: for the browser 300, where the grid is
// (the menu the probe opens drops down over the folder list), for a viewer 0.
long colouredPixels(xcb_connection_t* x, xcb_window_t window, int left)
{
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
    if (!geometry)
        return -1;
    const int w = geometry->width, h = geometry->height;
    std::free(geometry);
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, w, h, ~0u), nullptr);
    if (!image)
        return -1;
    const uint8_t* data = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    long coloured = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = left; x < w; ++x) {
            const long at = (long(y) * w + x) * 4;
            if (at + 3 < length)
                coloured += pictureColoured(data + at);
        }
    }
    std::free(image);
    return coloured;
}

struct Latency {
    std::mutex mutex;
    std::vector<std::pair<double, double>> samples; // sent at (s), answered after (ms)
};

// Clicks the first menu of the menu bar (as a user would, with XTest input sent from here, so
// no process start is timed), records how long until its menu shows, and closes it again with
// a second click on its title. No key is ever sent: Escape on the progress sheet presses Stop.
void clicker(Clock::time_point start, std::atomic<bool>& done, Latency& latency)
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    auto click = [&] {
        xcb_test_fake_input(x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, 30, 8, 0);
        xcb_test_fake_input(x, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(x, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(x);
    };
    xcb_flush(x);
    // Waits up to two seconds for a menu (an override-redirect window) to be mapped or
    // unmapped. While the progress sheet is up the menu bar takes no clicks: no menu comes.
    auto waitFor = [&](uint8_t type) {
        const auto until = Clock::now() + std::chrono::seconds(2);
        while (!done && Clock::now() < until) {
            xcb_generic_event_t* event = xcb_poll_for_event(x);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            bool seen = false;
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && type == XCB_MAP_NOTIFY)
                seen = reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
            else if ((event->response_type & 0x7f) == XCB_UNMAP_NOTIFY && type == XCB_UNMAP_NOTIFY)
                seen = true;
            std::free(event);
            if (seen)
                return true;
        }
        return false;
    };
    while (!done) {
        const auto sent = Clock::now();
        click();
        if (!waitFor(XCB_MAP_NOTIFY))
            continue;
        {
            std::lock_guard lock(latency.mutex);
            latency.samples.push_back({std::chrono::duration<double>(sent - start).count(), since(sent) * 1000.0});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        click();
        waitFor(XCB_UNMAP_NOTIFY);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    xcb_disconnect(x);
}

xcb_atom_t internAtom(xcb_connection_t* x, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The title a top-level window shows: _NET_WM_NAME, else WM_NAME.
std::string windowName(xcb_connection_t* x, xcb_window_t window)
{
    static const xcb_atom_t netName = internAtom(x, "_NET_WM_NAME");
    static const xcb_atom_t utf8 = internAtom(x, "UTF8_STRING");
    const std::pair<xcb_atom_t, xcb_atom_t> properties[] = {{netName, utf8}, {XCB_ATOM_WM_NAME, XCB_ATOM_STRING}};
    for (const auto& [property, type] : properties) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(x, xcb_get_property(x, 0, window, property, type, 0, 1024), nullptr);
        if (!reply)
            continue;
        std::string name(static_cast<const char*>(xcb_get_property_value(reply)),
                         std::size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        if (!name.empty())
            return name;
    }
    return {};
}

long windowArea(xcb_connection_t* x, xcb_window_t window)
{
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
    if (!geometry)
        return 0;
    const long area = long(geometry->width) * geometry->height;
    std::free(geometry);
    return area;
}

// Hands a picture to the running program by launching it again with the file (`launch`),
// and times from that launch until a top-level window whose title starts with `title` is
// mapped ("shown") and until its pixels hold the picture ("painted": the first time 99 % of
// the coloured area it ends with showed; it ends when that area has held for two seconds).
// Prints "shown <s> painted <s> coloured <% of the window>"; fails when no such window
// came or it shows almost nothing coloured (no picture in it).
int probeViewer(const std::string& title, double limit, char** launch)
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    // A round trip, so no window mapped after the launch can go unseen.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));

    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, launch[0], &quiet, nullptr, launch, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", launch[0]);
        xcb_disconnect(x);
        return 1;
    }

    // Windows mapped since the launch, with when; the viewer is the first whose title fits
    // (a progress sheet may come first).
    std::vector<std::pair<xcb_window_t, double>> mapped;
    xcb_window_t viewer = XCB_WINDOW_NONE;
    double shown = -1.0;
    while (viewer == XCB_WINDOW_NONE && since(start) < limit) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (!map->override_redirect)
                    mapped.push_back({map->window, since(start)});
            }
            std::free(event);
        }
        for (const auto& [window, at] : mapped) {
            if (windowName(x, window).rfind(title, 0) == 0) {
                viewer = window;
                shown = at;
                break;
            }
        }
        if (viewer == XCB_WINDOW_NONE)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    std::vector<std::pair<double, long>> samples; // at (s), coloured pixels
    double changed = shown;
    while (viewer != XCB_WINDOW_NONE && since(start) < limit) {
        const long coloured = colouredPixels(x, viewer, 0);
        const double at = since(start);
        if (coloured < 0) {
            // Not viewable for the moment (mapped again as it is placed), or gone.
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, viewer), nullptr);
            if (!geometry)
                break;
            std::free(geometry);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (samples.empty() || coloured != samples.back().second)
            changed = at;
        samples.push_back({at, coloured});
        if (coloured > 0 && at - changed > 2.0)
            break;
    }
    const long area = viewer == XCB_WINDOW_NONE ? 0 : windowArea(x, viewer);
    xcb_disconnect(x);
    int status = 0;
    waitpid(child, &status, 0);

    const long final = samples.empty() ? 0 : samples.back().second;
    double painted = -1.0;
    for (const auto& [at, coloured] : samples) {
        if (coloured >= final * 0.99) {
            painted = at;
            break;
        }
    }
    const double share = area > 0 ? 100.0 * final / area : 0.0;
    if (viewer == XCB_WINDOW_NONE || share < 5.0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "no viewer with a picture: window %s, %.1f %% coloured, launch status %d\n",
                     viewer == XCB_WINDOW_NONE ? "not shown" : "shown", share, status);
        return 1;
    }
    std::printf("shown %.3f painted %.3f coloured %.0f\n", shown, painted, share);
    return 0;
}

// A hash of the window's pixels from x = left to x = right; 0 when it cannot be read.
uint64_t regionHash(xcb_connection_t* x, xcb_window_t window, int left, int right)
{
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
    if (!geometry)
        return 0;
    const int h = geometry->height;
    right = std::min<int>(right, geometry->width);
    std::free(geometry);
    if (right <= left || h <= 0)
        return 0;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(left), 0, uint16_t(right - left), uint16_t(h), ~0u),
        nullptr);
    if (!image)
        return 0;
    const uint8_t* data = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    uint64_t hash = 1469598103934665603ull;
    for (int i = 0; i < length; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    std::free(image);
    return hash;
}

ino_t inodeOf(const char* path)
{
    struct stat info {};
    return path && ::stat(path, &info) == 0 ? info.st_ino : 0;
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// How long the program's event loop leaves input unanswered while something it was just asked
// runs. The probe pings the window (_NET_WM_PING, which the toolkit answers from the program's
// event loop) one ping at a time, and reads the pixels from x = left to x = right. It prints
// "ready" once it has timed pings while the program idles, then starts its clock: the caller
// sends its input then. It ends, once the program has answered promptly for a second, when
// that part of the window has not changed for five seconds or, given a file, two seconds after the file was replaced
// (another inode at its path), and prints
//   changed <s> done <s> ping_max <ms> ping_median <ms> pings <n> ping_idle <ms>
// `changed` is the last change of that part, `done` when the file was replaced (-1 without).
// With mustChange (--watch-change), the five seconds count only once that part has changed:
// for an action whose result replaces what the window shows after a while.
int probeWatch(xcb_window_t window, int left, int right, double limit, const char* file, bool mustChange)
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = internAtom(x, "WM_PROTOCOLS");
    const xcb_atom_t ping = internAtom(x, "_NET_WM_PING");
    // Serials of their own: probes that ping the same window at once take no answer of another's.
    uint32_t serial = uint32_t(getpid()) << 16;
    auto send = [&] {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = ping;
        event.data.data32[1] = ++serial;
        event.data.data32[2] = window;
        xcb_send_event(x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(x);
    };
    // True when the answer to the last ping came.
    auto answered = [&] {
        bool seen = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                seen |= message->data.data32[0] == ping && message->data.data32[1] == serial;
            }
            std::free(event);
        }
        return seen;
    };

    std::vector<double> idle;
    for (int i = 0; i < 20; ++i) {
        const auto sent = Clock::now();
        send();
        while (!answered() && since(sent) < 2.0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        idle.push_back(since(sent) * 1000.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const ino_t before = inodeOf(file);
    std::printf("ready\n");
    std::fflush(stdout);

    const auto start = Clock::now();
    std::vector<double> latencies;
    auto sent = Clock::now();
    send();
    uint64_t hash = regionHash(x, window, left, right);
    double changed = mustChange ? -1.0 : 0.0;
    double done = -1.0;
    auto lastRead = Clock::now();
    double woke = 0.0; // when the last answer that took long came: a repaint may follow it
    while (since(start) < limit) {
        if (answered()) {
            latencies.push_back(since(sent) * 1000.0);
            if (latencies.back() > 100.0)
                woke = since(start);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sent = Clock::now();
            send();
        }
        if (since(lastRead) > 0.02) {
            lastRead = Clock::now();
            const uint64_t now = regionHash(x, window, left, right);
            if (now != hash) {
                hash = now;
                changed = since(start);
            }
            if (file && done < 0 && inodeOf(file) != before && inodeOf(file) != 0)
                done = since(start);
        }
        // Never while the program leaves a ping unanswered: it has not painted what it does.
        const double at = since(start);
        if (since(sent) < 0.5 && at - woke > 1.0 && (file ? done >= 0 && at - done > 2.0 : changed >= 0 && at - changed > 5.0))
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // A ping still unanswered counts for as long as it has waited.
    latencies.push_back(since(sent) * 1000.0);
    xcb_disconnect(x);
    std::printf("changed %.3f done %.3f ping_max %.1f ping_median %.1f pings %zu ping_idle %.1f\n", changed, done,
                *std::max_element(latencies.begin(), latencies.end()), medianOf(latencies), latencies.size(),
                medianOf(idle));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 4 && std::strcmp(argv[1], "--viewer") == 0)
        return probeViewer(argv[2], std::atof(argv[3]), argv + 4);
    if (argc > 5 && std::strcmp(argv[1], "--watch") == 0)
        return probeWatch(xcb_window_t(std::strtoul(argv[2], nullptr, 0)), std::atoi(argv[3]), std::atoi(argv[4]),
                          std::atof(argv[5]), argc > 6 ? argv[6] : nullptr, false);
    if (argc > 5 && std::strcmp(argv[1], "--watch-change") == 0)
        return probeWatch(xcb_window_t(std::strtoul(argv[2], nullptr, 0)), std::atoi(argv[3]), std::atoi(argv[4]),
                          std::atof(argv[5]), nullptr, true);
    const bool clicks = !(argc > 1 && std::strcmp(argv[1], "--no-clicks") == 0);
    if (!clicks) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s [--no-clicks] <window id> [seconds]\n       %s --viewer <title> <seconds> <command>...\n",
                     argv[0], argv[0]);
        return 2;
    }
    const auto start = Clock::now();
    const xcb_window_t window = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    const double limit = argc > 2 ? std::atof(argv[2]) : 120.0;
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    // The same clicks while the program idles: what the measure itself costs.
    double idle = -1.0;
    if (clicks) {
        std::atomic<bool> stop{false};
        Latency quiet;
        std::thread clicks(clicker, start, std::ref(stop), std::ref(quiet));
        while (true) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard lock(quiet.mutex);
            if (quiet.samples.size() >= 5) {
                std::vector<double> ms;
                for (const auto& sample : quiet.samples)
                    ms.push_back(sample.second);
                std::sort(ms.begin(), ms.end());
                idle = ms[ms.size() / 2];
                break;
            }
        }
        stop = true;
        clicks.join();
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const auto handed = Clock::now();
    std::atomic<bool> done{false};
    Latency latency;
    std::thread pings;
    if (clicks)
        pings = std::thread(clicker, handed, std::ref(done), std::ref(latency));

    struct Sample {
        double at;
        long cells; // coloured pixels
    };
    std::vector<Sample> samples;
    double changed = 0.0;
    // The program's own coloured pixels (toolbar icons) before any thumbnail shows.
    const long baseline = colouredPixels(x, window, kGridLeft);
    // Steady means: the same count for five seconds, after a thumbnail's worth showed (the
    // progress sheet's bar is coloured too, and a load may pause for a second or two on a
    // busy machine).
    while (since(handed) < limit) {
        const long cells = std::max(0L, colouredPixels(x, window, kGridLeft) - baseline);
        const double at = since(handed);
        if (samples.empty() || cells != samples.back().cells) {
            changed = at;
            if (std::getenv("KELVARA_PROBE_TRACE"))
                std::fprintf(stderr, "%.3f %ld\n", at, cells / (128 * 85));
        }
        samples.push_back({at, cells});
        if (cells > 128 * 85 && at - changed > 5.0)
            break;
        // Leaves the cores to the program between reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    done = true;
    if (pings.joinable())
        pings.join();
    xcb_disconnect(x);

    const long final = samples.empty() ? 0 : samples.back().cells;
    double painted = -1.0;
    for (const Sample& sample : samples) {
        if (sample.cells >= final * 0.99) {
            painted = sample.at;
            break;
        }
    }
    // Only the pings sent until everything showed: afterwards the program idles.
    std::vector<double> during;
    {
        std::lock_guard lock(latency.mutex);
        for (const auto& [sent, ms] : latency.samples) {
            if (sent <= painted)
                during.push_back(ms);
        }
    }
    std::sort(during.begin(), during.end());
    const double maximum = during.empty() ? -1 : during.back();
    const double median = during.empty() ? -1 : during[during.size() / 2];
    if (!clicks) {
        std::printf("cells %ld painted %.3f\n", final / (128 * 85), painted);
        return 0;
    }
    std::printf("cells %ld painted %.3f latency_max %.1f latency_median %.1f clicks %zu latency_idle %.1f\n",
                final / (128 * 85), painted, maximum, median, during.size(), idle);
    return 0;
}
