/*
 * Passes pixel buffers between the caller and one worker thread. A buffer leaves free_ through
 * acquire(), enters waiting_ through submit(), and run() encodes it and returns it to free_. One
 * mutex guards the lists and flags, but is released while the encoder works, so the caller can
 * fill the next buffer meanwhile.
 */
#include "encode_queue.hpp"

#include <exception>
#include <new>

#include "protocol.hpp"

namespace nubo::videoenc {

EncodeQueue::EncodeQueue(FrameEncoder& encoder, std::size_t frame_bytes, int stride, std::size_t depth)
    : encoder_(encoder), stride_(stride) {
  buffers_.reserve(depth);
  for (std::size_t i = 0; i < depth; ++i) {
    buffers_.emplace_back(frame_bytes);
    free_.push_back(buffers_.back().data());
  }
  // Started last, because run() uses the lists at once.
  worker_ = std::thread([this] { run(); });
}

EncodeQueue::~EncodeQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

std::uint8_t* EncodeQueue::acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return failure_ || !free_.empty(); });
  // A failure wins even when a buffer is free.
  if (failure_) return nullptr;
  std::uint8_t* pixels = free_.front();
  free_.pop_front();
  return pixels;
}

void EncodeQueue::submit(std::uint8_t* pixels) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(pixels);
  }
  // acquire(), drain() and run() wait on the same variable for different conditions; waking just
  // one could wake the wrong one.
  changed_.notify_all();
}

void EncodeQueue::give_back(std::uint8_t* pixels) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(pixels);
  }
  changed_.notify_all();
}

std::optional<std::string> EncodeQueue::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The frame being encoded is no longer in waiting_, so without busy_ this would answer too
  // early.
  changed_.wait(lock, [&] { return failure_ || (waiting_.empty() && !busy_); });
  return failure_;
}

void EncodeQueue::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    std::uint8_t* pixels = waiting_.front();
    waiting_.pop_front();
    busy_ = true;
    lock.unlock();
    std::optional<std::string> failed;
    try {
      encoder_.append(pixels, stride_);
    } catch (const EncoderError& e) {
      failed = e.description();
    } catch (const std::bad_alloc&) {
      failed = "Cannot allocate a video frame";
    } catch (const std::exception& e) {
      failed = "Cannot append frame " + std::to_string(encoder_.frame_count()) + ": " + e.what();
    }
    lock.lock();
    busy_ = false;
    free_.push_back(pixels);
    // Keeps the first failure; drain() copies it, so it stays set.
    if (failed && !failure_) failure_ = std::move(failed);
    changed_.notify_all();
    if (failure_) {
      // Nothing more is encoded: the frames still waiting go back unused.
      for (std::uint8_t* p : waiting_) free_.push_back(p);
      waiting_.clear();
    }
  }
}

}  // namespace nubo::videoenc
