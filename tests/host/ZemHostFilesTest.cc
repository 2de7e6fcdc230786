// The host's files: which frames a run reads and writes, PNG images in and
// out, and finding and loading the plug-in.
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/ZemHostFrames.h"
#include "host/ZemHostPlugin.h"
#include "host/ZemHostPng.h"
#include "tests/host/HostTestImages.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The message of the std::runtime_error that f throws, "" when it throws none.
template <typename F>
std::string errorOf(F &&f) {
  // Catching by this class also takes std::system_error and std::filesystem::filesystem_error,
  // which derive from it. An exception of another type passes through to GoogleTest, which fails
  // the test.
  try {
    f();
  } catch (const std::runtime_error &error) {
    return error.what();
  }
  return "";
}

// The list's order is kept and the folders are dropped, so one comparison with a plain list checks
// both which frames were chosen and how they were sorted.
std::vector<std::string> namesOf(const std::vector<ZemHostFrame> &frames, bool outputs) {
  std::vector<std::string> names;
  for (const ZemHostFrame &frame : frames) names.push_back(fs::path(outputs ? frame.output : frame.input).filename());
  return names;
}

// The expected order takes the last number in a name: take2_frame0004.png stands as 4, after
// FRAME3.PNG, and not as 2. A name without a number comes first. frame010.png and frame10.png both
// count as 10, and the list fixes which of the two leads. The extension matches in upper case too.
TEST(HostFrames, AFolderGivesItsPngImagesInTheOrderOfTheirNumbers) {
  TempFolder folder;
  for (const char *name : {"frame2.png", "frame10.png", "frame1.png", "FRAME3.PNG", "cover.png", "notes.txt",
                           "frame010.png", "take2_frame0004.png"})
    folder.write(std::string("in/") + name, "");
  // A folder that carries an image's extension must stay out of the frames, so the name alone
  // cannot decide what is listed.
  fs::create_directories(folder / "in/folder.png");
  // Neither out nor out/deeper exists yet: listing the frames also has to create the output folder
  // with its parent, as the last check confirms.
  const std::vector<ZemHostFrame> frames = ZemHostFrames_list(folder / "in", folder / "out/deeper");
  const std::vector<std::string> expected = {"cover.png",  "frame1.png",   "frame2.png",
                                             "FRAME3.PNG", "take2_frame0004.png", "frame010.png", "frame10.png"};
  EXPECT_EQ(namesOf(frames, false), expected);
  EXPECT_EQ(namesOf(frames, true), expected);
  EXPECT_EQ(fs::path(frames[0].input).parent_path(), folder / "in");
  EXPECT_EQ(fs::path(frames[0].output).parent_path(), folder / "out/deeper");
  EXPECT_TRUE(fs::is_directory(folder / "out/deeper"));
}

TEST(HostFrames, AnImageGivesOneFrameWrittenToTheOutputOrIntoItsFolder) {
  TempFolder folder;
  const std::string image = folder.write("in.png", "");
  // This folder has to exist before the call. The two cases differ in just that: out.png does not
  // exist and is taken as the file to write, while results is a folder and receives the input's
  // own name, giving results/in.png.
  fs::create_directory(folder / "results");
  const struct {
    std::string output, written;
  } cases[] = {{(folder / "out.png").string(), (folder / "out.png").string()},
               {(folder / "results").string(), (folder / "results/in.png").string()}};
  for (const auto &c : cases) {
    const std::vector<ZemHostFrame> frames = ZemHostFrames_list(image, c.output);
    // Stops the test here when the list is empty, before frames[0] is read.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].input, image);
    EXPECT_EQ(frames[0].output, c.written);
  }
}

// Input and output are compared by the place they lead to, not by spelling: in/../in is the folder
// in, and an image sent to its own folder would land on in/a1.png again. The messages still quote
// the folder path as the caller wrote it.
TEST(HostFrames, RefuseAMissingInputAnEmptyFolderAndOverwritingAnInput) {
  TempFolder folder;
  const std::string image = folder.write("in/a1.png", "");
  folder.write("empty/readme.txt", "");
  const std::string file = folder.write("file.txt", "");
  const struct {
    std::string input, output, message;
  } cases[] = {
      {(folder / "none").string(), (folder / "out").string(), "no image or folder at " + (folder / "none").string()},
      {(folder / "empty").string(), (folder / "out").string(),
       "no PNG images in the folder " + (folder / "empty").string()},
      {image, image, "the output " + image + " is the input image"},
      {image, (folder / "in").string(), "the output " + image + " is the input image"},
      {(folder / "in").string(), (folder / "in/../in").string(),
       "the output folder " + (folder / "in/../in").string() + " is the input folder"},
      {(folder / "in").string(), file, "the output " + file + " must be a folder for a folder of images"},
  };
  for (const auto &c : cases) EXPECT_EQ(errorOf([&] { ZemHostFrames_list(c.input, c.output); }), c.message);
}

TEST(HostPng, RoundTripsRgbaWithRowsFromTheBottom) {
  TempFolder folder;
  const ZemHostImage image = patternImage(5, 3);
  const std::string file = (folder / "image.png").string();
  ZemHostPng_write(file, image);
  // The second argument is the largest side accepted, so 5 x 3 passes. A round trip alone would
  // also succeed if neither direction turned the rows over, which is why the file is read again
  // below with libpng directly.
  EXPECT_EQ(readImage(file, 16), image);

  // The PNG's first row is the image's last.
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, file.c_str()));
  png.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE works from the width, height and format in png, so the header must be read and
  // the format set before this line.
  std::vector<uint8_t> topDown(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, topDown.data(), 0, nullptr));
  // Row 2 of the 5 pixel wide image starts at byte 2 * 5 * 4 = 40 and is 20 bytes long; it must
  // equal the first 20 bytes of the top-down data.
  EXPECT_EQ(0, memcmp(topDown.data(), image.pixels.data() + 2 * 5 * 4, 5 * 4));
  // The image is the one entry in the folder, so writing left no temporary file beside it.
  EXPECT_EQ(std::vector<fs::path>{folder / "image.png"},
            std::vector<fs::path>(fs::directory_iterator(folder.path()), fs::directory_iterator()));
}

TEST(HostPng, ReadsOtherColourTypesAsRgba) {
  TempFolder folder;
  const struct {
    const char *what;
    png_uint_32 format;
    std::vector<uint8_t> pixel;  // one pixel in format
    std::vector<uint8_t> rgba;
  } cases[] = {
      {"grey", PNG_FORMAT_GRAY, {100}, {100, 100, 100, 255}},
      {"grey and alpha", PNG_FORMAT_GA, {100, 7}, {100, 100, 100, 7}},
      {"rgb", PNG_FORMAT_RGB, {1, 2, 3}, {1, 2, 3, 255}},
      {"bgra", PNG_FORMAT_BGRA, {1, 2, 3, 4}, {3, 2, 1, 4}},
  };
  for (const auto &c : cases) {
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    png.width = png.height = 1;
    png.format = c.format;
    const std::string file = (folder / (std::string(c.what) + ".png")).string();
    // A row stride of 0 lets libpng work out the stride from the width and format.
    ASSERT_TRUE(png_image_write_to_file(&png, file.c_str(), 0, c.pixel.data(), 0, nullptr)) << c.what;
    EXPECT_EQ(readImage(file, 16).pixels, c.rgba) << c.what;
  }
}

// Both directions round to nearest. With alpha 128, 200 becomes 200 * 128 / 255 = 100.4, so 100,
// and comes back as 100 * 255 / 128 = 199.2, so 199: the trip may lose a level. Alpha 0 gives all
// zeros both ways, since the colour cannot be recovered.
TEST(HostPng, PremultipliesAndTakesThePremultiplicationOffToTheNearestValue) {
  const struct {
    std::vector<uint8_t> straight, premultiplied, back;
  } cases[] = {
      {{200, 100, 50, 128}, {100, 50, 25, 128}, {199, 100, 50, 128}},
      {{255, 1, 0, 255}, {255, 1, 0, 255}, {255, 1, 0, 255}},
      {{9, 8, 7, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{255, 255, 255, 1}, {1, 1, 1, 1}, {255, 255, 255, 1}},
  };
  for (const auto &c : cases) {
    ZemHostImage image{1, 1, c.straight};
    ZemHostImage_premultiply(image);
    EXPECT_EQ(image.pixels, c.premultiplied);
    // This works on the rounded result of the step above, in the same image, so the expected
    // values include the loss of both roundings.
    ZemHostImage_unpremultiply(image);
    EXPECT_EQ(image.pixels, c.back);
  }
  // Colours above their alpha (not premultiplied) come back at most white.
  ZemHostImage over{1, 1, {200, 40, 0, 100}};
  // 200 * 255 / 100 is 510 and is held at 255 instead of wrapping around in a byte; 40 gives 102,
  // and the alpha stays 100.
  ZemHostImage_unpremultiply(over);
  EXPECT_EQ(over.pixels, (std::vector<uint8_t>{255, 102, 0, 100}));
}

// A 16-bit RGB PNG of one pixel written with libpng's own writer, which adds
// no colour chunk unless asked: gamma, when given, is the file's gAMA.
void writeSixteenBitPixel(const std::string &file, const uint16_t (&rgb)[3], std::optional<double> gamma) {
  FILE *out = fopen(file.c_str(), "wb");
  // A failed assertion here returns from this helper alone; the calling test records the failure
  // and goes on.
  ASSERT_NE(out, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, out);
  png_set_IHDR(png, info, 1, 1, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The gamma has to be set before png_write_info, which writes the chunks that precede the
  // pixels.
  if (gamma) png_set_gAMA(png, info, *gamma);
  png_write_info(png, info);
  uint8_t row[6];
  // PNG stores 16-bit samples with the high byte first, so the bytes are split by hand, whatever
  // the machine's own byte order.
  for (int i = 0; i < 3; ++i) row[2 * i] = uint8_t(rgb[i] >> 8), row[2 * i + 1] = uint8_t(rgb[i]);
  png_write_row(png, row);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(out);
}

TEST(HostPng, ReadsSixteenBitsWithoutAColourChunkAsSrgb) {
  TempFolder folder;
  const std::string untagged = (folder / "untagged.png").string(), linear = (folder / "linear.png").string();
  // 0x3333 is 0x33 * 257, so scaling it to 8 bits gives exactly 0x33, and likewise for the other
  // two samples.
  writeSixteenBitPixel(untagged, {0x3333, 0x6666, 0x9999}, std::nullopt);
  writeSixteenBitPixel(linear, {0x3333, 0x6666, 0x9999}, 1.0);
  EXPECT_EQ(readImage(untagged, 16).pixels, (std::vector<uint8_t>{0x33, 0x66, 0x99, 255}))
      << "the samples scaled to 8 bits, as any image without colour information";
  // A file that says its samples are linear is encoded for the display (by
  // libpng's power of 1 / 2.2).
  const std::vector<uint8_t> encoded = readImage(linear, 16).pixels;
  ASSERT_EQ(encoded.size(), 4u);
  // 0x3333 is 0.2 of full scale, and 0.2 to the power 1 / 2.2 is about 0.481, or 123 of 255. In
  // the same way 0.4 gives 168 and 0.6 gives 202; the tolerance of 1 allows for rounding in
  // libpng.
  EXPECT_NEAR(encoded[0], 123, 1);
  EXPECT_NEAR(encoded[1], 168, 1);
  EXPECT_NEAR(encoded[2], 202, 1);
}

TEST(HostPng, ReadingFailsWithTheFileAndTheReason) {
  TempFolder folder;
  const std::string good = (folder / "good.png").string();
  ZemHostPng_write(good, patternImage(8, 8));
  const std::string bytes = readFile(good);
  const struct {
    std::string name, contents, reason;  // contents "-": no file
  } cases[] = {
      {"missing.png", "-", "No such file or directory"},
      {"text.png", "not an image", "Not a PNG file"},
      {"cut.png", bytes.substr(0, bytes.size() / 2), ""},
      {"large.png", bytes, "8 x 8 pixels is larger than the 4 pixels a side this host takes"},
  };
  for (const auto &c : cases) {
    const std::string file = (folder / c.name).string();
    if (c.contents != "-") folder.write(c.name, c.contents);
    // The limit is 4 + 12 = 16 pixels a side, except for large.png, where it is 4. That file holds
    // the same 8 x 8 image as good.png, so its size is the sole reason to refuse it.
    const std::string message = errorOf([&] { readImage(file, 4 + 12 * (c.name != "large.png")); });
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix.
    EXPECT_EQ(message.rfind("cannot read the image " + file + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST(HostPng, WritingFailsCleanly) {
  TempFolder folder;
  // The folder missing is never created, so the file cannot be opened. The writer must neither
  // create the folder nor leave anything behind.
  const std::string file = (folder / "missing/out.png").string();
  const std::string message = errorOf([&] { ZemHostPng_write(file, patternImage(2, 2)); });
  EXPECT_EQ(message.rfind("cannot write the image " + file + ": ", 0), 0u) << message;
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(HostPlugin, IsFoundAsAFileOrInABundleFolder) {
  TempFolder folder;
  const std::string named = folder.write("Named.bundle/Contents/MacOS/effect", "").string();
  folder.write("Named.bundle/Contents/Info.plist",
               "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>effect</string></dict></plist>");
  const std::string unnamed = folder.write("Thing.bundle/Contents/MacOS/Thing", "").string();
  const std::string escaping = folder.write("Escaping.bundle/Contents/MacOS/Escaping", "").string();
  // This executable name climbs out of the bundle to a file that does exist, so following it would
  // succeed and return Named.bundle's effect. The expected result is the file named after the
  // bundle itself, as for Thing.bundle, which has no Info.plist.
  folder.write("Escaping.bundle/Contents/Info.plist",
               "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>../../../Named.bundle/Contents/"
               "MacOS/effect</string></dict></plist>");
  const struct {
    std::string path, file;
  } cases[] = {
      {(folder / "Named.bundle").string(), named},
      {(folder / "Thing.bundle").string(), unnamed},
      {(folder / "Thing.bundle/").string(), unnamed},
      {(folder / "Escaping.bundle").string(), escaping},
      {named, named},
  };
  // Comparing as paths goes element by element, so a doubled slash from the input with a trailing
  // slash makes no difference.
  for (const auto &c : cases) EXPECT_EQ(fs::path(ZemHostPlugin_findFile(c.path)), fs::path(c.file)) << c.path;
}

TEST(HostPlugin, ThatIsMissingOrNotAPluginIsRefusedWithOneLine) {
  TempFolder folder;
  // The bundle has its folders but no executable, so the message must name the path where one was
  // expected.
  fs::create_directories(folder / "Empty.bundle/Contents/MacOS");
  const std::string text = folder.write("text.so", "not a shared object").string();
  const struct {
    std::string path, message;
  } cases[] = {
      {(folder / "none.bundle").string(), "no plug-in bundle or file at " + (folder / "none.bundle").string()},
      {(folder / "Empty.bundle").string(), (folder / "Empty.bundle").string() + " is not a plug-in bundle: it has no " +
                                               (folder / "Empty.bundle/Contents/MacOS/Empty").string()},
  };
  for (const auto &c : cases) EXPECT_EQ(errorOf([&] { ZemHostPlugin_findFile(c.path); }), c.message);

  const std::string notElf = errorOf([&] { ZemHostLibrary library(text); });
  // The rest of the message is the loader's own reason, whose wording varies between systems, so
  // just the prefix and the absence of a line break are checked.
  EXPECT_EQ(notElf.rfind(text + " is not an FFGL plug-in: ", 0), 0u) << notElf;
  EXPECT_EQ(notElf.find('\n'), std::string::npos);
  EXPECT_EQ(errorOf([] { ZemHostLibrary library(NOT_A_PLUGIN); }),
            std::string(NOT_A_PLUGIN) + " is not an FFGL plug-in: it has no plugMain");
}

TEST(HostPlugin, LoadsTheEntryPointOfAPlugin) {
  // Declared before the plug-in, the library is destroyed after it, so the entry point's library
  // object outlives its user.
  const ZemHostLibrary library(ZemHostPlugin_findFile(PASSTHROUGH_BUNDLE));
  ASSERT_NE(library.plugMain(), nullptr);
  ZemHostPlugin plugin(library.plugMain());
  const ZemHostDescription description = plugin.info();
  EXPECT_EQ(description.name, "Pass Through");
  EXPECT_EQ(description.uniqueId, "ZPTH");
}

}  // namespace
