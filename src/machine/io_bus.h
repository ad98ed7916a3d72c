// The ISA I/O bus: devices claim port ranges; an unclaimed port reads FFh. The sound card sits in
// a window of its own: while it answers all of its ports untraced, an access to one of them goes
// to the card's door directly, inline and without a virtual call; every other access looks up the
// port's device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/gf1.h"
#include "machine/io_device.h"
#include "machine/zeroed_bytes.h"

namespace machine {

struct PortAccess {
    enum Kind : uint8_t { READ8, READ16, WRITE8, WRITE16 };
    Kind kind;
    uint16_t port;
    uint16_t value;
};

class IoBus {
  public:
    // The bus of a PC with this sound card; the card's window opens when the card attaches.
    explicit IoBus(Gf1& card);
    IoBus(const IoBus&) = delete;  // its trace slot refers back to it
    IoBus& operator=(const IoBus&) = delete;
    void Attach(uint16_t firstPort, uint16_t count, IoDevice* device);
    void Detach(IoDevice* device);

    // The program's port accesses: inside the open window straight to the card's door, otherwise
    // to the port's device (traced while a trace is recorded). Each says (the reads through
    // `mayInterrupt`) whether it may have changed what the interrupt controllers would deliver:
    // a card access that only moved the card's latches did not, any other may have.
    uint8_t Read8(uint16_t port, bool& mayInterrupt) {
        return Read<uint8_t>(card_, card_.CardClock(), port, mayInterrupt);
    }
    uint16_t Read16(uint16_t port, bool& mayInterrupt) {
        return Read<uint16_t>(card_, card_.CardClock(), port, mayInterrupt);
    }
    bool Write8(uint16_t port, uint8_t value) {
        return Write(card_, card_.CardClock(), port, value);
    }
    bool Write16(uint16_t port, uint16_t value) {
        return Write(card_, card_.CardClock(), port, value);
    }
    uint8_t Read8(uint16_t port) {
        bool unused;
        return Read8(port, unused);
    }
    uint16_t Read16(uint16_t port) {
        bool unused;
        return Read16(port, unused);
    }

    // The same, a byte or a word by `Value`, with the bus's own card named by its owner (the
    // machine's member, at a known place beside the bus, so that the access loads no reference
    // and the compiler sees that the card's stores leave the bus alone) and its clock. The card's
    // door says whether the port was its own.
    template <typename Value>
    Value Read(Gf1& card, const Clock& clock, uint16_t port, bool& mayInterrupt) {
        constexpr bool BYTE = sizeof(Value) == 1;
        Value value;
        gf1::Access access;
        if constexpr (BYTE) {
            access = card.In8(port, value, clock);
        } else {
            access = card.In16(port, value, clock);
        }
        mayInterrupt = access != gf1::Access::QUIET;
        if (access == gf1::Access::NOT_MINE) [[unlikely]] {
            if constexpr (BYTE) return DeviceRead8(port);
            return DeviceRead16(port);
        }
        return value;
    }
    template <typename Value>
    bool Write(Gf1& card, const Clock& clock, uint16_t port, Value value) {
        constexpr bool BYTE = sizeof(Value) == 1;
        gf1::Access access;
        if constexpr (BYTE) {
            access = card.Out8(port, value, clock);
        } else {
            access = card.Out16(port, value, clock);
        }
        if (access == gf1::Access::NOT_MINE) [[unlikely]] {
            if constexpr (BYTE) {
                DeviceWrite8(port, value);
            } else {
                DeviceWrite16(port, value);
            }
        }
        return access != gf1::Access::QUIET;
    }

    // The card's window: ports base..base+0Fh and base+100h..base+10Fh (how the card decodes).
    // Open only while the card answers every one of them; it closes by itself when another
    // device takes one of its ports, and while a trace is recorded. The card's door is open
    // while the window is.
    void OpenWindow(uint16_t base);
    bool WindowOpen() const { return card_.DoorOpen(); }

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
    // Outside the window: the port's device, traced or not.
    [[gnu::noinline]] uint8_t DeviceRead8(uint16_t port);
    [[gnu::noinline]] uint16_t DeviceRead16(uint16_t port);
    [[gnu::noinline]] void DeviceWrite8(uint16_t port, uint8_t value);
    [[gnu::noinline]] void DeviceWrite16(uint16_t port, uint16_t value);
    void SetOwner(const Range& range, uint8_t index);
    void RebuildTable();
    void UpdateWindow();
    Gf1& card_;
    uint16_t windowPort_ = 0;
    bool windowWanted_ = false;
    std::vector<Range> ranges_;
    // owner_[port] indexes devices_, whose entry 0 is no device (the port reads FFh).
    ZeroedBytes owner_{0x10000};
    std::vector<IoDevice*> devices_;
};

}  // namespace machine
