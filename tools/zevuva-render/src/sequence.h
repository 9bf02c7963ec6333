// File name patterns of image sequences and frame lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zevuva::render {

// A file name, or a sequence pattern with the frame number as a run of '#'
// (one per digit) or a printf "%d" / "%0Nd" in its last path component.
class Pattern {
 public:
  explicit Pattern(const std::string& text);
  bool isSequence() const { return sequence_; }
  const std::string& text() const { return text_; }
  // The file of a frame; the text itself when this is no sequence.
  std::string path(int64_t frame) const;
  // Frames whose files exist, ascending.
  std::vector<int64_t> framesOnDisk() const;

 private:
  std::string text_;
  bool sequence_ = false;
  std::string prefix_, suffix_;
  int digits_ = 0;
};

// "1-100", "101-150", "7", "1-10,20-30": ascending frames without repeats.
// Throws Failure(Exit::Usage) for anything else.
std::vector<int64_t> parseFrames(const std::string& layout);

// "1-3,7,9-12" for messages.
std::string describeFrames(const std::vector<int64_t>& frames);

}  // namespace zevuva::render
