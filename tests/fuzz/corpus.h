#pragma once
// Picture files made in memory for the decoder's fuzzing and for the walk over
// bad files in the real window: one small valid file per format and depth, and
// damaged files made from them.
#include <cstddef>
#include <string>
#include <vector>

namespace plix::corpus {

// What the decoder must make of a sample.
enum class Expect { Loads, Fails, Either };

struct Sample {
    std::string name;                 // a file name with the extension the viewer lists
    std::vector<unsigned char> bytes;
    Expect expect = Expect::Either;
    int width = 0;                    // the size it decodes to, when it loads
    int height = 0;
};

// One small valid file per format: BMP at 1, 4, 8, 16, 24 and 32 bits (and one
// stored top-down), JPEG baseline and progressive, GIF (two frames; one
// interlaced), ICO and CUR, all of them w x h.
std::vector<Sample> validSamples(int w = 48, int h = 32);

// The fuzzer's seeds: the valid samples (small) and a few truncations of each.
std::vector<Sample> seeds();

// A few hundred bad files: truncations of every valid sample at many offsets,
// bit flips with a fixed seed, headers declaring 60000 x 60000, and other
// formats (PNG, TIFF, WebP, ICNS) under the viewer's extensions, all made from
// pictures of 160 x 240. Ordered, each name starting with its number: b001-...
std::vector<Sample> badFiles();

// For a GIF that may play within limitBytes, decodes the frames one after
// the other as the animation does and tells whether each is w x h, the first
// picture's size (the animation would jump otherwise); true for any other file.
bool framesKeepTheirScreen(const unsigned char* data, std::size_t size, int w, int h, std::size_t limitBytes);

// Writes the samples into folder (made if missing); false on an error.
bool writeAll(const std::vector<Sample>& samples, const std::string& folder);

}  // namespace plix::corpus
