/*
 * Checks that strip_jpeg_metadata takes APP1 and APP13 segments out of a JPEG header and copies
 * the other bytes unchanged. The small images are put together from named byte blocks, so an
 * expected result is the same list of blocks without the removed ones. Further tests cut or damage
 * such an image at each position and look at the size of the result. The last test runs an image
 * made by ImageMagick through the function and compares segment lists, scan bytes and decoded
 * pixels before and after.
 */
#include "shared/crypto/jpeg_strip.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/hex.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth {
namespace {

using Bytes = std::vector<uint8_t>;
using test::from_hex;
using namespace std::string_literals;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A marker segment: FF, marker, big-endian length (payload + 2), payload.
Bytes segment(uint8_t marker, const std::string& payload) {
    // The length field counts its own two bytes but not the marker: the 65-byte payload of kDqt
    // gives 67, written as 00 43. An empty payload gives 2, the smallest valid length. A payload
    // over 65533 bytes would not fit the 16-bit field.
    const size_t len = payload.size() + 2;
    Bytes out = {0xFF, marker, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

const Bytes kSoi = {0xFF, 0xD8};
const Bytes kEoi = {0xFF, 0xD9};
// The s suffix keeps the NUL bytes inside the payload. A plain literal converted to std::string
// would end after "JFIF". The blocks that follow rely on it in the same way.
const Bytes kApp0 = segment(0xE0, "JFIF\0\1\1\0\0\1\0\1\0\0"s);
const Bytes kExif = segment(0xE1, "Exif\0\0II*\0 camera GPS 51.5N"s);
// XMP travels in APP1 like Exif but with another identifier, so removal must go by the marker and
// not by the word "Exif".
const Bytes kExif2 = segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"s);
// The NUL is written with three octal digits, \000, so the 8 after it clearly belongs to "8BIM".
const Bytes kIptc = segment(0xED, "Photoshop 3.0\0008BIM caption"s);
const Bytes kDqt = segment(0xDB, std::string(65, '\x10'));
const Bytes kSof = segment(0xC0, "\x08\0\x10\0\x10\x01\x01\x11\0"s);
const Bytes kDht = segment(0xC4, std::string(20, '\x01'));
const Bytes kCom = segment(0xFE, "a comment");
// Start of scan with its header, then entropy-coded data that happens to contain FF E1 and FF ED
// (stuffed or not, the scan is never parsed).
const Bytes kScan = cat({segment(0xDA, "\x01\x01\0\0\x3f\0"s), from_hex("12 34 ff e1 00 04 ff ed 56 ff 00 9a")});

TEST(JpegStrip, SegmentTable) {
    const Bytes trailing = {'t', 'a', 'i', 'l'};
    // The length says 0x4000, or 16384 bytes, while the whole block has 8.
    const Bytes runaway_app1 = {0xFF, 0xE1, 0x40, 0x00, 'E', 'x', 'i', 'f'};  // length far past the end
    struct Row {
        const char* name;
        Bytes input;
        Bytes expected;
    };
    // The rule behind the rows is that the walk removes a segment only when its header and length
    // are sound. At the first spot that does not parse, the rest is copied as it is. In the row
    // with length 00 01, the first Exif segment goes, the walk stops at ff e1 00 01, and the
    // second Exif segment after it stays. Length 00 02 is valid and removes just the four header
    // bytes. Input without FF D8 in front comes back whole, even with an APP1 in it.
    const Row rows[] = {
        {"APP1 among the usual segments", cat({kSoi, kApp0, kExif, kDqt, kSof, kDht, kScan, kEoi}),
         cat({kSoi, kApp0, kDqt, kSof, kDht, kScan, kEoi})},
        {"two APP1 and one APP13", cat({kSoi, kExif, kApp0, kIptc, kExif2, kDqt, kScan, kEoi}),
         cat({kSoi, kApp0, kDqt, kScan, kEoi})},
        {"nothing to remove", cat({kSoi, kApp0, kCom, kDqt, kSof, kDht, kScan, kEoi}),
         cat({kSoi, kApp0, kCom, kDqt, kSof, kDht, kScan, kEoi})},
        {"bytes after the end of image are kept", cat({kSoi, kExif, kScan, kEoi, trailing}),
         cat({kSoi, kScan, kEoi, trailing})},
        {"end of image before any scan", cat({kSoi, kIptc, kEoi, trailing}), cat({kSoi, kEoi, trailing})},
        {"only metadata", cat({kSoi, kExif}), kSoi},
        {"runaway APP1 alone stays", cat({kSoi, kApp0, runaway_app1}), cat({kSoi, kApp0, runaway_app1})},
        {"runaway APP1 after a removed one", cat({kSoi, kIptc, kApp0, runaway_app1}), cat({kSoi, kApp0, runaway_app1})},
        {"length below 2 stops the walk", cat({kSoi, kExif, from_hex("ff e1 00 01"), kExif}),
         cat({kSoi, from_hex("ff e1 00 01"), kExif})},
        {"non-marker byte stops the walk", cat({kSoi, kExif, from_hex("00 ff e1 00 02")}),
         cat({kSoi, from_hex("00 ff e1 00 02")})},
        {"three bytes of a header left", cat({kSoi, kExif, from_hex("ff e1 00")}), cat({kSoi, from_hex("ff e1 00")})},
        {"one byte left", cat({kSoi, kExif, from_hex("ff")}), cat({kSoi, from_hex("ff")})},
        {"zero-length APP1 payload", cat({kSoi, from_hex("ff e1 00 02"), kScan}), cat({kSoi, kScan})},
        {"not a JPEG (PNG)", from_hex("89 50 4e 47 0d 0a 1a 0a 00 00 00 0d 49 48 44 52"),
         from_hex("89 50 4e 47 0d 0a 1a 0a 00 00 00 0d 49 48 44 52")},
        {"three bytes FF D8 FF", from_hex("ff d8 ff"), from_hex("ff d8 ff")},
        {"SOI and EOI only", from_hex("ff d8 ff d9"), from_hex("ff d8 ff d9")},
        {"empty", {}, {}},
        {"SOI reversed", cat({from_hex("d8 ff"), kExif}), cat({from_hex("d8 ff"), kExif})},
    };
    for (const Row& r : rows) EXPECT_EQ(strip_jpeg_metadata(r.input), r.expected) << r.name;
}

TEST(JpegStrip, TruncatedAndDamagedInputsNeverGrowOrCrash) {
    const Bytes full = cat({kSoi, kApp0, kExif, kIptc, kDqt, kSof, kDht, kScan, kEoi});
    // The bound includes full.size(), so both the empty input and the uncut image are tried.
    for (size_t n = 0; n <= full.size(); ++n) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        const Bytes out = strip_jpeg_metadata(cut);
        ASSERT_LE(out.size(), cut.size()) << n;
        // Only whole segments were taken out, so a second pass finds nothing more to remove.
        ASSERT_EQ(strip_jpeg_metadata(out), out) << n;
    }
    // Every single-byte change of the header area, to the values that matter most.
    for (size_t i = 0; i < full.size(); ++i) {
        // 00 and 01 can spoil a length, FF can pose as a marker start, D9 and DA can end the walk
        // early, and E1 can turn a kept segment into a removable one. What may be removed differs
        // with each change, so just the upper bound on the size is asserted. The outer loop runs
        // over the scan bytes too.
        for (uint8_t v : {0x00, 0x01, 0xFF, 0xD9, 0xDA, 0xE1}) {
            Bytes damaged = full;
            damaged[i] = v;
            ASSERT_LE(strip_jpeg_metadata(damaged).size(), damaged.size());
        }
    }
}

// Runs a shell command and returns its standard output.
std::string run(const std::string& cmd) {
    // The result stays empty when popen fails, which looks the same as a command that printed
    // nothing, and the exit status is dropped. Callers that depend on real output must check its
    // size or content. Error text is captured only when the command itself redirects it with 2>&1.
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[8192];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Markers of the segments before the scan, in order.
std::vector<uint8_t> header_markers(const Bytes& jpeg) {
    std::vector<uint8_t> markers;
    // Starts behind the two SOI bytes.
    size_t pos = 2;
    // Four bytes are needed to read a marker and its length. The walk also ends at DA, because
    // what follows the scan header is not made of segments.
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        markers.push_back(jpeg[pos + 1]);
        // The length covers itself but not the two marker bytes, hence the extra 2. A length past
        // the end moves pos out of range and the loop condition then stops the walk.
        pos += 2 + (static_cast<size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    }
    return markers;
}

// A real JPEG written by ImageMagick with XMP (APP1) and IPTC (APP13) profiles, to which an Exif APP1
// is added after the JFIF segment the way cameras place it. Stripping must remove all three and leave
// the decoded pixels unchanged.
TEST(JpegStrip, RealImageLosesMetadataButNotPixels) {
    if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick convert is not installed";
    test::TempDir dir;
    test::write_file(dir.file("meta.xmp"),
                     "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                     "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                     "rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Model='SecretCam'/>"
                     "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>");
    // IPTC IIM records 2:00 (version), 2:05 (object name), 2:80 (by-line).
    auto iptc = [](uint8_t number, const std::string& value) {
        // One record is 1C, record number 2, the dataset number, a two-byte big-endian size and
        // the value. "Home address" under number 5 becomes 1C 02 05 00 0C and its 12 characters.
        return std::string("\x1c\x02", 2) + static_cast<char>(number) + static_cast<char>(value.size() >> 8) +
               static_cast<char>(value.size() & 0xFF) + value;
    };
    test::write_file(dir.file("meta.iptc"),
                     iptc(0, std::string("\0\4", 2)) + iptc(5, "Home address") + iptc(80, "Jane Doe"));
    const std::string src = dir.file("src.jpg");
    const std::string cmd = "convert -size 24x16 gradient:red-blue -set comment 'kept comment' -profile " +
                            dir.file("meta.xmp") + " -profile " + dir.file("meta.iptc") + " -quality 90 " + src +
                            " 2>&1";
    // With 2>&1 in the command, a warning or error from convert appears in the output and fails
    // the test here with its text.
    ASSERT_EQ(run(cmd), "");
    std::string made = test::read_file(src);
    Bytes jpeg(made.begin(), made.end());
    auto markers = header_markers(jpeg);
    // These checks make sure the input really holds what is to be removed. Without them, a convert
    // that wrote no profiles would let the later absence checks pass for nothing. APP0 must also
    // come first, since the insertion below reads its length at a fixed place.
    ASSERT_GE(markers.size(), 3u);
    ASSERT_EQ(markers[0], 0xE0);
    ASSERT_EQ(std::count(markers.begin(), markers.end(), 0xE1), 1) << "XMP should be in an APP1 segment";
    ASSERT_EQ(std::count(markers.begin(), markers.end(), 0xED), 1) << "IPTC should be in an APP13 segment";
    ASSERT_EQ(std::count(markers.begin(), markers.end(), 0xFE), 1);

    // Insert the Exif APP1 after APP0.
    const size_t after_app0 = 2 + 2 + (static_cast<size_t>(jpeg[4]) << 8 | jpeg[5]);
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(after_app0), kExif.begin(), kExif.end());
    const std::string with_exif = dir.file("exif.jpg");
    test::write_file(with_exif, std::string(jpeg.begin(), jpeg.end()));

    const Bytes stripped = strip_jpeg_metadata(jpeg);
    const std::string out = dir.file("stripped.jpg");
    test::write_file(out, std::string(stripped.begin(), stripped.end()));

    auto kept = header_markers(stripped);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), 0xE1), 0);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), 0xED), 0);
    // The list is read again because jpeg now holds the added Exif segment. Dropping E1 and ED
    // from it gives the expected list, so the order and number of the kept segments are compared
    // too.
    markers = header_markers(jpeg);
    markers.erase(std::remove_if(markers.begin(), markers.end(), [](uint8_t m) { return m == 0xE1 || m == 0xED; }),
                  markers.end());
    EXPECT_EQ(kept, markers);
    const std::string stripped_text(stripped.begin(), stripped.end());
    EXPECT_EQ(stripped_text.find("SecretCam"), std::string::npos);
    EXPECT_EQ(stripped_text.find("Home address"), std::string::npos);
    EXPECT_EQ(stripped_text.find("GPS"), std::string::npos);
    EXPECT_NE(stripped_text.find("kept comment"), std::string::npos);
    // The scan and everything after it are byte-identical.
    const std::string jpeg_text(jpeg.begin(), jpeg.end());
    const size_t sos_in = jpeg_text.find("\xff\xda"s);
    const size_t sos_out = stripped_text.find("\xff\xda"s);
    ASSERT_NE(sos_in, std::string::npos);
    ASSERT_NE(sos_out, std::string::npos);
    EXPECT_EQ(stripped_text.substr(sos_out), jpeg_text.substr(sos_in));

    // The image decoder sees the same pixels, and ImageMagick no longer finds the profiles.
    const std::string pixels_before = run("convert " + with_exif + " -depth 8 rgb:- 2>/dev/null");
    const std::string pixels_after = run("convert " + out + " -depth 8 rgb:- 2>/dev/null");
    // Errors of convert are discarded here, so two failed runs would give two equal empty strings.
    // The size of 24 x 16 pixels at 3 bytes, 1152 in all, proves that decoding took place.
    ASSERT_EQ(pixels_before.size(), 24u * 16u * 3u);
    EXPECT_EQ(pixels_after, pixels_before);
    const std::string profiles = run("identify -format '%[profiles]' " + out + " 2>/dev/null");
    EXPECT_EQ(profiles.find("iptc"), std::string::npos) << profiles;
    EXPECT_EQ(profiles.find("xmp"), std::string::npos) << profiles;
    EXPECT_EQ(profiles.find("8bim"), std::string::npos) << profiles;
    // The counter-check: identify does report xmp for the unstripped image, so its absence above
    // is a result of the stripping.
    EXPECT_NE(run("identify -format '%[profiles]' " + with_exif + " 2>/dev/null").find("xmp"), std::string::npos);
}

}  // namespace
}  // namespace zenth
