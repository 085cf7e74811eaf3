// Runs the colour conversion and x264 on a thread of its own, so that reading
// and decoding the next frame overlaps the encoding of the frames before it.
// Decoded frames wait in a small ring of pixel buffers: the reader blocks while
// every buffer is taken, so memory stays at `depth` frames however fast the
// frames come.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "video_writer.hpp"

namespace nubo::videoenc {

class EncodeQueue {
public:
  // `stride` bytes per row of BGRA, `frame_bytes` per frame. Throws std::bad_alloc.
  EncodeQueue(FrameEncoder& encoder, std::size_t frame_bytes, int stride, std::size_t depth);
  // Stops the thread after the frame it is encoding; frames still waiting are dropped.
  ~EncodeQueue();
  EncodeQueue(const EncodeQueue&) = delete;
  EncodeQueue& operator=(const EncodeQueue&) = delete;

  // A free buffer for the next frame; waits while all are in use. Null once
  // encoding has failed (drain() says why).
  std::uint8_t* acquire();
  // Queues the buffer that acquire() gave, filled with the next frame.
  void submit(std::uint8_t* pixels);
  // Returns a buffer of acquire() unused (the frame could not be decoded).
  void give_back(std::uint8_t* pixels);
  // Waits until every queued frame is encoded; the first failure, if any.
  std::optional<std::string> drain();

private:
  void run();

  FrameEncoder& encoder_;
  int stride_;
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::uint8_t*> free_;
  std::deque<std::uint8_t*> waiting_;
  bool busy_ = false;
  bool stopping_ = false;
  std::optional<std::string> failure_;
  std::thread worker_;
};

}  // namespace nubo::videoenc
