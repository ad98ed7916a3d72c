#include "machine/io_bus.h"

#include <algorithm>

namespace machine {

uint16_t IoDevice::Read16(uint16_t port) {
    uint16_t low = Read8(port);
    return static_cast<uint16_t>(low | (Read8(static_cast<uint16_t>(port + 1)) << 8));
}

void IoDevice::Write16(uint16_t port, uint16_t value) {
    Write8(port, static_cast<uint8_t>(value & 0xFF));
    Write8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

IoBus::IoBus(Gf1& card) : card_(card), devices_{nullptr} {}

void IoBus::Attach(uint16_t firstPort, uint16_t count, IoDevice* device) {
    ranges_.push_back({firstPort, count, device});
    RebuildTable();
}

void IoBus::Detach(IoDevice* device) {
    // The ports only the device's ranges claimed go back to no device; the rest are claimed again.
    for (const Range& r : ranges_) {
        if (r.device == device) SetOwner(r, 0);
    }
    std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
    if (device == &card_) windowWanted_ = false;
    RebuildTable();
}

void IoBus::OpenWindow(uint16_t base) {
    windowWanted_ = true;
    windowPort_ = base;
    UpdateWindow();
}

void IoBus::SetOwner(const Range& range, uint8_t index) {
    for (uint32_t port = range.first; port < uint32_t{range.first} + range.count && port <= 0xFFFF;
         ++port) {
        owner_[port] = index;
    }
}

// The first range that claims a port wins, as a search in attach order would find it. Every port
// claimed before is claimed again (a detach cleared those it freed), so the table is written only
// where ranges lie: its other pages are never touched.
void IoBus::RebuildTable() {
    devices_.assign(1, nullptr);
    for (auto r = ranges_.rbegin(); r != ranges_.rend(); ++r) {
        auto known = std::find(devices_.begin() + 1, devices_.end(), r->device);
        if (known == devices_.end()) {
            devices_.push_back(r->device);
            known = devices_.end() - 1;
        }
        SetOwner(*r, static_cast<uint8_t>(known - devices_.begin()));
    }
    UpdateWindow();
}

void IoBus::UpdateWindow() {
    bool open = windowWanted_ && !trace;
    for (uint32_t offset = 0; offset <= 0x10F && open; ++offset) {
        if (!gf1::IsCardOffset(offset)) continue;
        const uint32_t port = windowPort_ + offset;
        open = port <= 0xFFFF && Find(static_cast<uint16_t>(port)) == &card_;
    }
    if (open) {
        card_.OpenDoor(windowPort_);
    } else {
        card_.ShutDoor();
    }
}

uint8_t IoBus::DeviceRead8(uint16_t port) {
    IoDevice* device = Find(port);
    const uint8_t value = device ? device->Read8(port) : 0xFF;
    if (trace) trace->push_back({PortAccess::READ8, port, value});
    return value;
}

uint16_t IoBus::DeviceRead16(uint16_t port) {
    IoDevice* device = Find(port);
    const uint16_t value = device ? device->Read16(port) : 0xFFFF;
    if (trace) trace->push_back({PortAccess::READ16, port, value});
    return value;
}

void IoBus::DeviceWrite8(uint16_t port, uint8_t value) {
    if (trace) trace->push_back({PortAccess::WRITE8, port, value});
    if (IoDevice* device = Find(port)) device->Write8(port, value);
}

void IoBus::DeviceWrite16(uint16_t port, uint16_t value) {
    if (trace) trace->push_back({PortAccess::WRITE16, port, value});
    if (IoDevice* device = Find(port)) device->Write16(port, value);
}

}  // namespace machine
