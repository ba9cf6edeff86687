// Draws the four fade curves over a 10-second fade from the tool's own
// fade_gain, so the usage page's picture is always the code's.
#include "bgm/audio.hpp"
#include "render/fade.hpp"

#include <cstdio>

namespace {

constexpr int width = 640, height = 360;
constexpr int left = 60, right = 150, top = 20, bottom = 50;
// This leaves a drawing area of 430 by 290 units. The wide right margin is kept for the legend.
constexpr int plot_width = width - left - right, plot_height = height - top - bottom;
constexpr int seconds = 10, steps = 200;

// One line of the picture: the pattern handed to bgm::fade_gain, and the label and colour used for
// it in the plot and the legend.
struct curve {
    std::int32_t pattern;
    const char* name;
    const char* colour;
};

constexpr curve curves[] = {
    {bgm::exponential, "0 exponential", "#1f77b4"},
    {bgm::linear, "1 linear", "#d62728"},
    {bgm::blend, "2 blend", "#2ca02c"},
    {bgm::cosine, "3 cosine", "#9467bd"},
};

// Because second is a double, the division keeps its fraction: 5 seconds gives 60 + 430 * 5 / 10 =
// 275.
double x_of(double second) {
    return left + plot_width * second / seconds;
}
double y_of(double gain) {
    return top + plot_height * (1.0 - gain);
}

} // namespace

int main(int argc, char** argv) {
    std::FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
    if (out == nullptr) {
        std::printf("Cannot create %s\n", argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                 "font-family=\"sans-serif\" font-size=\"12\">\n"
                 "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
                 width, height);
    for (int s = 0; s <= seconds; ++s)
        std::fprintf(out,
                     "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#ddd\"/>"
                     "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%d</text>\n",
                     x_of(s), top, x_of(s), top + plot_height, x_of(s), top + plot_height + 16, s);
    // Counting in whole tenths reaches 1.0 exactly, which adding 0.2 repeatedly might miss.
    for (int tenth = 0; tenth <= 10; tenth += 2)
        std::fprintf(out,
                     "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#ddd\"/>"
                     "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%.1f</text>\n",
                     left, y_of(tenth / 10.0), left + plot_width, y_of(tenth / 10.0), left - 6,
                     y_of(tenth / 10.0) + 4, tenth / 10.0);
    std::fprintf(out,
                 "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">seconds into a 10-second "
                 "fade</text>\n"
                 "<text x=\"16\" y=\"%.1f\" transform=\"rotate(-90 16 %.1f)\" "
                 "text-anchor=\"middle\">gain</text>\n",
                 x_of(seconds / 2.0), height - 10, y_of(0.5), y_of(0.5));

    constexpr std::int32_t frames = seconds * bgm::sample_rate;
    int legend_y = top + 10;
    for (const curve& c : curves) {
        // The points attribute stays open here. The loop appends to it and the last point closes
        // it.
        std::fprintf(out, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2\" points=\"",
                     c.colour);
        for (int step = 0; step < steps; ++step) {
            // Dividing before multiplying keeps the product below frames, so it can't overflow.
            // The greatest step is 199, so the samples stop short of the end of the fade.
            const std::int32_t x = frames / steps * step;
            std::fprintf(out, "%.1f,%.1f ", x_of(static_cast<double>(x) / bgm::sample_rate),
                         y_of(bgm::fade_gain(c.pattern, x, frames)));
        }
        // The final frame of the fade is frames - 1, and it gets its own point so that the curve
        // is drawn to its end.
        const std::int32_t last = frames - 1;
        std::fprintf(out, "%.1f,%.1f\"/>\n", x_of(static_cast<double>(last) / bgm::sample_rate),
                     y_of(bgm::fade_gain(c.pattern, last, frames)));
        std::fprintf(out,
                     "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"%s\" "
                     "stroke-width=\"2\"/><text x=\"%d\" y=\"%d\">%s</text>\n",
                     left + plot_width + 12, legend_y, left + plot_width + 32, legend_y, c.colour,
                     left + plot_width + 38, legend_y + 4, c.name);
        legend_y += 20;
    }
    std::fprintf(out, "</svg>\n");
    // Output is buffered, so a full disk may only show when fclose flushes it. That is why its
    // result counts as a write error too. Standard output is left open for the runtime to close.
    if (std::ferror(out) || (out != stdout && std::fclose(out) != 0)) {
        std::printf("Cannot write the picture\n");
        return 1;
    }
    return 0;
}
