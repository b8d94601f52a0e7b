// End-to-end scenarios: the real program, native and under Wine, on an X server, checked by what
// it shows and how it answers keys, close requests and bad data. One table, run against both.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <tuple>

#include "fixtures.h"
#include "process.h"
#include "programs.h"
#include "x11_harness.h"

namespace e2e {

void PrintTo(Build build, std::ostream* out) { *out << build_name(build); }

namespace {

// ---- one X server (and one Wine prefix, when needed) for the whole test process -------------

struct Session {
    TempDir root{"cell-shading-e2e"};
    XServer x;
    Display* display = nullptr;
    std::unique_ptr<WinePrefix> wine;
    std::string wine_failure;
};

Session* g_session = nullptr;

Session& session() {
    if (g_session == nullptr) {
        auto fresh = std::make_unique<Session>();
        fresh->x = start_x_server(fresh->root.path);
        fresh->display = open_display(fresh->x.display);
        g_session = fresh.release();
    }
    return *g_session;
}

const WinePrefix& wine_prefix() {
    Session& s = session();
    if (!s.wine && s.wine_failure.empty()) {
        auto prefix = std::make_unique<WinePrefix>();
        try {
            make_wine_prefix(*prefix, s.x.display, s.root.path);
            s.wine = std::move(prefix);
        } catch (const std::exception& error) {
            end_wine_prefix(*prefix, s.root.path);
            s.wine_failure = error.what();
        }
    }
    if (!s.wine) throw std::runtime_error("no Wine prefix: " + s.wine_failure);
    return *s.wine;
}

void end_session() {
    if (g_session == nullptr) return;
    if (g_session->wine) end_wine_prefix(*g_session->wine, g_session->root.path);
    g_session->wine.reset();
    close_display(g_session->display);
    stop_x_server(g_session->x);
    delete g_session;
    g_session = nullptr;
}

class SessionEnd : public ::testing::Environment {
public:
    void TearDown() override { end_session(); }
};

[[maybe_unused]] ::testing::Environment* const kSessionEnd = ::testing::AddGlobalTestEnvironment(new SessionEnd);

// ---- what the screen shows -------------------------------------------------------------------

PixelClass clear_colour() { return grey_range(kClearGrey, kClearGrey + 1); }
PixelClass black() { return grey_range(0, 10); }
PixelClass tone(int i) { return grey(grey_byte(kTones[static_cast<std::size_t>(i)]), 2); }
// Neither background, outline nor a face: what a smoothed line's blended edge leaves.
PixelClass blended() { return none_of({clear_colour(), black(), tone(0), tone(1), tone(2)}); }

bool is_main_caption(const std::string& name) {
    return name == "Cell Shading" || name.rfind("Cell Shading   [", 0) == 0;
}

bool is_error_box(const std::string& name) { return name == "Error!" || name == "Error"; }

Rect shrink(Rect r, double fraction) {
    const int dx = static_cast<int>(r.width * fraction);
    const int dy = static_cast<int>(r.height * fraction);
    return {r.x + dx, r.y + dy, r.width - 2 * dx, r.height - 2 * dy};
}

Rect grow(Rect r, int by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

// Share of black pixels with background within `reach`: an outline hugs the silhouette.
double black_on_silhouette(const Image& image, int reach = 4) {
    const PixelClass is_black = black();
    const PixelClass is_clear = clear_colour();
    std::size_t total = 0;
    std::size_t near = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!is_black(image.at(x, y))) continue;
            ++total;
            bool found = false;
            for (int v = std::max(0, y - reach); v <= std::min(image.height - 1, y + reach) && !found; ++v) {
                for (int u = std::max(0, x - reach); u <= std::min(image.width - 1, x + reach) && !found; ++u) {
                    found = is_clear(image.at(u, v));
                }
            }
            near += found ? 1 : 0;
        }
    }
    return total == 0 ? 0.0 : static_cast<double>(near) / static_cast<double>(total);
}

// ---- one run of the program ------------------------------------------------------------------

struct ProgramRun {
    Build build = Build::native;
    Display* display = nullptr;
    WorkDir work = make_work_dir();
    Child program;
    Window window = 0;          // the main window, once it showed
    std::string first_caption;  // its caption when first seen
    Rect client;                // its client area within grab_window's picture
    Millis startup{};           // how long a window may take to show

    Image picture() const { return grab_window(display, window); }
    Image client_picture() const { return crop(picture(), client); }
};

// Grabs the client area until `done` holds or the time is up; returns the last picture.
Image poll_client(const ProgramRun& run, const std::function<bool(const Image&)>& done, Millis timeout = 4s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Image image = run.client_picture();
        if (done(image) || std::chrono::steady_clock::now() >= deadline) return image;
        sleep_for(50ms);
    }
}

// Lets a few frames pass after a key, for checks that something did not change.
Image settled_client(const ProgramRun& run) {
    sleep_for(400ms);
    return run.client_picture();
}

void tap(const ProgramRun& run, unsigned long keysym) {
    tap_key(run.display, keysym);
    sleep_for(60ms);
}

ExitResult expect_exit(ProgramRun& run, int code, Millis timeout = 10s) {
    const ExitResult result = wait_for_exit(run.program, timeout);
    EXPECT_FALSE(result.timed_out) << "the program did not end within " << timeout.count() << " ms";
    EXPECT_EQ(result.signal, 0) << describe(result);
    EXPECT_EQ(result.code, code) << describe(result);
    return result;
}

// ---- data for each scenario ------------------------------------------------------------------

void probe_scene(const WorkDir& work) {
    write_mesh(work.model(), probe_mesh(probe_quads()));
    write_ramp(work.shader(), distinct_ramp());
}

void cube_scene(const WorkDir& work) {
    write_mesh(work.model(), tilted_cube());
    write_ramp(work.shader(), tone_ramp());
}

void probe_without_ramp(const WorkDir& work) { write_mesh(work.model(), probe_mesh(probe_quads())); }

void ramp_without_model(const WorkDir& work) { write_ramp(work.shader(), distinct_ramp()); }

void two_byte_model(const WorkDir& work) {
    write_bytes(work.model(), {0x01, 0x00});
    write_ramp(work.shader(), distinct_ramp());
}

// ---- checks ------------------------------------------------------------------------------------

void window_and_caption(ProgramRun& run) {
    EXPECT_EQ(run.first_caption, "Cell Shading");
    EXPECT_EQ(find_windows(run.display, is_main_caption).size(), 1u) << "one top-level window expected";
    EXPECT_EQ(outer_geometry(run.display, run.window), (Rect{0, 0, 800, 600}))
        << "outer geometry " << to_string(outer_geometry(run.display, run.window));

    const auto start = std::chrono::steady_clock::now();
    const std::vector<CaptionChange> changes = watch_caption(run.display, run.window, 4500ms);
    ASSERT_GE(changes.size(), 3u) << "the caption should be rewritten about once a second";
    const std::regex fps(R"(Cell Shading   \[([1-9][0-9]*) FPS\])");
    for (const CaptionChange& change : changes) {
        EXPECT_TRUE(std::regex_match(change.caption, fps)) << "caption '" << change.caption << "'";
    }
    EXPECT_LT(changes.front().when - start, 2500ms) << "the first frame-rate caption came late";
    const auto mean = (changes.back().when - changes.front().when) / static_cast<int>(changes.size() - 1);
    EXPECT_GT(mean, 800ms);
    EXPECT_LT(mean, 1250ms);
}

void probe_greys(ProgramRun& run) {
    const Image image = run.client_picture();
    const std::vector<float> ramp = distinct_ramp();
    std::size_t quad_area = 0;
    std::size_t quad_clear = 0;
    for (const ProbeQuad& quad : probe_quads()) {
        const Rect where = project_quad(quad, image.width, image.height);
        const Rect inner = shrink(where, 0.15);
        const int expected = grey_byte(ramp[static_cast<std::size_t>(quad.texel)]);
        const auto area = static_cast<std::size_t>(inner.width) * inner.height;
        EXPECT_GE(count_pixels(image, grey(expected, 1), inner), area * 98 / 100)
            << "quad of texel " << quad.texel << " (shade " << quad.shade << ") at " << to_string(inner)
            << " should be grey " << expected << ", mostly shows " << to_string(most_common_colour(image, inner));
        const Rect outer = grow(where, 8);
        quad_area += static_cast<std::size_t>(outer.width) * outer.height;
        quad_clear += count_pixels(image, clear_colour(), outer);
    }
    const std::size_t background_area = image.pixels.size() - quad_area;
    const std::size_t background_clear = count_pixels(image, clear_colour()) - quad_clear;
    EXPECT_GE(background_clear, background_area * 995 / 1000)
        << "the background should be the clear colour (grey " << kClearGrey << "), also shows "
        << to_string(most_common_colour(image, {0, 0, image.width, image.height / 10}, clear_colour()));
}

void outline_toggles(ProgramRun& run) {
    const Image start = run.client_picture();
    const std::size_t outline = count_pixels(start, black());
    ASSERT_GT(outline, 500u) << "a black outline should surround the cube";
    EXPECT_GT(black_on_silhouette(start), 0.9) << "the outline should lie along the silhouette";
    EXPECT_GT(count_pixels(start, tone(0)) + count_pixels(start, tone(1)) + count_pixels(start, tone(2)), 4 * outline)
        << "the cube's faces should show in the ramp's tones";

    tap(run, XK_1);
    const Image off = poll_client(run, [](const Image& i) { return count_pixels(i, black()) < 10; });
    EXPECT_LT(count_pixels(off, black()), 10u) << "key 1 should remove the outline";

    tap(run, XK_1);
    const Image on = poll_client(run, [&](const Image& i) { return count_pixels(i, black()) >= outline * 9 / 10; });
    EXPECT_NEAR(static_cast<double>(count_pixels(on, black())), static_cast<double>(outline), outline * 0.1)
        << "key 1 again should bring the outline back";
}

void outline_width(ProgramRun& run) {
    const std::size_t start = count_pixels(run.client_picture(), black());
    ASSERT_GT(start, 500u);

    for (int i = 0; i < 3; ++i) tap(run, XK_Up);
    const Image wide = poll_client(run, [&](const Image& i) { return count_pixels(i, black()) > start * 5 / 4; });
    const std::size_t widened = count_pixels(wide, black());
    EXPECT_GT(widened, start * 5 / 4) << "Up should widen the outline (black pixels " << start << " -> " << widened
                                      << ")";

    // Pressed and held (the server repeats it), Down goes well past zero width however the
    // program counts it: per press, per repeat or per frame. The narrowest accepted width stays.
    auto press_down_a_lot = [&](int taps, Millis hold) {
        for (int i = 0; i < taps; ++i) tap(run, XK_Down);
        hold_key(run.display, XK_Down, hold);
    };
    press_down_a_lot(15, 2000ms);
    const std::size_t narrowest = count_pixels(settled_client(run), black());
    press_down_a_lot(5, 1000ms);
    const std::size_t after_more = count_pixels(settled_client(run), black());
    EXPECT_LT(narrowest, widened) << "Down should narrow the outline";
    EXPECT_GT(narrowest, 100u) << "the outline should keep its last accepted width, not vanish";
    EXPECT_NEAR(static_cast<double>(after_more), static_cast<double>(narrowest), narrowest * 0.03 + 5)
        << "more Down past zero should change nothing";
}

void outline_smoothing(ProgramRun& run) {
    const std::size_t sharp = count_pixels(run.client_picture(), blended());
    EXPECT_LT(sharp, 30u) << "an unsmoothed picture has no blended greys";

    tap(run, XK_2);
    const Image smooth = poll_client(run, [](const Image& i) { return count_pixels(i, blended()) > 300; });
    EXPECT_GT(count_pixels(smooth, blended()), 300u) << "key 2 should blend the outline's edges";
    EXPECT_GT(count_pixels(smooth, black()), 100u) << "the smoothed outline is still there";

    tap(run, XK_2);
    const Image again = poll_client(run, [](const Image& i) { return count_pixels(i, blended()) < 30; });
    EXPECT_LT(count_pixels(again, blended()), 30u) << "key 2 again should turn smoothing off";
}

void rotation(ProgramRun& run) {
    const Image first = run.client_picture();
    EXPECT_EQ(count_differences(first, settled_client(run)), 0u) << "the model should stand still at first";

    tap(run, XK_space);
    const Image turned = poll_client(run, [&](const Image& i) { return count_differences(first, i) > 1000; });
    EXPECT_GT(count_differences(first, turned), 1000u) << "Space should start the rotation";
    EXPECT_GT(count_differences(turned, settled_client(run)), 1000u) << "the model should keep turning";

    tap(run, XK_space);
    const Image stopped = settled_client(run);
    EXPECT_EQ(count_differences(stopped, settled_client(run)), 0u) << "Space again should stop the rotation";
}

void escape_ends(ProgramRun& run) {
    tap(run, XK_Escape);
    expect_exit(run, 0);
}

void close_request_ends(ProgramRun& run) {
    send_close_request(run.display, run.window);
    expect_exit(run, 0);
}

void plain_grey_scene(ProgramRun& run) {
    sleep_for(1500ms);
    EXPECT_TRUE(find_windows(run.display, is_error_box).empty()) << "no message box expected";
    const Image image = run.client_picture();
    EXPECT_GE(count_pixels(image, clear_colour()), image.pixels.size() * 999 / 1000)
        << "only the clear colour expected, also shows "
        << to_string(most_common_colour(image, {0, 0, image.width, image.height}, clear_colour()));
    ASSERT_TRUE(is_running(run.program)) << "the program should keep running";
    tap(run, XK_Escape);
    expect_exit(run, 0);
}

void bad_model_box(ProgramRun& run) {
    const std::optional<Window> box = wait_for_window(run.display, "Error!", run.startup);
    ASSERT_TRUE(box) << "an \"Error!\" box should show";
    EXPECT_TRUE(is_running(run.program)) << "the program should wait for the box";

    // The whole text: CR LF, the run-time error and its address in 8 hex digits, CR LF.
    const std::regex text("\r\nRunError #100 at [0-9A-F]{8}\r\n");
    const std::string errors = read_text(run.program.stderr_path);
    if (run.build == Build::native) {
        EXPECT_NE(errors.find("Error!"), std::string::npos) << "the box's caption on stderr: " << errors;
        EXPECT_TRUE(std::regex_search(errors, text)) << "the box's text on stderr: " << errors;
    } else {
        const std::vector<std::string> texts = wine_box_texts(errors);
        ASSERT_EQ(texts.size(), 1u) << "one box expected; Wine's trace: " << errors;
        EXPECT_TRUE(std::regex_match(texts[0], text)) << "box text: " << texts[0];
    }

    ASSERT_TRUE(dismiss_box(run.display, *box)) << "the box should go when its button is clicked";
    expect_exit(run, 4);
}

// ---- the table ---------------------------------------------------------------------------------

struct Scenario {
    const char* name;
    void (*prepare)(const WorkDir&);
    void (*check)(ProgramRun&);
    bool opens_window = true;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

const Scenario kScenarios[] = {
    {"window_and_caption", probe_scene, window_and_caption},
    {"probe_greys", probe_scene, probe_greys},
    {"outline_toggles", cube_scene, outline_toggles},
    {"outline_width", cube_scene, outline_width},
    {"outline_smoothing", cube_scene, outline_smoothing},
    {"rotation", cube_scene, rotation},
    {"escape_ends", probe_scene, escape_ends},
    {"close_request_ends", probe_scene, close_request_ends},
    {"missing_ramp", probe_without_ramp, plain_grey_scene},
    {"missing_model", ramp_without_model, plain_grey_scene},
    {"two_byte_model", two_byte_model, bad_model_box, false},
};

class ScenarioTest : public ::testing::TestWithParam<std::tuple<Build, Scenario>> {
protected:
    void SetUp() override {
        const auto& [build, scenario] = GetParam();
        const std::optional<std::filesystem::path> program = program_path(build);
        if (!program) GTEST_SKIP() << "set " << program_variable(build) << " to the program to run";
        ASSERT_TRUE(std::filesystem::is_regular_file(*program))
            << "the " << build_name(build) << " program is missing: " << program->string()
            << " (build it first, or set " << program_variable(build) << ")";

        Session& s = session();
        run_ = std::make_unique<ProgramRun>();
        run_->build = build;
        run_->display = s.display;
        run_->startup = build == Build::native ? 20s : 60s;
        scenario.prepare(run_->work);
        const WinePrefix* prefix = build == Build::wine ? &wine_prefix() : nullptr;
        run_->program = launch(program_launch(build, *program, run_->work.dir.path, s.x.display, prefix));
        if (!scenario.opens_window) return;

        const auto first = wait_for_window(s.display, is_main_caption, run_->startup);
        ASSERT_TRUE(first) << "no \"Cell Shading\" window within " << run_->startup.count() << " ms; the program "
                           << (is_running(run_->program) ? "still runs" : "has ended");
        run_->window = *first;
        run_->first_caption = window_name(s.display, *first);
        wait_for_first_frame();
        point_into(s.display, run_->window);
    }

    void TearDown() override {
        if (!run_) return;
        if (HasFailure()) report();
        stop(run_->program);
        if (run_->window != 0) wait_for_window_gone(run_->display, run_->window, 5s);
        run_.reset();
    }

    // The client area is where the clear colour fills whole rows and columns.
    void wait_for_first_frame() {
        const auto deadline = std::chrono::steady_clock::now() + run_->startup;
        for (;;) {
            const Image image = run_->picture();
            const std::optional<Rect> client = dominant_rect(image, clear_colour());
            if (client && client->width * 10 >= image.width * 9 && client->height * 10 >= image.height * 8) {
                run_->client = *client;
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                FAIL() << "the window never showed its clear colour (grey " << kClearGrey << ")";
            }
            sleep_for(50ms);
        }
    }

    // Screenshot and output of a failed run, kept where the build says (E2E_ARTIFACT_DIR).
    void report() {
        const std::string stderr_text = read_text(run_->program.stderr_path);
        const std::string stdout_text = read_text(run_->program.stdout_path);
        std::ostringstream message;
        message << "program " << (is_running(run_->program) ? "still running" : "ended") << "\n--- stderr ---\n"
                << stderr_text.substr(0, 4000) << "\n--- stdout ---\n"
                << stdout_text.substr(0, 2000);
        const char* artifacts = std::getenv("E2E_ARTIFACT_DIR");
#ifdef E2E_ARTIFACT_DIR
        if (artifacts == nullptr) artifacts = E2E_ARTIFACT_DIR;
#endif
        if (artifacts != nullptr) {
            const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string name = std::string(info->test_suite_name()) + "." + info->name();
            for (char& c : name) c = (c == '/') ? '_' : c;
            const std::filesystem::path dir = std::filesystem::path(artifacts) / name;
            std::filesystem::create_directories(dir);
            const int width = DisplayWidth(run_->display, DefaultScreen(run_->display));
            const int height = DisplayHeight(run_->display, DefaultScreen(run_->display));
            save_ppm(grab_screen(run_->display, {0, 0, width, height}), dir / "screen.ppm");
            std::error_code ignored;
            std::filesystem::copy_file(run_->program.stderr_path, dir / "stderr.txt",
                                       std::filesystem::copy_options::overwrite_existing, ignored);
            message << "\nscreenshot: " << (dir / "screen.ppm").string();
        }
        std::cerr << message.str() << "\n";
    }

    std::unique_ptr<ProgramRun> run_;
};

TEST_P(ScenarioTest, Runs) { std::get<1>(GetParam()).check(*run_); }

INSTANTIATE_TEST_SUITE_P(Programs, ScenarioTest,
                         ::testing::Combine(::testing::Values(Build::native, Build::wine),
                                            ::testing::ValuesIn(kScenarios)),
                         [](const ::testing::TestParamInfo<ScenarioTest::ParamType>& info) {
                             return std::string(build_name(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace e2e
