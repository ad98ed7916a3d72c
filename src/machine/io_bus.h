// The ISA I/O bus: devices claim port ranges; an unclaimed port reads FFh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace machine {

class IoDevice {
  public:
    virtual ~IoDevice() = default;
    virtual uint8_t Read8(uint16_t port) = 0;
    virtual void Write8(uint16_t port, uint8_t value) = 0;
    // 16-bit accesses default to two byte accesses, low byte first.
    virtual uint16_t Read16(uint16_t port);
    virtual void Write16(uint16_t port, uint16_t value);
};

struct PortAccess {
    enum Kind : uint8_t { READ8, READ16, WRITE8, WRITE16 };
    Kind kind;
    uint16_t port;
    uint16_t value;
};

class IoBus {
  public:
    IoBus();
    IoBus(const IoBus&) = delete;  // its trace slot refers back to it
    IoBus& operator=(const IoBus&) = delete;
    void Attach(uint16_t firstPort, uint16_t count, IoDevice* device);
    void Detach(IoDevice* device);

    // Every port access of the program comes through here: inline, one table lookup and the
    // device's call; a traced access goes the whole way out of line.
    uint8_t Read8(uint16_t port) {
        if (trace) [[unlikely]]
            return TracedRead8(port);
        IoDevice* device = Find(port);
        return device ? device->Read8(port) : 0xFF;
    }
    uint16_t Read16(uint16_t port) {
        if (trace) [[unlikely]]
            return TracedRead16(port);
        IoDevice* device = Find(port);
        return device ? device->Read16(port) : 0xFFFF;
    }
    void Write8(uint16_t port, uint8_t value) {
        if (trace) [[unlikely]]
            return TracedWrite8(port, value);
        if (IoDevice* device = Find(port)) device->Write8(port, value);
    }
    void Write16(uint16_t port, uint16_t value) {
        if (trace) [[unlikely]]
            return TracedWrite16(port, value);
        if (IoDevice* device = Find(port)) device->Write16(port, value);
    }

    // A card window: ports base..base+0Fh and base+100h..base+10Fh (how the sound card decodes).
    // While the device named here answers every one of them, an untraced access to the window
    // may be made by a caller that knows the device, directly and without the virtual dispatch;
    // the window closes by itself when another device takes one of its ports, and while a trace
    // is recorded.
    void SetWindow(IoDevice* device, uint16_t base);
    // The port's offset from the window's base when the direct call may be made, else NO_WINDOW.
    uint32_t WindowOffset(uint16_t port) const {
        const uint32_t offset = uint32_t{port} - windowBase_;
        return (offset & ~WINDOW_OFFSETS) == 0 ? offset : NO_WINDOW;
    }
    static constexpr uint32_t WINDOW_OFFSETS = 0x10F;  // 000..00F and 100..10F
    static constexpr uint32_t NO_WINDOW = 0x10000;

    // When set, every access is appended here (tests look at what the driver did): assigning a
    // list starts the trace, nullptr ends it.
    class TraceSlot {
      public:
        explicit TraceSlot(IoBus& bus) : bus_(bus) {}
        TraceSlot& operator=(std::vector<PortAccess>* list) {
            list_ = list;
            bus_.UpdateWindow();
            return *this;
        }
        explicit operator bool() const { return list_ != nullptr; }
        std::vector<PortAccess>* operator->() const { return list_; }

      private:
        IoBus& bus_;
        std::vector<PortAccess>* list_ = nullptr;
    };
    TraceSlot trace{*this};

  private:
    struct Range {
        uint16_t first;
        uint16_t count;
        IoDevice* device;
    };
    IoDevice* Find(uint16_t port) const { return devices_[owner_[port]]; }
    [[gnu::cold, gnu::noinline]] uint8_t TracedRead8(uint16_t port);
    [[gnu::cold, gnu::noinline]] uint16_t TracedRead16(uint16_t port);
    [[gnu::cold, gnu::noinline]] void TracedWrite8(uint16_t port, uint8_t value);
    [[gnu::cold, gnu::noinline]] void TracedWrite16(uint16_t port, uint16_t value);
    void RebuildTable();
    void UpdateWindow();
    // No port is at an offset of 0..10Fh from this base: the window is closed.
    static constexpr uint32_t CLOSED_WINDOW = 0x20000;
    IoDevice* windowDevice_ = nullptr;
    uint16_t windowPort_ = 0;
    uint32_t windowBase_ = CLOSED_WINDOW;
    std::vector<Range> ranges_;
    // Every access goes through here: one lookup per port. owner_[port] indexes devices_, whose
    // entry 0 is no device (the port reads FFh).
    std::unique_ptr<uint8_t[]> owner_;
    std::vector<IoDevice*> devices_;
};

}  // namespace machine
