#pragma once

// Which files a run reads and writes.

#include <string>
#include <vector>

struct ZemHostFrame {
  std::string input;   // the PNG image to read
  std::string output;  // the PNG image to write
};

// The frames of a run, in order. input is a PNG image or a folder of them:
// - an image: the one frame, written to output, or into output under the
//   image's name when output is a folder;
// - a folder: its PNG images (".png" in any case), ordered by the last number
//   in their names and then by name (images without a number first), each
//   written into the folder output, which is made when missing, under its name.
// Throws std::runtime_error for an input that does not exist, a folder without
// PNG images, a folder output that is a file, and an output that would
// overwrite an input.
std::vector<ZemHostFrame> ZemHostFrames_list(const std::string &input, const std::string &output);
