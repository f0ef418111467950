// Turns a text pixmap of the demo sources into a PNG: "colour C RRGGBBAA" lines name the pixel
// characters, every other line that is not empty or a comment is one row of pixels.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Expects width * height * 4 bytes in rgba, rows from the top without padding.
bool WriteRgbaPng(const std::string& path, int width, int height,
                  const std::vector<unsigned char>& rgba) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // The null test comes first because png_jmpbuf needs a valid png. With no error handler given,
    // libpng reports later errors by jumping back to this setjmp, which then returns nonzero and
    // runs the cleanup.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // The cast makes the offset a size_t product: at width 3, row 2 starts at byte 24.
        png_write_row(png, rgba.data() + static_cast<size_t>(y) * width * 4);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a write error may show only here.
    return std::fclose(file) == 0;
}

} // namespace

// Returns 2 for wrong usage and 1 for a bad pixmap or failed write. The PNG is opened only after
// the whole pixmap has passed, so a bad one leaves an existing PNG untouched.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pixmap_to_png PIXMAP PNG\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << argv[1] << ": cannot read\n";
        return 1;
    }
    std::map<char, unsigned long> colours;
    std::vector<std::string> rows;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Skipped lines count too, so messages give the line number in the file.
        ++number;
        // This test precedes the row case, so a row of pixels cannot begin with '#'.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.rfind("colour ", 0) == 0) {
            // 17 is 7 for "colour ", 1 for the character, 1 for the space and 8 digits.
            if (line.size() != 17 || line[8] != ' ') {
                std::cerr << argv[1] << ":" << number << ": expected colour C RRGGBBAA\n";
                return 1;
            }
            // A character named twice keeps its last colour.
            colours[line[7]] = std::strtoul(line.substr(9).c_str(), nullptr, 16);
            continue;
        }
        if (!rows.empty() && line.size() != rows.front().size()) {
            std::cerr << argv[1] << ":" << number << ": rows differ in width\n";
            return 1;
        }
        rows.push_back(line);
    }
    if (rows.empty()) {
        std::cerr << argv[1] << ": no rows\n";
        return 1;
    }
    const int width = static_cast<int>(rows.front().size());
    const int height = static_cast<int>(rows.size());
    std::vector<unsigned char> rgba;
    for (int y = 0; y < height; ++y) {
        for (char c : rows[y]) {
            // Looked up only after all lines are read, so colour lines may follow the rows.
            const auto it = colours.find(c);
            if (it == colours.end()) {
                std::cerr << argv[1] << ": row " << y << ": unknown colour '" << c << "'\n";
                return 1;
            }
            // Highest byte first gives R, G, B, A: FF8000C0 becomes FF, 80, 00, C0.
            for (int shift = 24; shift >= 0; shift -= 8) {
                rgba.push_back(static_cast<unsigned char>(it->second >> shift));
            }
        }
    }
    if (!WriteRgbaPng(argv[2], width, height, rgba)) {
        std::cerr << argv[2] << ": cannot write\n";
        return 1;
    }
    return 0;
}
