// A lock-free ring of stereo frames between one producer (the program's thread) and one consumer
// (the sound device's callback). Neither side ever waits for the other.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace host {

class FrameRing {
  public:
    static constexpr size_t CHANNELS = 2;

    // The capacity is rounded up to a power of two so that positions wrap with a mask.
    explicit FrameRing(size_t minimumFrames)
        : capacity_(std::bit_ceil(std::max<size_t>(minimumFrames, 2))),
          mask_(capacity_ - 1),
          samples_(std::make_unique<int16_t[]>(capacity_ * CHANNELS)) {}
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    size_t Capacity() const { return capacity_; }

    // Frames held now. Exact on either side for its own purposes: the producer sees at least the
    // free space it may use, the consumer at least the frames it may take.
    size_t Size() const {
        return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
    }
    size_t Free() const { return capacity_ - Size(); }

    // Producer: appends as many whole frames of `interleaved` as fit; returns the frames taken.
    size_t Push(std::span<const int16_t> interleaved) {
        const size_t write = write_.load(std::memory_order_relaxed);
        const size_t read = read_.load(std::memory_order_acquire);
        const size_t frames = std::min(interleaved.size() / CHANNELS, capacity_ - (write - read));
        CopyIn(write, interleaved.first(frames * CHANNELS));
        write_.store(write + frames, std::memory_order_release);
        return frames;
    }

    // Consumer: takes up to out.size() / 2 frames; returns the frames taken.
    size_t Pop(std::span<int16_t> out) {
        const size_t read = read_.load(std::memory_order_relaxed);
        const size_t write = write_.load(std::memory_order_acquire);
        const size_t frames = std::min(out.size() / CHANNELS, write - read);
        CopyOut(read, out.first(frames * CHANNELS));
        read_.store(read + frames, std::memory_order_release);
        return frames;
    }

    // Frames the consumer has taken since the start (it only grows): lets the producer see that
    // the device is still moving.
    size_t Consumed() const { return read_.load(std::memory_order_acquire); }

  private:
    void CopyIn(size_t position, std::span<const int16_t> from) {
        const size_t start = (position & mask_) * CHANNELS;
        const size_t first = std::min(from.size(), capacity_ * CHANNELS - start);
        std::copy_n(from.begin(), first, samples_.get() + start);
        std::copy(from.begin() + first, from.end(), samples_.get());
    }
    void CopyOut(size_t position, std::span<int16_t> to) const {
        const size_t start = (position & mask_) * CHANNELS;
        const size_t first = std::min(to.size(), capacity_ * CHANNELS - start);
        std::copy_n(samples_.get() + start, first, to.begin());
        std::copy_n(samples_.get(), to.size() - first, to.begin() + first);
    }

    const size_t capacity_;
    const size_t mask_;
    std::unique_ptr<int16_t[]> samples_;
    // Running positions (never masked); each is written by one side only. Apart, so that the two
    // threads do not share a cache line.
    alignas(64) std::atomic<size_t> write_{0};
    alignas(64) std::atomic<size_t> read_{0};
};

}  // namespace host
