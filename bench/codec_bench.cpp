// Decode and encode speed of our codec against libpng, libspng, stb_image and the
// zlib and ISA-L floors, on the same files in the same process.
//
//   codec_bench [benchmark flags] CORPUS [--max-files N] [--verify-only] [--strict]
//               [--skip-verify]
//
// Before timing, every contender's output is checked against libpng's; the findings
// go to standard error and into the JSON context ("verify/..."), so a table never
// shows the speed of a wrong result without saying so. --verify-only stops there;
// its exit status is 1 when a peer or floor disagrees, and with --strict also when
// our codec does. A set with files stb_image cannot read is not timed for it (noted
// in the JSON context). --skip-verify leaves the checks out (for profiling the timed loops).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "codec/pngimage.h"

using namespace pngcodec;

namespace {

using bench::Bytes;

// One file of a set, held in memory for the whole run so that the timed loops never touch the
// disk. LoadSet fills it in; the checks and the timed loops only read it.
struct Sample {
    std::string path;
    Bytes file;
    bench::PngInfo info;
    int channels = 0;
    size_t decodedBytes = 0;  // width x height x channels
    // Serves twice: the pixels each decoder's output is compared with, and the source pixels for
    // the libpng encoder and the two loops that deflate rows filtered beforehand.
    bench::Decoded reference;  // libpng
};

// The unit that is verified and timed: the files of one subfolder of the corpus. The registered
// benchmarks hold pointers to it, so it must stay where it is once they are added.
struct Set {
    std::string name;
    std::vector<Sample> samples;
    // Sum of bench::ImageBytes over the samples, so it counts packed rows as the file stores them,
    // not the decoded output. A 100 x 100 palette image at 8 bits adds 10000 bytes although it
    // decodes to 30000. Every timed loop reports its speed on this figure, which makes the rates
    // within a set comparable.
    uint64_t imageBytes = 0;
    bool stbReadsAll = true;
};

// Both flags start true and are overwritten from the counts at the end of a check. They are kept
// apart because main lets a disagreement of our codec fail the run only under --strict.
struct Verdicts {
    bool peersAgree = true;
    bool oursAgree = true;
};

// Rewrites our codec's bitmap as the RGB or RGBA samples libpng gives, so that Compare can go byte
// by byte. Returns an empty string on success, otherwise the reason no comparison is possible; out
// is filled only on success.
std::string OursToDecoded(TPNGObject& image, const Sample& s, bench::Decoded& out) {
    TChunkIHDR* h = image.Header();
    if (h->Width != s.info.width || h->Height != s.info.height) return "size differs";
    if (!h->PixelBits) return "no pixel store";
    // The depth of the bitmap in memory, not that of the file: it decides below whether a row
    // holds colours or palette indices.
    int bits = h->DibInfo.bmiHeader.biBitCount;
    out.width = h->Width;
    out.height = h->Height;
    out.channels = s.channels;
    out.pixels.assign(s.decodedBytes, 0);
    for (uint32_t y = 0; y < h->Height; ++y) {
        // Asks for each row's address instead of stepping through the store, so nothing here
        // depends on the order or padding of the bitmap's rows.
        const uint8_t* row = image.RowAddress(static_cast<int32_t>(y));
        uint8_t* o = &out.pixels[size_t(y) * h->Width * s.channels];
        for (uint32_t x = 0; x < h->Width; ++x, o += s.channels) {
            uint8_t r, g, b;
            if (bits == 24) {
                // The 24-bit bitmap stores blue first, so the three bytes are read in reverse of
                // the order in which they are written to out.
                b = row[3 * x];
                g = row[3 * x + 1];
                r = row[3 * x + 2];
            } else {
                // Indices are packed with the leftmost pixel in the highest bits. At 4 bits, x = 5
                // reads the low half of byte 2 and x = 4 its high half; at 1 bit, x = 10 reads
                // byte 1 shifted right by 7 - 2 = 5. Any other depth falls to palette entry 0.
                unsigned index = bits == 8 ? row[x]
                               : bits == 4 ? (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15u
                               : bits == 1 ? (row[x / 8] >> (7 - x % 8)) & 1u
                               : 0u;
                const TRGBQuad& q = h->DibInfo.bmiColors[index];
                r = q.rgbRed;
                g = q.rgbGreen;
                b = q.rgbBlue;
            }
            o[0] = r;
            o[1] = g;
            o[2] = b;
            // Without an alpha plane the reference's own alpha is copied in, so the comparison
            // then covers the colours alone. The reference has four channels here because LoadSet
            // drops files whose reference and expected channel counts differ. With a width of 10,
            // pixel (2,1) takes byte (10 + 2) * 4 + 3 = 51.
            if (s.channels == 4)
                o[3] = h->AlphaPlane ? h->AlphaPlane[size_t(y) * h->Width + x]
                                     : s.reference.pixels[(size_t(y) * h->Width + x) * 4 + 3];
        }
    }
    return {};
}

// Where two decodings first differ, or empty.
std::string Compare(const bench::Decoded& a, const bench::Decoded& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels)
        return "shape differs";
    // The loop indexes both buffers by a's length, so equal lengths must be established first.
    if (a.pixels.size() != b.pixels.size()) return "size differs";
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (a.pixels[i] != b.pixels[i]) {
            // Turns the byte offset back into a position. With 3 channels and a width of 10, byte
            // 37 belongs to pixel 12, which is (2,1), channel 1.
            size_t pixel = i / a.channels;
            return "pixel (" + std::to_string(pixel % a.width) + "," + std::to_string(pixel / a.width) +
                   ") channel " + std::to_string(i % a.channels) + ": " + std::to_string(a.pixels[i]) +
                   " vs " + std::to_string(b.pixels[i]);
        }
    return {};
}

// Without a '/' find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string FileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Checks every decoder against libpng; returns one line per contender. A file that
// stb_image refuses is counted apart from one it decodes differently.
Verdicts VerifyDecode(Set& set, std::vector<std::string>& report) {
    Verdicts v;
    // The denominators differ: our codec and libspng are measured against all files, stb_image
    // against those it did not refuse, and the floors against floorChecked.
    int oursOk = 0, spngOk = 0, stbOk = 0, stbRefused = 0, floorOk = 0, isalFloorOk = 0, floorChecked = 0;
    std::string oursFirst, spngFirst, stbFirst, stbRefusedFirst, floorFirst, isalFloorFirst;
    for (const Sample& s : set.samples) {
        std::string error;
        bench::Decoded stb;
        if (!bench::DecodeStb(s.file, s.channels, stb, error)) {
            // The increment comes after the test, so only the first refusal is kept as the example
            // for the report while all of them are counted.
            if (stbRefused++ == 0) stbRefusedFirst = FileName(s.path) + ": " + error;
        } else if (std::string d = Compare(s.reference, stb); !d.empty()) {
            if (stbFirst.empty()) stbFirst = FileName(s.path) + ": " + d;
        } else {
            ++stbOk;
        }

        bench::Decoded spng;
        if (!bench::DecodeSpng(s.file, spng, error)) {
            if (spngFirst.empty()) spngFirst = FileName(s.path) + ": " + error;
        } else if (std::string d = Compare(s.reference, spng); !d.empty()) {
            if (spngFirst.empty()) spngFirst = FileName(s.path) + ": " + d;
        } else {
            ++spngOk;
        }

        // Our codec reports failure by exception. It is caught per file, so one bad file counts as
        // a disagreement and the rest of the set is still checked.
        try {
            TMemoryStream stream(s.file.data(), s.file.size());
            TPNGObject image;
            image.LoadFromStream(stream);
            bench::Decoded ours;
            std::string d = OursToDecoded(image, s, ours);
            // A reason from the conversion takes precedence: Compare runs only when there is a
            // complete picture to compare.
            if (d.empty()) d = Compare(s.reference, ours);
            if (d.empty()) ++oursOk;
            else if (oursFirst.empty()) oursFirst = FileName(s.path) + ": " + d;
        } catch (const std::exception& e) {
            if (oursFirst.empty()) oursFirst = FileName(s.path) + ": " + e.what();
        }

        // The floor yields samples in the file's layout; those equal libpng's output
        // for plain 8-bit RGB and RGBA.
        if (s.info.bitDepth == 8 && s.info.interlace == 0 && !s.info.hasTrns &&
            (s.info.colorType == 2 || s.info.colorType == 6)) {
            ++floorChecked;
            auto floorAgrees = [&](bench::Inflater inflater) {
                std::vector<uint8_t> buffer(bench::FilteredBytes(s.info));
                // Serves as the row above the first one, which the filters take as zeros. Its
                // length is exactly one packed row, so it also supplies rowBytes below.
                std::vector<uint8_t> zeros(bench::PackedRowBytes(s.info.width, s.info.colorType, 8));
                bool ok = bench::InflateAndUnfilter(s.info, buffer.data(), buffer.size(), zeros.data(), inflater);
                size_t rowBytes = zeros.size();
                // Each floor row is led by its filter byte, the reference's rows are not. For 100
                // RGB pixels a row has 300 bytes: row 2 starts at 2 * 301 + 1 = 603 in the buffer
                // and at 600 in the reference.
                for (uint32_t y = 0; ok && y < s.info.height; ++y)
                    ok = std::memcmp(&buffer[y * (rowBytes + 1) + 1], &s.reference.pixels[y * rowBytes],
                                     rowBytes) == 0;
                return ok;
            };
            if (floorAgrees(bench::Inflater::Zlib)) ++floorOk;
            else if (floorFirst.empty()) floorFirst = FileName(s.path);
            if (floorAgrees(bench::Inflater::Isal)) ++isalFloorOk;
            else if (isalFloorFirst.empty()) isalFloorFirst = FileName(s.path);
        }
    }
    int n = static_cast<int>(set.samples.size());
    // Formats one contender's line. The first failure is named only when the counts differ, so a
    // full match stays short.
    auto line = [&](const char* who, int ok, int of, const std::string& first) {
        std::string text = std::string(who) + " " + std::to_string(ok) + "/" + std::to_string(of) + " agree";
        if (ok != of) text += " (first: " + first + ")";
        return text;
    };
    report.push_back(line("ours", oursOk, n, oursFirst));
    report.push_back(line("libspng", spngOk, n, spngFirst));
    report.push_back(line("stb_image", stbOk, n - stbRefused, stbFirst));
    if (stbRefused)
        report.push_back("stb_image cannot read " + std::to_string(stbRefused) + " (first: " + stbRefusedFirst +
                         "), not timed on this set");
    // A set without a plain 8-bit RGB or RGBA file gets no floor lines. Both floor counts are then
    // 0 and equal floorChecked, so the verdict is unaffected.
    if (floorChecked) {
        report.push_back(line("floor", floorOk, floorChecked, floorFirst));
        report.push_back(line("floor-isal", isalFloorOk, floorChecked, isalFloorFirst));
    }
    // Read by main when it registers the benchmarks, which is why the set is passed in non-const
    // and must be verified first. When the checks are skipped the flag keeps its initial true.
    set.stbReadsAll = stbRefused == 0;
    // A refusal by stb_image is no disagreement: it is taken out of the total that stbOk must
    // reach.
    v.peersAgree = spngOk == n && stbOk == n - stbRefused && floorOk == floorChecked &&
                   isalFloorOk == floorChecked;
    v.oursAgree = oursOk == n;
    return v;
}

// Our encoder's output must decode (by libpng) to the source pixels; with the same
// settings its zlib stream should equal libpng's.
Verdicts VerifyEncode(const Set& set, std::vector<std::string>& report) {
    Verdicts v;
    int roundTrips = 0, sameStream = 0, fastRoundTrips = 0, libpngOk = 0;
    std::string first, fastFirst;
    for (const Sample& s : set.samples) {
        std::string error;
        Bytes libpngFile;
        bench::PngInfo libpngInfo;
        // Level 7 and 65535-byte IDAT chunks are also what the timed EncodeLibpng uses, so the
        // file checked is made the same way as the file timed. Its parsed image data is kept for
        // the stream comparison with ours.
        if (bench::EncodeLibpngRgb(s.reference.pixels.data(), s.info.width, s.info.height, 7, 65535,
                                   libpngFile, error) &&
            bench::ParsePng(libpngFile, libpngInfo, error)) {
            bench::Decoded back;
            if (bench::DecodeLibpng(libpngFile, back, error) && Compare(s.reference, back).empty())
                ++libpngOk;
        }
        try {
            TMemoryStream in(s.file.data(), s.file.size());
            TPNGObject image;
            image.LoadFromStream(in);
            TMemoryStream out;
            image.SaveToStream(out);
            bench::Decoded back;
            bench::PngInfo ourInfo;
            // Judging our file with libpng instead of our own decoder keeps an error shared by our
            // reader and writer from cancelling itself out.
            if (!bench::DecodeLibpng(out.Bytes(), back, error)) {
                if (first.empty()) first = FileName(s.path) + ": libpng refuses it: " + error;
                continue;
            }
            if (std::string d = Compare(s.reference, back); !d.empty()) {
                if (first.empty()) first = FileName(s.path) + ": " + d;
                continue;
            }
            ++roundTrips;
            // Compares the concatenated IDAT payloads, so a different division into chunks does
            // not count as a difference. The result is only reported: it has no part in the
            // verdict.
            if (bench::ParsePng(out.Bytes(), ourInfo, error) && ourInfo.idat == libpngInfo.idat)
                ++sameStream;
        } catch (const std::exception& e) {
            if (first.empty()) first = FileName(s.path) + ": " + e.what();
        }
        try {
            // Loads the file anew, so the fast save starts from a freshly decoded image and not
            // from the object that has just been saved.
            TMemoryStream in(s.file.data(), s.file.size());
            TPNGObject image;
            image.LoadFromStream(in);
            image.FastDeflate = true;
            TMemoryStream out;
            image.SaveToStream(out);
            bench::Decoded back;
            std::string d = bench::DecodeLibpng(out.Bytes(), back, error) ? Compare(s.reference, back)
                                                                          : "libpng refuses it: " + error;
            if (d.empty()) ++fastRoundTrips;
            else if (fastFirst.empty()) fastFirst = FileName(s.path) + ": " + d;
        } catch (const std::exception& e) {
            if (fastFirst.empty()) fastFirst = FileName(s.path) + ": " + e.what();
        }
    }
    int n = static_cast<int>(set.samples.size());
    std::string text = "ours " + std::to_string(roundTrips) + "/" + std::to_string(n) +
                       " round-trip, " + std::to_string(sameStream) + "/" + std::to_string(n) +
                       " zlib stream identical to libpng's";
    if (roundTrips != n) text += " (first: " + first + ")";
    report.push_back(text);
    text = "ours-fast " + std::to_string(fastRoundTrips) + "/" + std::to_string(n) + " round-trip";
    if (fastRoundTrips != n) text += " (first: " + fastFirst + ")";
    report.push_back(text);
    report.push_back("libpng " + std::to_string(libpngOk) + "/" + std::to_string(n) + " round-trip");
    // Our codec must round-trip every file with both the default and the fast save. One failure in
    // either clears the flag for the set.
    v.oursAgree = roundTrips == n && fastRoundTrips == n;
    v.peersAgree = libpngOk == n;
    return v;
}

// Loads up to maxFiles usable files of one corpus folder, in name order, so repeated runs on the
// same folder measure the same files. A file that libpng cannot decode is reported and left out,
// since there would be nothing to check it against.
Set LoadSet(const std::string& corpus, const std::string& name, size_t maxFiles) {
    Set set;
    set.name = name;
    for (const std::string& path : bench::PngFilesIn(corpus + "/" + name)) {
        // The limit counts accepted samples, not files looked at: with a limit of 4 and a broken
        // second file, the first, third, fourth and fifth are taken.
        if (set.samples.size() >= maxFiles) break;
        Sample s;
        s.path = path;
        s.file = bench::ReadFile(path);
        std::string error;
        if (!bench::ParsePng(s.file, s.info, error) || !bench::DecodeLibpng(s.file, s.reference, error)) {
            std::fprintf(stderr, "codec_bench: skipping %s: %s\n", path.c_str(), error.c_str());
            continue;
        }
        s.channels = bench::ChannelsFor(s.info);
        // Starting the product with size_t keeps it out of 32-bit arithmetic: 40000 x 40000 x 3 is
        // 4800000000, more than 32 bits can hold.
        s.decodedBytes = size_t{s.info.width} * s.info.height * s.channels;
        // Later code indexes the reference with s.channels, so a file for which the two counts
        // differ must not get into the set.
        if (s.reference.channels != s.channels) {
            std::fprintf(stderr, "codec_bench: skipping %s: libpng gives %d channels\n", path.c_str(),
                         s.reference.channels);
            continue;
        }
        // Must come before the move below, which empties the sample.
        set.imageBytes += bench::ImageBytes(s.info);
        set.samples.push_back(std::move(s));
    }
    return set;
}

// ---------------------------------------------------------------------------------
// Timed loops. One iteration handles every file of the set once; each decoder gets a
// fresh output buffer per file, as an application decoding a file would.

void DecodeOurs(benchmark::State& state, const Set* set) {
    // The streams are built before the loop starts the clock, so setting them up is not part of
    // the measurement.
    std::vector<std::unique_ptr<TMemoryStream>> streams;
    for (const Sample& s : set->samples)
        streams.push_back(std::make_unique<TMemoryStream>(s.file.data(), s.file.size()));
    try {
        for (auto _ : state)
            for (auto& stream : streams) {
                // The previous pass left the position behind the data it read; without the rewind
                // the second iteration would find no file to load.
                stream->SetPosition(0);
                // Declared inside the loop, so creating the object, its pixel store and their
                // release are all timed, as the output buffers of the other decoders are.
                TPNGObject image;
                image.LoadFromStream(*stream);
                // Makes the compiler treat the result as used, so that the decoding cannot be
                // optimized away.
                benchmark::DoNotOptimize(image.Header()->PixelBits);
            }
    } catch (const std::exception& e) {
        // Marks the benchmark as failed in the report instead of letting the exception end the
        // whole run; the other benchmarks still go ahead.
        state.SkipWithError(e.what());
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set->imageBytes));
}

void DecodeLibpng(benchmark::State& state, const Set* set) {
    std::string error;
    for (auto _ : state)
        for (const Sample& s : set->samples) {
            // A plain array new leaves the bytes uninitialized. A vector would zero them first,
            // and that time would be charged to the decoder.
            std::unique_ptr<uint8_t[]> pixels(new uint8_t[s.decodedBytes]);
            if (!bench::DecodeLibpngInto(s.file, pixels.get(), s.decodedBytes, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            benchmark::DoNotOptimize(pixels.get());
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set->imageBytes));
}

void DecodeStb(benchmark::State& state, const Set* set) {
    std::string error;
    for (auto _ : state)
        for (const Sample& s : set->samples)
            if (!bench::DecodeStbOnce(s.file, s.channels, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set->imageBytes));
}

void DecodeSpng(benchmark::State& state, const Set* set) {
    std::string error;
    for (auto _ : state)
        for (const Sample& s : set->samples) {
            std::unique_ptr<uint8_t[]> pixels(new uint8_t[s.decodedBytes]);
            if (!bench::DecodeSpngInto(s.file, pixels.get(), s.decodedBytes, s.channels, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            benchmark::DoNotOptimize(pixels.get());
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set->imageBytes));
}

// Inflate (zlib or ISA-L) of the image data already gathered from its chunks, and
// unfiltering in place block by block: no chunk walk, no CRC, no sample conversion,
// no de-interlacing.
void DecodeFloorWith(benchmark::State& state, const Set* set, bench::Inflater inflater) {
    // One zero row serves all images and is made outside the timing. 65536 * 8 = 524288 bytes are
    // enough for a row of 65536 pixels at 8 bytes each, the size of a 16-bit RGBA pixel.
    std::vector<uint8_t> zeros(65536 * 8);
    for (auto _ : state)
        for (const Sample& s : set->samples) {
            // Larger than the image itself, because the rows are unfiltered in place with their
            // filter bytes still between them. For 100 x 100 RGB that is 100 * 301 = 30100 bytes.
            size_t size = bench::FilteredBytes(s.info);
            std::unique_ptr<uint8_t[]> rows(new uint8_t[size]);
            if (!bench::InflateAndUnfilter(s.info, rows.get(), size, zeros.data(), inflater)) {
                state.SkipWithError("inflate failed");
                return;
            }
            benchmark::DoNotOptimize(rows.get());
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set->imageBytes));
}

void DecodeFloor(benchmark::State& state, const Set* set) {
    DecodeFloorWith(state, set, bench::Inflater::Zlib);
}

void DecodeFloorIsal(benchmark::State& state, const Set* set) {
    DecodeFloorWith(state, set, bench::Inflater::Isal);
}

// Common body of the three timings of our encoder. Decoding happens once, before the clock starts;
// each iteration then saves the same images again, so only SaveToStream and the clearing of its
// buffer are measured.
void EncodeOursWith(benchmark::State& state, const Set* set, bool fast, uint8_t threads = 0) {
    std::vector<std::unique_ptr<TPNGObject>> images;
    int64_t outBytes = 0;
    try {
        for (const Sample& s : set->samples) {
            TMemoryStream in(s.file.data(), s.file.size());
            images.push_back(std::make_unique<TPNGObject>());
            images.back()->LoadFromStream(in);
            images.back()->FastDeflate = fast;
            // The fast save as --fast makes it: every filter to choose from.
            if (fast) images.back()->FilterSet = 0x1F;
            images.back()->SaveThreads = threads;
        }
        // Each image's output kept from pass to pass, as a program that saves often
        // would keep its buffers: the passes time the encoder, not the growth of a
        // fresh vector (libpng's row gets the same).
        std::vector<TMemoryStream> outs(images.size());
        for (auto _ : state) {
            // Reset at each pass, so the out_bytes counter gives the size of one pass over the
            // set, however many iterations the library chooses to run.
            outBytes = 0;
            for (size_t k = 0; k < images.size(); ++k) {
                TMemoryStream& out = outs[k];
                // Empties the stream from the pass before; otherwise the new file would not start
                // from an empty output and Size would not be that of one file.
                out.Clear();
                images[k]->SaveToStream(out);
                outBytes += out.Size();
                benchmark::DoNotOptimize(out.Bytes().data());
            }
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set->imageBytes));
    state.counters["out_bytes"] = double(outBytes);
}

void EncodeOurs(benchmark::State& state, const Set* set) { EncodeOursWith(state, set, false); }

// Runs with two threads. Its counterpart below uses one, so the pair shows what the second thread
// gains.
void EncodeOursFast(benchmark::State& state, const Set* set) { EncodeOursWith(state, set, true, 2); }

void EncodeOursFastOneThread(benchmark::State& state, const Set* set) { EncodeOursWith(state, set, true, 1); }

void EncodeLibpng(benchmark::State& state, const Set* set) {
    std::string error;
    int64_t outBytes = 0;
    std::vector<Bytes> outs(set->samples.size());  // kept from pass to pass, as ours
    for (auto _ : state) {
        outBytes = 0;
        for (size_t k = 0; k < set->samples.size(); ++k) {
            const Sample& s = set->samples[k];
            Bytes& out = outs[k];
            // Reads the reference as 8-bit RGB, three bytes a pixel. That is why main registers
            // this loop only for sets that pass its colour type and depth test.
            if (!bench::EncodeLibpngRgb(s.reference.pixels.data(), s.info.width, s.info.height, 7, 65535,
                                        out, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            outBytes += int64_t(out.size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set->imageBytes));
    state.counters["out_bytes"] = double(outBytes);
}

// zlib deflate at level 7 of rows already Sub-filtered: no filtering, no chunks, no CRC.
void EncodeFloor(benchmark::State& state, const Set* set) {
    // Filtering is done once, ahead of the timing, so the loop measures deflate alone.
    std::vector<Bytes> filtered;
    for (const Sample& s : set->samples) {
        size_t rowBytes = size_t{s.info.width} * 3;
        // One byte more per row for the filter type: 100 pixels make rows of 301 bytes, and row y
        // starts at y * 301.
        Bytes rows((rowBytes + 1) * s.info.height);
        for (uint32_t y = 0; y < s.info.height; ++y)
            bench::SubFilterRow(&s.reference.pixels[y * rowBytes], rowBytes, 3, &rows[y * (rowBytes + 1)]);
        filtered.push_back(std::move(rows));
    }
    // A single buffer is reused for all images and passes; only the returned sizes are needed, not
    // the compressed data.
    Bytes out;
    int64_t outBytes = 0;
    for (auto _ : state) {
        outBytes = 0;
        for (const Bytes& rows : filtered) outBytes += int64_t(bench::DeflateInto(rows.data(), rows.size(), 7, out));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set->imageBytes));
    state.counters["out_bytes"] = double(outBytes);
}

// The fast save before the fast encoder: rows Up-filtered, ISA-L at level 1. Kept as
// the reference the fast encoder's file sizes are held to.
void EncodeIsalUp(benchmark::State& state, const Set* set) {
    std::vector<Bytes> filtered;
    for (const Sample& s : set->samples) {
        size_t rowBytes = size_t{s.info.width} * 3;
        Bytes rows((rowBytes + 1) * s.info.height);
        const Bytes zeros(rowBytes, 0);
        // The row above is taken from the unfiltered reference, as the Up filter requires, while
        // the result goes to a separate buffer. Row 0 has nothing above it and is filtered against
        // zeros, which leaves its bytes unchanged.
        for (uint32_t y = 0; y < s.info.height; ++y)
            bench::UpFilterRow(&s.reference.pixels[y * rowBytes],
                               y ? &s.reference.pixels[(y - 1) * rowBytes] : zeros.data(), rowBytes,
                               &rows[y * (rowBytes + 1)]);
        filtered.push_back(std::move(rows));
    }
    Bytes out;
    int64_t outBytes = 0;
    for (auto _ : state) {
        outBytes = 0;
        for (const Bytes& rows : filtered) outBytes += int64_t(bench::DeflateIsalFastInto(rows.data(), rows.size(), out));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set->imageBytes));
    state.counters["out_bytes"] = double(outBytes);
}

// Returns the exit status 2, so main can print the usage and leave in one statement; 1 is kept for
// a failed check or an unusable corpus.
int Usage() {
    std::fprintf(stderr,
                 "usage: codec_bench [benchmark flags] CORPUS [--max-files N] [--verify-only] [--strict]\n"
                 "                   [--skip-verify]\n");
    return 2;
}

// Puts the report lines into one string, since a context entry holds a single value. The separator
// is added only once there is text, so nothing leads or trails.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += (text.empty() ? "" : "; ") + l;
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Every decoder gets freed memory back from the heap, whatever ran before it: by
    // default glibc maps a large block afresh (a page fault per page, costly in a VM)
    // until some earlier free has raised its threshold, so the order the benchmarks
    // run in would decide who pays for fresh pages.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // Freed memory at the top of the heap goes back to the system only beyond 512 << 20 =
    // 536870912 bytes, so pages released by one iteration stay mapped for the next.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    // Must run before the loop below: it removes the benchmark library's own flags from argv and
    // lowers argc, and whatever is left unrecognized ends in the usage text.
    benchmark::Initialize(&argc, argv);
    std::string corpus;
    size_t maxFiles = 4;
    bool verifyOnly = false, strict = false, skipVerify = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The option needs a value after it; given last, it matches no branch and leads to the
        // usage text. A value that is not a number reads as 0, which loads no files except for the
        // mixed set.
        if (a == "--max-files" && i + 1 < argc) maxFiles = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--verify-only") verifyOnly = true;
        else if (a == "--strict") strict = true;
        else if (a == "--skip-verify") skipVerify = true;
        else if (!a.empty() && a[0] != '-' && corpus.empty()) corpus = a;
        else return Usage();
    }
    if (corpus.empty()) return Usage();

    EnsureChunkRegistry();
    // The sets live until the end of main: the benchmarks keep pointers to them.
    static std::vector<Set> sets;
    benchmark::AddCustomContext("codec/inflater",
                                BuildInflateLibrary() == InflateLibrary::Isal ? "isal" : "zlib");
    try {
        for (const char* name : {"photo", "screen", "ui", "sprite", "mixed"}) {
            if (!std::filesystem::is_directory(corpus + "/" + name)) continue;
            // The mixed folder is taken whole: SIZE_MAX as the limit is never reached.
            Set set = LoadSet(corpus, name, std::string(name) == "mixed" ? SIZE_MAX : maxFiles);
            // Empty sets are dropped here, so the checks and loops that follow can count on at
            // least one sample.
            if (!set.samples.empty()) sets.push_back(std::move(set));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "codec_bench: %s\n", e.what());
        return 1;
    }
    if (sets.empty()) {
        std::fprintf(stderr, "codec_bench: no PNG files under %s\n", corpus.c_str());
        return 1;
    }

    bool peersAgree = true, oursAgree = true;
    for (Set& set : sets) {
        // Context entries are printed at the head of the benchmark report, so they have to be
        // added before the benchmarks are run.
        benchmark::AddCustomContext("set/" + set.name, std::to_string(set.samples.size()) + " files, " +
                                                           std::to_string(set.imageBytes) + " image bytes");
        if (skipVerify) continue;
        std::vector<std::string> report;
        Verdicts v = VerifyDecode(set, report);
        benchmark::AddCustomContext("verify/decode/" + set.name, Join(report));
        // Printed only under --verify-only; a timed run carries the findings in the context alone.
        if (verifyOnly) std::fprintf(stderr, "verify decode %-7s %s\n", set.name.c_str(), Join(report).c_str());
        peersAgree &= v.peersAgree;
        oursAgree &= v.oursAgree;
        bool truecolour = true;
        // The encode checks handle pixels as 8-bit RGB, so a single file of another colour type or
        // depth takes the whole set out of them.
        for (const Sample& s : set.samples) truecolour &= s.info.colorType == 2 && s.info.bitDepth == 8;
        if (truecolour) {
            report.clear();
            v = VerifyEncode(set, report);
            benchmark::AddCustomContext("verify/encode/" + set.name, Join(report));
            if (verifyOnly)
                std::fprintf(stderr, "verify encode %-7s %s\n", set.name.c_str(), Join(report).c_str());
            peersAgree &= v.peersAgree;
            oursAgree &= v.oursAgree;
        }
    }
    if (verifyOnly) {
        benchmark::Shutdown();
        // With the peers in agreement and our codec not, this gives 0, but 1 under --strict. A
        // disagreeing peer gives 1 either way.
        return peersAgree && (oursAgree || !strict) ? 0 : 1;
    }

    auto add = [](const std::string& name, void (*fn)(benchmark::State&, const Set*), const Set* set) {
        // Wall-clock time is needed because the fast save may use a second thread, whose work the
        // main thread's CPU time would not show.
        benchmark::RegisterBenchmark(name.c_str(), fn, set)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    // The addresses of the elements are handed out from here on, so the vector must not grow any
    // more: a reallocation would leave the benchmarks with dangling pointers.
    for (const Set& set : sets) {
        add("decode/" + set.name + "/ours", DecodeOurs, &set);
        add("decode/" + set.name + "/libpng", DecodeLibpng, &set);
        add("decode/" + set.name + "/libspng", DecodeSpng, &set);
        if (set.stbReadsAll) add("decode/" + set.name + "/stb_image", DecodeStb, &set);
        add("decode/" + set.name + "/floor", DecodeFloor, &set);
        add("decode/" + set.name + "/floor-isal", DecodeFloorIsal, &set);
    }
    for (const Set& set : sets) {
        bool truecolour = true;
        for (const Sample& s : set.samples) truecolour &= s.info.colorType == 2 && s.info.bitDepth == 8;
        // The same condition as for the encode checks, so an encode timing is registered only for
        // sets to which those checks apply.
        if (!truecolour) continue;
        add("encode/" + set.name + "/ours", EncodeOurs, &set);
        add("encode/" + set.name + "/ours-fast", EncodeOursFast, &set);
        add("encode/" + set.name + "/ours-fast-1t", EncodeOursFastOneThread, &set);
        add("encode/" + set.name + "/libpng", EncodeLibpng, &set);
        add("encode/" + set.name + "/floor", EncodeFloor, &set);
        add("encode/" + set.name + "/isal-up", EncodeIsalUp, &set);
    }
    // Sprite sheets (RGBA with large clear areas): the fast save's bytes against the
    // default's, where the fast encoder looks at the pixel before too.
    for (const Set& set : sets) {
        // Here the out_bytes counters matter more than the times. The one-thread variant is used
        // for the fast save.
        if (set.name != "sprite") continue;
        add("sizes/" + set.name + "/ours", EncodeOurs, &set);
        add("sizes/" + set.name + "/ours-fast-1t", EncodeOursFastOneThread, &set);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
